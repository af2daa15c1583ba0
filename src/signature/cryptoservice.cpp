/*
 * Client of a crypto service reached over TCP: it lists certificates, signs content, checks
 * signatures and converts subscriber and soap data. An operation reads its input whole, packs it
 * into a request and hands that to exchange, which opens a connection, sends, reads one answer and
 * closes. The answer is then parsed, and result bytes go to the caller's output stream. The client
 * keeps only its connection settings between calls, so operations do not depend on each other.
 * Failures come back as false with a text in AErrorMessage; the free functions at the end run one
 * operation on a new client and catch what still escapes.
 */
#include "signature/cryptoservice.h"

#include "platform/ansicodepage.h"
#include "signature/cryptoservicewire.h"

#include <QBuffer>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>

#include <cxxabi.h>

#include <cstdlib>
#include <exception>
#include <memory>
#include <typeinfo>

namespace signature {

using namespace cryptoservice;

namespace {

const QString kStreamUnreadable = QStringLiteral("Ошибка при считывании потока");

// The socket's own buffer stays small whatever the peer sends; the package reader takes from it.
constexpr qint64 kSocketReadBuffer = 1024 * 1024;

// Converts a timeout setting for Qt's waitFor... calls, which take milliseconds and read -1 as no
// limit. So 30 gives 30000, while 0 or a negative setting waits until the peer answers or the
// connection fails.
int milliseconds(int seconds)
{
    return seconds > 0 ? seconds * 1000 : -1;
}

// Readable name of the exception's actual class, not of the static type: a std::bad_alloc caught
// as std::exception gives "std::bad_alloc".
QString exceptionKind(const std::exception &e)
{
    int status = 0;
    // The demangler allocates its result with malloc, so it has to be released with free and not
    // delete.
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), &std::free);
    // If demangling fails, the raw type name is better than none.
    return QString::fromLatin1(status == 0 && name ? name.get() : typeid(e).name());
}

// The whole content of a stream, from its start when it has one; false when there is nothing.
bool readWhole(QIODevice &device, QByteArray &content)
{
    if (!device.isOpen() || !device.isReadable())
        return false;
    // Rewinds a random-access device, so content already read by the caller is still taken whole.
    // A sequential device cannot seek and gives what it has from here on.
    if (!device.isSequential() && !device.seek(0))
        return false;
    content = device.readAll();
    return !content.isEmpty();
}

// The content in Base64 goes into the request: an empty or unreadable stream, or an encoder
// failure, gives its text.
bool contentForRequest(QIODevice &device, QByteArray &content, QString &AErrorMessage)
{
    // Only standard exceptions get the text with their type here; others pass on to the catch-all
    // of the calling operation.
    try {
        if (!readWhole(device, content)) {
            AErrorMessage = kStreamUnreadable;
            return false;
        }
    } catch (const std::exception &e) {
        AErrorMessage = QStringLiteral("Тип ошибки ") + exceptionKind(e) + QStringLiteral(": ") +
                        QString::fromLocal8Bit(e.what());
        return false;
    }
    return true;
}

bool readFile(const QString &fileName, QByteArray &content, QString &AErrorMessage)
{
    // Tested apart from opening, so that a missing file gets a message with its name and an
    // unreadable one the general text. An empty file passes here with true; the stream method
    // called next refuses it, because readWhole treats empty content as a failure.
    if (!QFile::exists(fileName)) {
        AErrorMessage = QStringLiteral("Файл ") + fileName + QStringLiteral(" не найден");
        return false;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        AErrorMessage = kStreamUnreadable;
        return false;
    }
    content = file.readAll();
    return true;
}

// Writes at the device's current position and then rewinds a random-access device, so the caller
// can read the result at once. A short write counts as a failure.
bool writeOut(QIODevice &device, const QByteArray &data)
{
    if (device.write(data) != data.size())
        return false;
    return device.isSequential() || device.seek(0);
}

} // namespace

// Builds one display line: common name, organisation in brackets if there is one, validity period,
// issuer. An organisation left empty drops the brackets too, and an invalid date prints as
// 30.12.1899.
QString CertSubjectName(const TCertificateInfo &info)
{
    // A date that is not there reads as the date-time 0 does.
    const auto shortDate = [](const QDateTime &d) {
        return (d.isValid() ? d.date() : QDate(1899, 12, 30)).toString(QStringLiteral("dd.MM.yyyy"));
    };
    QString name = info.SubjectCommonName;
    if (!info.SubjectOrganizationName.isEmpty())
        name += QStringLiteral(" (") + info.SubjectOrganizationName + u')';
    return name + QStringLiteral(" на период с ") + shortDate(info.ValidFrom) + QStringLiteral(" по ") +
           shortDate(info.ValidTo) + u' ' + info.IssuerCommonName;
}

