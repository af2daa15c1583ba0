// The crypto service's wire: request documents and their packages, the reading of an answer
// package from a byte source, a small XML tree of the answer and the readers of each answer.
// Kept apart from the sockets so that the readers can be tried on any bytes.
#pragma once

#include "signature/cryptoservice.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>

namespace platform {
class AnsiCodePage;
}

namespace signature::cryptoservice {

// A value of the answer that cannot be read (a date that is no date, a count that is no number).
class ReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// "2024-3-5T9:7:3Z": the moment as given, no time-zone conversion, numbers without leading zeros;
// years before 2000 become 2000-1-1 0:mm:0, years from 2128 on 2127-12-31 23:mm:59. A null
// moment is the date-time 0 (1899-12-30 0:00:00).
QString FormattedTimeForCS(const QDateTime &moment);

enum class DatePattern { YearMonthDay, DayMonthYear };
// The first "T" becomes a blank, a final "Z" goes, then "date[ hh:nn[:ss]]" with "-" between the
// parts of the date in the given order. Empty text: a null date-time. Throws ReadError otherwise.
QDateTime ConvertDateTimeStringToTDateTime(const QString &text, DatePattern pattern);

// The request documents (UTF-8 with the declaration) and the package around one. The list asks
// for the certificates of a key usage: signing (0x80, what the client uses), encryption (0x08)
// or all (0xFF).
QByteArray CreateBufForCertificateList(const QString &keyUsageMask = QStringLiteral("0x80"));
inline QByteArray CreateBufForSignCertificateList()
{
    return CreateBufForCertificateList(QStringLiteral("0x80"));
}
inline QByteArray CreateBufForCryptCertificateList()
{
    return CreateBufForCertificateList(QStringLiteral("0x08"));
}
inline QByteArray CreateBufForAllCertificateList()
{
    return CreateBufForCertificateList(QStringLiteral("0xFF"));
}
QByteArray CreateBufForSignString(const QString &AIDCertificate, const QString &APassword,
                                  const QDateTime &ANow, const QByteArray &content);
QByteArray CreateBufForVerifySignature(const QByteArray &content, const QString &ASignature);
QByteArray CreateBufForEnvelopSubscriberString(const QString &AIDCertificate, const QString &APassword,
                                               const QDateTime &ANow, const QByteArray &subscriber);
QByteArray CreateBufForCreateIapString(const QByteArray &soap);
QByteArray makePackage(quint8 type, const QByteArray &document);

// Reads one answer package through `read` (which returns the number of bytes it gave, at most
// the number asked for, and 0 or less when nothing more comes): the type byte, which must be
// `expectedType` or kPackageError, the length, which must be neither 0 nor beyond
// kMaxPackageLength, and exactly that many bytes. The memory grows with the bytes that arrive,
// never ahead of them. False for a bad or incomplete package.
bool readAnswerPackage(const std::function<qint64(char *, qint64)> &read, quint8 expectedType,
                       QByteArray &document);

// The XML of an answer as a tree: the document's children in order (the declaration is a node
// of its own, as in the original document model); text that is only white space is dropped.
struct XmlNode {
    enum Kind { Document, Declaration, Element, Text, CData, Comment, ProcessingInstruction, Dtd };
    Kind kind = Document;
    QString name;
    QString value; // text, comment or instruction data
    QList<std::pair<QString, QString>> attributes;
    QList<XmlNode> children;

    // The first direct child element with exactly this name, or null.
    const XmlNode *child(QStringView childName) const;
    const XmlNode *firstChildElement() const;
    // The attribute's value; its name compared with or without regard to case.
    std::optional<QString> attribute(QStringView attributeName, bool anyCase = false) const;
};
// Nesting deeper than this is refused as a document that cannot be loaded.
constexpr int kMaxXmlDepth = 200;
// Null when the bytes are no well-formed XML document.
std::optional<XmlNode> loadXml(const QByteArray &bytes);

// The text of an element: the value of its first child node with line feeds and tabs removed
// from both ends, after a trip through the code page; empty for a missing element.
QString elementText(const XmlNode *element, const platform::AnsiCodePage &codePage);

// The checks every answer passes first; an empty text when the answer is a normal one, whose
// root is then set.
QString checkAnswer(const XmlNode &document, const XmlNode **root);

// Fills `info` from a certificate element; throws ReadError on a date that cannot be read.
void readCertificate(const XmlNode &element, TCertificateInfo &info, const platform::AnsiCodePage &codePage);

// The readers of the answers; each loads the document first and gives the error texts of its
// operation.
bool XmlBufWithCertificatesToCertificateList(const QByteArray &document, TArrayCertificateInfo &list,
                                             QString &AErrorMessage);
bool GetSignatureAndCertificateInfoFromXmlBuff(const QByteArray &document, QByteArray &signature,
                                               TCertificateInfo &info, QString &AErrorMessage);
bool GetVerifyInfoAndCertificateInfoFromXmlBuff(const QByteArray &document, TVerifyInfo &verifyInfo,
                                                TCertificateInfo &info, QString &AErrorMessage);
bool GetSoapFromXmlBuff(const QByteArray &document, QByteArray &soap, QString &AErrorMessage);
bool GetIapFromXmlBuff(const QByteArray &document, QByteArray &iap, QString &ASignPublicKey,
                       QString &ACrptPublicKey, QString &AErrorMessage);

} // namespace signature::cryptoservice
