#include "sandbox/cryptoservice.h"

#include "sandbox/cryptoservicekeys.h"

#include <QHash>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

namespace sandbox {

namespace {

constexpr quint8 kErrorPackage = 96;
constexpr qint64 kReadChunk = 64 * 1024;

QString requestType(quint8 packageType)
{
    switch (packageType) {
    case 97:
        return QStringLiteral("privateKeysEnumeration");
    case 98:
        return QStringLiteral("sign");
    case 99:
        return QStringLiteral("verify");
    case 100:
        return QStringLiteral("envelopSubscriber");
    case 101:
        return QStringLiteral("createIAP");
    default:
        return {};
    }
}

QByteArray package(quint8 type, const QByteArray &document)
{
    QByteArray bytes;
    bytes.append(char(type));
    const auto length = quint32(document.size());
    for (int shift = 0; shift < 32; shift += 8)
        bytes.append(char((length >> shift) & 0xFF));
    return bytes + document;
}

QByteArray declaration()
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
}

QByteArray textElement(const QString &name, const QString &text)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeTextElement(name, text);
    return bytes;
}

QByteArray errorReport(const QString &text)
{
    return package(kErrorPackage, declaration() + "<OperationResponse Type=\"errorReport\">" +
                                      textElement(QStringLiteral("Error"), text) + "</OperationResponse>");
}

QByteArray response(quint8 type, const QByteArray &children)
{
    return package(type, declaration() + "<OperationResponse Type=\"" + requestType(type).toLatin1() + "\">" +
                             children + "</OperationResponse>");
}

// What a request document says: its Type and the texts of its direct children (the first of
// each name), with their Encoding attributes.
struct Request {
    QString type;
    QHash<QString, QString> texts;
    QHash<QString, QString> encodings;
};

std::optional<Request> readRequest(const QByteArray &document)
{
    QXmlStreamReader xml(document);
    Request request;
    if (!xml.readNextStartElement() || xml.name() != u"OperationRequest")
        return std::nullopt;
    request.type = xml.attributes().value(QStringLiteral("Type")).toString();
    while (xml.readNextStartElement()) {
        const QString name = xml.name().toString();
        const QString encoding = xml.attributes().value(QStringLiteral("Encoding")).toString();
        const QString text = xml.readElementText(QXmlStreamReader::SkipChildElements);
        if (!request.texts.contains(name)) {
            request.texts.insert(name, text);
            request.encodings.insert(name, encoding);
        }
    }
    while (!xml.atEnd())
        xml.readNext();
    if (xml.hasError())
        return std::nullopt;
    return request;
}

class Refused {
public:
    explicit Refused(QString text) : m_text(std::move(text)) {}
    const QString &text() const { return m_text; }

private:
    QString m_text;
};

QString required(const Request &request, const QString &name)
{
    if (!request.texts.contains(name))
        throw Refused(QStringLiteral("В запросе нет элемента %1").arg(name));
    return request.texts.value(name);
}

QByteArray base64(const QString &text, const QString &what)
{
    QString compact = text;
    compact.remove(QRegularExpression(QStringLiteral("\\s")));
    auto decoded =
        QByteArray::fromBase64Encoding(compact.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || compact.contains(QChar(u'?')))
        throw Refused(QStringLiteral("%1 не в кодировке Base64").arg(what));
    return *decoded;
}

void checkCertificateType(const Request &request)
{
    if (required(request, QStringLiteral("ReturnCertType")) != u"xml")
        throw Refused(QStringLiteral("Служба описывает сертификаты только в виде xml"));
}

// "2024-3-5T9:7:3Z", read as UTC.
QDateTime signingTime(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{1,2})-(\\d{1,2})T(\\d{1,2}):(\\d{1,2}):(\\d{1,2})Z$"));
    const auto match = form.match(text);
    const QDateTime moment =
        match.hasMatch()
            ? QDateTime(
                  QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()),
                  QTime(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt()),
                  Qt::UTC)
            : QDateTime();
    if (!moment.isValid())
        throw Refused(QStringLiteral("Неверное время подписи «%1»").arg(text));
    return moment;
}