// Stores the settings without connecting or checking them; exchange checks the address and port at
// each call. Both timeouts are in seconds.
TCryptoOperation::TCryptoOperation(QString hostCriptoservise, int portCryptoservise, int sendTimeout,
                                   int reciveTimeout)
    : m_portCS(portCryptoservise), m_hostCS(std::move(hostCriptoservise)), m_reciveTimeout(reciveTimeout),
      m_sendTimeout(sendTimeout)
{
}

// One request and one answer over a connection of its own. `type` is the kind of package expected
// back, and `answer` is filled by readAnswerPackage. Each of the three stages, connecting, sending
// and receiving, has its own error text.
bool TCryptoOperation::exchange(quint8 type, const QByteArray &package, QByteArray &answer,
                                QString &AErrorMessage) const
{
    answer.clear();
    QHostAddress address;
    QTcpSocket socket;
    socket.setReadBufferSize(kSocketReadBuffer);
    // Only a literal IPv4 address is accepted; a host name is not looked up. The port check also
    // keeps the cast to quint16 below exact: 65536 would otherwise wrap to 0.
    if (!address.setAddress(m_hostCS) || address.protocol() != QAbstractSocket::IPv4Protocol ||
        m_portCS <= 0 || m_portCS > 65535) {
        AErrorMessage = QStringLiteral("Winsock НЕ удалось установить связь с CryptoServise");
        return false;
    }
    socket.connectToHost(address, quint16(m_portCS));
    // The send timeout covers connecting as well.
    if (!socket.waitForConnected(milliseconds(m_sendTimeout))) {
        socket.abort();
        AErrorMessage = QStringLiteral("Winsock НЕ удалось установить связь с CryptoServise");
        return false;
    }
    const int sendMs = milliseconds(m_sendTimeout);
    bool sent = socket.write(package) == package.size();
    // write() only queues the data, so the loop waits until the queue is empty. The timeout
    // applies to each wait, not to the whole package: a large request may take longer in total as
    // long as bytes keep going out.
    while (sent && socket.bytesToWrite() > 0)
        sent = socket.waitForBytesWritten(sendMs);
    if (!sent) {
        socket.abort();
        AErrorMessage = QStringLiteral("НЕ удалось передать пакет CryptoServise");
        return false;
    }
    const int receiveMs = milliseconds(m_reciveTimeout);
    const auto read = [&socket, receiveMs](char *into, qint64 size) -> qint64 {
        // Data already buffered must be used first, since waitForReadyRead waits for new data and
        // could time out with the end of the answer already here. A result of 0 tells the package
        // reader that nothing more came; otherwise it may get fewer bytes than it asked for.
        if (socket.bytesAvailable() == 0 && !socket.waitForReadyRead(receiveMs))
            return 0;
        return socket.read(into, size);
    };
    const bool received = readAnswerPackage(read, type, answer);
    // The answer is complete or given up by now, so the connection is dropped in both cases before
    // the result is looked at.
    socket.abort();
    if (!received) {
        AErrorMessage = QStringLiteral("НЕ удалось получить пакет от CryptoServise");
        return false;
    }
    return true;
}

bool TCryptoOperation::GetCertificateList(TArrayCertificateInfo &ACetificateList, QString &AErrorMessage)
{
    ACetificateList.clear();
    AErrorMessage.clear();
    try {
        QByteArray answer;
        if (!exchange(kPackageCertificateList,
                      makePackage(kPackageCertificateList, CreateBufForSignCertificateList()), answer,
                      AErrorMessage))
            return false;
        return XmlBufWithCertificatesToCertificateList(answer, ACetificateList, AErrorMessage);
    } catch (...) {
        // An exception may come in the middle of parsing, so a half-filled list is emptied.
        ACetificateList.clear();
        AErrorMessage = QStringLiteral("Ошибка при выполнении криптооперации") + AErrorMessage;
        return false;
    }
}

