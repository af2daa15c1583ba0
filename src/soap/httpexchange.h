#pragma once

// The HTTP/1.1 client under the transport: one request on one fresh connection, never sent
// twice. Qt's network access manager resends a request by itself when a kept-alive or new
// connection closes before the answer starts, POST included; a bid filed twice is the result.
// Here a connection that breaks after the request went out is a failure for the caller.

#include "platform/proxyenv.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace soap {

struct HttpAnswer;

namespace http {

// Reads one HTTP/1.1 answer as it arrives: the status line and headers, then a body by
// Content-Length, in chunks, or up to the end of the connection. Interim (1xx) answers are
// skipped. Throws ReadError.
class ResponseReader {
public:
    enum class Problem {
        Malformed, // not an HTTP answer, or a broken head or chunk
        TooLarge,  // the head or the body is longer than allowed
        Truncated, // the connection ended before the answer did
    };
    struct ReadError {
        Problem problem;
        QString detail;
    };

    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;

    // maxBodyBytes 0 or less: no limit. answersConnect: a success answer to CONNECT, which
    // has no body whatever its headers say.
    explicit ResponseReader(qint64 maxBodyBytes, bool answersConnect = false)
        : m_maxBody(maxBodyBytes), m_forConnect(answersConnect)
    {
    }

    // Takes the next bytes of the connection.
    void feed(const QByteArray &data);
    // The connection has ended: completes an answer whose body runs to the end.
    void finish();

    bool isDone() const { return m_state == State::Done; }
    // True once any byte of an answer has arrived.
    bool hasStarted() const { return m_started; }

    int status() const { return m_status; }
    const QByteArray &reason() const { return m_reason; }
    const QByteArray &body() const { return m_body; }
    // The first header of that name (compared without regard to case), trimmed.
    QByteArray header(const QByteArray &name) const;

private:
    enum class State { Head, Body, Chunked, Done };
    enum class BodyKind { None, Length, Chunked, UntilClose };

    void parse();
    bool parseHead();
    bool parseChunks();
    void append(const QByteArray &bytes);

    qint64 m_maxBody;
    bool m_forConnect;
    State m_state = State::Head;
    BodyKind m_bodyKind = BodyKind::None;
    QByteArray m_buffer;
    bool m_started = false;
    int m_status = 0;
    QByteArray m_reason;
    QList<std::pair<QByteArray, QByteArray>> m_headers;
    qint64 m_remaining = 0; // of a Content-Length body or of the current chunk
    bool m_inChunkData = false;
    bool m_inTrailers = false;
    QByteArray m_body;
};

// One POST as the transport makes it.
struct Exchange {
    QUrl url;
    std::optional<platform::ProxyAddress> proxy; // none: straight to the server
    QByteArray soapAction;                       // sent in double quotes
    // Empty: a SOAP request (text/xml with SOAPAction). Otherwise the body's content type, and
    // no SOAPAction is sent.
    QByteArray contentType;
    QByteArray body;
    int connectTimeoutMs = 0;
    int sendTimeoutMs = 0;
    int receiveTimeoutMs = 0;
    qint64 maxResponseBytes = 0;
};

// The request's bytes: head and body. Through an HTTP proxy a plain http request names the
// absolute address; credentials, when given, go as Basic Proxy-Authorization.
QByteArray requestBytes(const Exchange &exchange, bool withProxyCredentials);

// Makes the exchange on the calling thread, waiting in a local event loop that leaves user
// input alone. Any HTTP status is returned; every failure is a TransportError.
HttpAnswer post(const Exchange &exchange);

} // namespace http
} // namespace soap
