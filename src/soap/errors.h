#pragma once

#include <QString>

#include <exception>

namespace soap {

// Base of every failure a service call can end in. The message is what a user may see.
class Error : public std::exception {
public:
    explicit Error(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The server answered with a SOAP Fault; message() is its faultstring.
class Fault : public Error {
public:
    Fault(QString faultCode, QString faultString, QString detail = {})
        : Error(faultString), m_code(std::move(faultCode)), m_detail(std::move(detail))
    {
    }
    const QString &faultCode() const noexcept { return m_code; }
    const QString &faultString() const noexcept { return message(); }
    const QString &detail() const noexcept { return m_detail; }

private:
    QString m_code;
    QString m_detail;
};

// An envelope (or other structured input) could not be read: not XML, wrong shape,
// hostile references, limits exceeded.
class DecodeError : public Error {
public:
    using Error::Error;
};

// The HTTP exchange failed. httpStatus is 0 when the failure happened below HTTP
// (refused, unreachable, reset, timed out, TLS). The message begins, so that callers can
// recognise those cases, with "Невозможно установить соединение с" (no connection), or it
// ends in "было сброшено" (reset) or contains "таймауту" (timed out).
class TransportError : public Error {
public:
    TransportError(int httpStatus, QString message) : Error(std::move(message)), m_status(httpStatus) {}
    int httpStatus() const noexcept { return m_status; }

private:
    int m_status;
};

} // namespace soap