bool TCryptoOperation::SignStream(const QString &AIDCertificate, const QByteArray &APassword,
                                  const QDateTime &ANow, QIODevice &AContent, QIODevice &ASignature,
                                  TCertificateInfo &ACertificateInfo, QString &AErrorMessage)
{
    AErrorMessage.clear();
    try {
        QByteArray content;
        // On a failure reported by false, the text is already set and is returned without the
        // prefix that the catch below adds.
        if (!contentForRequest(AContent, content, AErrorMessage))
            return false;
        // The password arrives as bytes in the system's ANSI code page and has to become Unicode
        // text before it goes into the request.
        const QString password = platform::AnsiCodePage::system().decode(APassword);
        QByteArray answer;
        if (!exchange(
                kPackageSign,
                makePackage(kPackageSign, CreateBufForSignString(AIDCertificate, password, ANow, content)),
                answer, AErrorMessage))
            return false;
        QByteArray signature;
        if (!GetSignatureAndCertificateInfoFromXmlBuff(answer, signature, ACertificateInfo, AErrorMessage))
            return false;
        // The exception's own text is not shown: the catch below reports the signing error.
        // ACertificateInfo was handed to the parser before this step, so it may be filled although
        // the call returns false.
        if (!writeOut(ASignature, signature))
            throw std::runtime_error("the signature stream takes no data");
        return true;
    } catch (...) {
        AErrorMessage = QStringLiteral("Ошибка подписи. ") + AErrorMessage;
        return false;
    }
}

bool TCryptoOperation::SignFile(const QString &AIDCertificate, const QByteArray &APassword,
                                const QDateTime &ANow, const QString &AFileName, QIODevice &ASignature,
                                TCertificateInfo &ACertificateInfo, QString &AErrorMessage)
{
    AErrorMessage.clear();
    QByteArray content;
    if (!readFile(AFileName, content, AErrorMessage))
        return false;
    // The buffer works directly on `content`, which therefore has to outlive it. It must also be
    // opened, because readWhole refuses a closed device.
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    return SignStream(AIDCertificate, APassword, ANow, buffer, ASignature, ACertificateInfo, AErrorMessage);
}

// True means that the service's answer was read and parsed; the findings about the signature are
// in AVerifyInfo.
bool TCryptoOperation::VerifySignature(QIODevice &AContent, QIODevice &ASignature, TVerifyInfo &AVerifyInfo,
                                       TCertificateInfo &ACertificateInfo, QString &AErrorMessage)
{
    AErrorMessage.clear();
    try {
        QByteArray content;
        if (!contentForRequest(AContent, content, AErrorMessage))
            return false;
        QByteArray signature;
        if (!readWhole(ASignature, signature)) {
            AErrorMessage = kStreamUnreadable;
            return false;
        }
        // Unlike the content, the signature is sent as text, so its bytes are decoded from the
        // ANSI code page first.
        const QString signatureText = platform::AnsiCodePage::system().decode(signature);
        QByteArray answer;
        if (!exchange(kPackageVerify,
                      makePackage(kPackageVerify, CreateBufForVerifySignature(content, signatureText)),
                      answer, AErrorMessage))
            return false;
        return GetVerifyInfoAndCertificateInfoFromXmlBuff(answer, AVerifyInfo, ACertificateInfo,
                                                          AErrorMessage);
    } catch (...) {
        AErrorMessage = QStringLiteral("Ошибка при проверке подписи. ") + AErrorMessage;
        return false;
    }
}

// Same steps as SignStream with another package type; the result is the soap data, and no
// certificate details are returned.
bool TCryptoOperation::EnvelopSubscriberStream(const QString &AIDCertificate, const QByteArray &APassword,
                                               const QDateTime &ANow, QIODevice &ASubscriber,
                                               QIODevice &ASoap, QString &AErrorMessage)
{
    AErrorMessage.clear();
    try {
        QByteArray subscriber;
        if (!contentForRequest(ASubscriber, subscriber, AErrorMessage))
            return false;
        const QString password = platform::AnsiCodePage::system().decode(APassword);
        QByteArray answer;
        if (!exchange(kPackageEnvelopSubscriber,
                      makePackage(kPackageEnvelopSubscriber, CreateBufForEnvelopSubscriberString(
                                                                 AIDCertificate, password, ANow, subscriber)),
                      answer, AErrorMessage))
            return false;
        QByteArray soap;
        if (!GetSoapFromXmlBuff(answer, soap, AErrorMessage))
            return false;
        if (!writeOut(ASoap, soap))
            throw std::runtime_error("the output stream takes no data");
        return true;
    } catch (...) {
        AErrorMessage = QStringLiteral("Ошибка при выполнении криптооперации") + AErrorMessage;
        return false;
    }
}

bool TCryptoOperation::EnvelopSubscriberFile(const QString &AIDCertificate, const QByteArray &APassword,
                                             const QDateTime &ANow, const QString &ASubscriberFileName,
                                             QIODevice &ASoap, QString &AErrorMessage)
{
    AErrorMessage.clear();
    QByteArray content;
    if (!readFile(ASubscriberFileName, content, AErrorMessage))
        return false;
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    return EnvelopSubscriberStream(AIDCertificate, APassword, ANow, buffer, ASoap, AErrorMessage);
}

