#pragma once

// The ID-card signer: the content to sign goes as Base64 in a JSON POST to the card-reader
// service on the user's machine, which talks to the reader and the card (КТА) and answers with
// the signature or a result code. Each call blocks its thread until the service answers; in
// the program it runs on the ID-card sign-in worker, never on the GUI thread.

#include "soap/errors.h"
#include "soap/transport.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace signature {

// A signing that the card reader refused or answered unreadably; message() is the user's text.
// Failures below HTTP (no service listening, a reset, a time-out) come as soap::TransportError
// with the transport's own message.
class EIdCardError : public soap::Error {
public:
    using Error::Error;
};

// The result code of a signature made (0x9000, the smart card's status word for success).
inline constexpr int kIdCardSuccess = 36864;
// The result code of an answer that carries none.
inline constexpr int kIdCardNoResultCode = -99;

// What the user is told for a result code other than success: its message, or
// "Неизвестная ошибка, код " and the code in decimal.
QString IdCardResultText(int code);

// Reads the card reader's answer body: the signature ("sig") when the result code is success,
// else throws EIdCardError with the code's message ("Не удалось получить выработанную подпись"
// for a body that is not a JSON object, a code that is no integer, or a success without a
// signature).
QString IdCardSignatureFromAnswer(const QByteArray &answer);

// How the signer reaches the card reader: straight (never through a proxy), with the program's
// time-outs, answers up to 64 MiB.
soap::TransportSettings idCardTransportSettings();

// One JSON POST to the card reader.
class TIdCardPostRequestManager {
public:
    explicit TIdCardPostRequestManager(QString aIdCardReaderUrl,
                                       soap::TransportSettings transport = idCardTransportSettings());

    // aRequest: a member name, ":" and its value; the text before the first ":" becomes a member
    // of the request object with the rest as its string value (without a ":" nothing is added).
    // The object's JSON is posted as UTF-8; aResponse is the answer's body for a success status
    // and for 400 (card errors come so), empty for any other status. Throws
    // soap::TransportError below HTTP.
    void SendRequestAndReceiveResponse(const QString &aRequest, QByteArray &aResponse);

    // The last request body.
    const QByteArray &lastRequest() const { return fsJSON; }

private:
    QString fIdCardReaderUrl;
    QByteArray fsJSON;
    soap::Transport fHTTP;
    QJsonObject fObjJSON;
};

class TIDCardOperation {
public:
    explicit TIDCardOperation(QString aIdCardReaderUrl,
                              soap::TransportSettings transport = idCardTransportSettings());

    // aData: the Base64 text to sign; aSignature: the service's signature text. Throws
    // EIdCardError or soap::TransportError.
    void SignStringIdCard(const QString &aData, QString &aSignature);

private:
    QString fIdCardReaderUrl;
    soap::TransportSettings fTransport;
};

// What the signature engine calls: one TIDCardOperation for the address, for this call only.
void IdCardSignString(const QString &aData, QString &aSignature, const QString &aIdCardReaderUrl);
void IdCardSignString(const QString &aData, QString &aSignature, const QString &aIdCardReaderUrl,
                      const soap::TransportSettings &transport);

} // namespace signature