QByteArray answerRequest(const CryptoKeyStore &keys, quint8 type, const Request &request)
{
    switch (type) {
    case 97: {
        checkCertificateType(request);
        QString mask = required(request, QStringLiteral("KeyUsageMask"));
        bool ok = false;
        const uint bits = mask.startsWith(u"0x", Qt::CaseInsensitive) ? mask.mid(2).toUInt(&ok, 16) : 0;
        if (!ok || bits > 0xFF)
            throw Refused(QStringLiteral("Неверная маска использования ключа «%1»").arg(mask));
        const QList<QByteArray> elements = keys.certificateElements(bits);
        return response(type, "<Certificates ValidAmount=\"" + QByteArray::number(elements.size()) + "\">" +
                                  elements.join() + "</Certificates>");
    }
    case 98: {
        checkCertificateType(request);
        const QString id = required(request, QStringLiteral("CertificateId"));
        const QString password = required(request, QStringLiteral("Password"));
        const QDateTime when = signingTime(required(request, QStringLiteral("SigningTime")));
        const QByteArray content =
            base64(required(request, QStringLiteral("Content")), QStringLiteral("Content"));
        if (content.isEmpty())
            throw Refused(QStringLiteral("Нет данных для подписи"));
        const CryptoKeyStore::Signed result = keys.sign(id, password, when, content);
        return response(type, result.certificate + textElement(QStringLiteral("Signature"),
                                                               QString::fromLatin1(result.cms.toBase64())));
    }
    case 99: {
        checkCertificateType(request);
        const QByteArray content =
            base64(required(request, QStringLiteral("Content")), QStringLiteral("Content"));
        const QByteArray signature =
            base64(required(request, QStringLiteral("Signature")), QStringLiteral("Signature"));
        const CryptoKeyStore::Verified result = keys.verify(content, signature);
        const auto yesNo = [](bool value) { return value ? QStringLiteral("yes") : QStringLiteral("no"); };
        return response(
            type,
            result.certificate +
                textElement(QStringLiteral("CertificateValid"), yesNo(result.certificateValid)) +
                textElement(QStringLiteral("CertificateValidDescription"), result.certificateDescription) +
                textElement(QStringLiteral("SignatureValid"), yesNo(result.signatureValid)) +
                textElement(QStringLiteral("SignatureValidDescription"), result.signatureDescription) +
                textElement(QStringLiteral("SigningTime"), result.signingTime));
    }
    default:
        throw Refused(QStringLiteral("Операция «%1» не поддерживается службой песочницы").arg(request.type));
    }
}

// One connection: the package is read as it arrives, never beyond what its header promises.
struct Connection {
    QTcpSocket *socket = nullptr;
    QTimer idle;
    QByteArray header;
    QByteArray document;
    quint32 length = 0;
    bool answered = false;
};

} // namespace

CryptoService::CryptoService(QString dataDir) : m_dataDir(std::move(dataDir))
{
    QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] { accept(); });
}

CryptoService::~CryptoService()
{
    // The connections go while the service they report to is still whole.
    qDeleteAll(m_server.findChildren<QTcpSocket *>());
}

bool CryptoService::listen(const QHostAddress &address, quint16 port)
{
    if (!m_server.listen(address, port))
        return false;
    m_keys = std::make_unique<CryptoKeyStore>(m_dataDir);
    return true;
}

QByteArray CryptoService::answer(const CryptoKeyStore &keys, quint8 type, const QByteArray &document)
{
    try {
        if (requestType(type).isEmpty())
            throw Refused(QStringLiteral("Неизвестный тип пакета %1").arg(type));
        const std::optional<Request> request = readRequest(document);
        if (!request)
            throw Refused(QStringLiteral("Запрос не является xml-документом OperationRequest"));
        if (request->type != requestType(type))
            throw Refused(QStringLiteral("Тип запроса «%1» не соответствует типу пакета %2")
                              .arg(request->type)
                              .arg(type));
        return answerRequest(keys, type, *request);
    } catch (const Refused &e) {
        return errorReport(e.text());
    } catch (const CryptoKeyStore::Refusal &e) {
        return errorReport(e.text());
    }
}

void CryptoService::accept()
{
    while (m_open < kMaxConnections && m_server.hasPendingConnections()) {
        QTcpSocket *socket = m_server.nextPendingConnection();
        if (!socket)
            break;
        ++m_open;
        auto connection = std::make_shared<Connection>();
        connection->socket = socket;
        socket->setReadBufferSize(kReadChunk);
        connection->idle.setSingleShot(true);
        connection->idle.setInterval(m_idleTimeoutMs);
        QObject::connect(&connection->idle, &QTimer::timeout, socket, [socket] { socket->abort(); });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QObject::destroyed, &m_server, [this, connection] {
            connection->idle.stop();
            connectionClosed();
        });
        const auto readSome = [this, connection] {
            QTcpSocket *s = connection->socket;
            if (connection->answered) {
                s->readAll(); // one request per connection: what follows is not read
                return;
            }
            while (s->bytesAvailable() > 0) {
                if (connection->header.size() < 5) {
                    connection->header += s->read(5 - connection->header.size());
                    if (connection->header.size() < 5)
                        continue;
                    const auto *h = reinterpret_cast<const uchar *>(connection->header.constData());
                    connection->length =
                        quint32(h[1]) | quint32(h[2]) << 8 | quint32(h[3]) << 16 | quint32(h[4]) << 24;
                    if (connection->length == 0 || connection->length > kMaxRequestBytes) {
                        s->abort();
                        return;
                    }
                }
                const qint64 need = qint64(connection->length) - connection->document.size();
                connection->document += s->read(std::min(need, kReadChunk));
                if (connection->document.size() == qint64(connection->length)) {
                    connection->answered = true;
                    connection->idle.start(); // a peer that does not take the answer is let go too
                    s->write(answer(*m_keys, quint8(connection->header.at(0)), connection->document));
                    connection->document.clear();
                    s->disconnectFromHost();
                    return;
                }
            }
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, readSome);
        connection->idle.start();
        // A connection that waited in the queue may have brought its bytes already.
        if (socket->bytesAvailable() > 0)
            readSome();
    }
    if (m_open >= kMaxConnections)
        m_server.pauseAccepting();
}

void CryptoService::connectionClosed()
{
    --m_open;
    m_server.resumeAccepting();
    if (m_server.hasPendingConnections())
        accept();
}

} // namespace sandbox