// Needs no certificate or password. Besides the iap data, the parser gets both public key strings
// to fill, and it does so before AIap is written.
bool TCryptoOperation::CreateIAPFromStream(QIODevice &ASoap, QIODevice &AIap, QString &ASignPublicKey,
                                           QString &ACrptPublicKey, QString &AErrorMessage)
{
    AErrorMessage.clear();
    try {
        QByteArray soap;
        if (!contentForRequest(ASoap, soap, AErrorMessage))
            return false;
        QByteArray answer;
        if (!exchange(kPackageCreateIap, makePackage(kPackageCreateIap, CreateBufForCreateIapString(soap)),
                      answer, AErrorMessage))
            return false;
        QByteArray iap;
        if (!GetIapFromXmlBuff(answer, iap, ASignPublicKey, ACrptPublicKey, AErrorMessage))
            return false;
        if (!writeOut(AIap, iap))
            throw std::runtime_error("the output stream takes no data");
        return true;
    } catch (...) {
        AErrorMessage = QStringLiteral("Ошибка при выполнении криптооперации") + AErrorMessage;
        return false;
    }
}

bool TCryptoOperation::CreateIAPFromFile(const QString &ASoapFileName, QIODevice &AIap,
                                         QString &ASignPublicKey, QString &ACrptPublicKey,
                                         QString &AErrorMessage)
{
    AErrorMessage.clear();
    QByteArray content;
    if (!readFile(ASoapFileName, content, AErrorMessage))
        return false;
    QBuffer buffer(&content);
    buffer.open(QIODevice::ReadOnly);
    return CreateIAPFromStream(buffer, AIap, ASignPublicKey, ACrptPublicKey, AErrorMessage);
}

namespace {

// One operation on a fresh client object; whatever escapes becomes `failureText`.
template <typename Operation>
bool runOperation(const CryptoServiceSettings &settings, const QString &failureText, QString &AErrorMessage,
                  Operation &&operation)
{
    // The try also covers the host conversion and the client's construction, which lie outside the
    // operations' own handlers.
    try {
        const QString host = platform::AnsiCodePage::system().roundTrip(settings.CryptoServer);
        TCryptoOperation client(host, settings.CryptoPort, settings.CryptoSendTimeOut,
                                settings.CryptoReciveTimeOut);
        // A plain false keeps the detailed message set by the client; only an exception replaces
        // it with failureText.
        return operation(client);
    } catch (...) {
        AErrorMessage = failureText;
        return false;
    }
}

} // namespace

bool CryptoServiceGetCertificateList(const CryptoServiceSettings &settings,
                                     TArrayCertificateInfo &ACetificateList, QString &AErrorMessage)
{
    // The lambda captures by reference, which holds because runOperation calls it before
    // returning.
    return runOperation(
        settings, QStringLiteral("Ошибка при получении списка сертификатов"), AErrorMessage,
        [&](TCryptoOperation &client) { return client.GetCertificateList(ACetificateList, AErrorMessage); });
}

bool CryptoServiceSignStream(const CryptoServiceSettings &settings, const QString &AIDCertificate,
                             const QByteArray &APassword, const QDateTime &ANow, QIODevice &AContent,
                             QIODevice &ASignature, TCertificateInfo &ACertificateInfo,
                             QString &AErrorMessage)
{
    return runOperation(settings, QStringLiteral("Ошибка при подписи потока"), AErrorMessage,
                        [&](TCryptoOperation &client) {
                            return client.SignStream(AIDCertificate, APassword, ANow, AContent, ASignature,
                                                     ACertificateInfo, AErrorMessage);
                        });
}

bool CryptoServiceVerifySignature(const CryptoServiceSettings &settings, QIODevice &AContent,
                                  QIODevice &ASignature, TVerifyInfo &AVerifyInfo,
                                  TCertificateInfo &ACertificateInfo, QString &AErrorMessage)
{
    return runOperation(settings, QStringLiteral("Ошибка при проверки подписи"), AErrorMessage,
                        [&](TCryptoOperation &client) {
                            return client.VerifySignature(AContent, ASignature, AVerifyInfo, ACertificateInfo,
                                                          AErrorMessage);
                        });
}

bool CryptoServiceCreateIAP(const CryptoServiceSettings &settings, QIODevice &ASoap, QIODevice &AIap,
                            QString &ASignPublicKey, QString &ACrptPublicKey, QString &AErrorMessage)
{
    return runOperation(
        settings, QStringLiteral("Ошибка CreateIAP потока"), AErrorMessage, [&](TCryptoOperation &client) {
            return client.CreateIAPFromStream(ASoap, AIap, ASignPublicKey, ACrptPublicKey, AErrorMessage);
        });
}

} // namespace signature
