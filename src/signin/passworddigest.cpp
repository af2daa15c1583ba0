#include "passworddigest.h"

#include <QCryptographicHash>

namespace signin {

QString PasswordDigest(const QString &password, const AnsiCodePage &codePage)
{
    const QString text = codePage.roundTrip(password);
    QByteArray utf16le;
    utf16le.reserve(text.size() * 2);
    for (const QChar c : text) {
        utf16le.append(char(c.unicode() & 0xFF));
        utf16le.append(char(c.unicode() >> 8));
    }
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(utf16le).first(text.size()), QCryptographicHash::Md5);
    return QString::fromLatin1(digest.toHex().toUpper());
}

QString PasswordDigest(const QString &password)
{
    return PasswordDigest(password, AnsiCodePage::system());
}

} // namespace signin
