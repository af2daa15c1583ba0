#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

namespace platform {

// The 8-bit code page that texts bound for the operator's services pass through (the
// Windows "ANSI code page" of the original platform). A character that the code page cannot
// hold becomes '?', the code page's default character, as the Windows conversion does
// without best-fit mapping; a surrogate pair counts as one character.
class AnsiCodePage {
public:
    static inline const QString kDefaultName = QStringLiteral("windows-1251");

    // Throws std::runtime_error (Russian text, UTF-8) when the system knows no code page of that name.
    explicit AnsiCodePage(QString name = kDefaultName);

    // The code page of the settings file: key "AnsiCodePage" of section "System"; windows-1251
    // when the file or the key is missing.
    static AnsiCodePage system();

    const QString &name() const { return m_name; }
    QByteArray encode(QStringView text) const;
    QString decode(const QByteArray &bytes) const; // undefined bytes become U+FFFD
    // What is left of a text after a trip through the code page and back.
    QString roundTrip(QStringView text) const { return decode(encode(text)); }

private:
    QString m_name;
};

} // namespace platform
