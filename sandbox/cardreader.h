#pragma once

#include "httpserver.h"

#include <QHostAddress>
#include <QList>
#include <QString>

#include <memory>

namespace sandbox {

// The local card-reader service of the ID card, as the client's ID-card signer reaches it: a
// JSON POST {"data": Base64 of the content} to /sign_kta_cms, answered {"error": 36864, "sig":
// Base64 of a detached CMS signature of the content} with status 200, or {"error": CODE} with
// status 400 for a card error. The card is a certificate of a Belarusian citizen issued by an
// authority of the sandbox, both made on first start in the data folder's "cardreader"
// folder (cardreaderFolder) and kept there: ca.pem, card.pem and card.key (PEM).
//
// Which code a call gets: the result codes set (setResultCodes) in turn, the last one for
// every further call; none set: every call is signed. A request without readable data is
// answered 904 ("no signed data"), without using a code.
class CardReader {
public:
    static constexpr quint16 kDefaultPort = 8084;
    static constexpr int kSuccess = 36864;
    static constexpr int kNoData = 904;

    // Makes or loads the card; throws SandboxError when that fails.
    explicit CardReader(const QString &dataDir);
    ~CardReader();
    CardReader(const CardReader &) = delete;
    CardReader &operator=(const CardReader &) = delete;

    static QString cardreaderFolder(const QString &dataDir);
    static QByteArray path() { return QByteArrayLiteral("/sign_kta_cms"); }

    void setResultCodes(QList<int> codes) { m_codes = std::move(codes); }
    // The card's certificate (DER).
    QByteArray certificateDer() const;

    // See HttpServer. Call before listen().
    void setIdleTimeout(int msecs) { m_http.setIdleTimeout(msecs); }
    void setMaxConnections(int count) { m_http.setMaxConnections(count); }

    bool listen(const QHostAddress &address, quint16 port);
    quint16 port() const { return m_http.port(); }
    QString errorString() const { return m_http.errorString(); }

    // Answers one request (on the calling thread).
    HttpResponse handle(const HttpRequest &request);

private:
    struct Card;
    int nextCode();
    QByteArray sign(const QByteArray &content) const;

    std::unique_ptr<Card> m_card;
    QList<int> m_codes;
    HttpServer m_http;
};

} // namespace sandbox
