#pragma once

#include <QList>
#include <QString>

namespace locator {

// An INI file read the way the Windows profile functions read one: section and key names
// compare without regard to case, the first entry of a key counts, values are trimmed and lose
// one pair of enclosing quotes, lines starting with ";" are comments. UTF-8 (a byte-order mark
// is skipped); only the first MiB is read, so a hostile file costs no more than that.
class IniFile {
public:
    explicit IniFile(const QString &fileName); // a missing or unreadable file reads as empty
    static IniFile fromText(const QString &text);

    bool ValueExists(const QString &section, const QString &key) const;
    QString ReadString(const QString &section, const QString &key, const QString &defaultValue) const;
    // Decimal, or hexadecimal with "$" or "0x"; anything else gives the default.
    int ReadInteger(const QString &section, const QString &key, int defaultValue) const;
    // An integer: 0 is false, any other number true; anything else gives the default.
    bool ReadBool(const QString &section, const QString &key, bool defaultValue) const;

    static constexpr qint64 kMaxBytes = 1024 * 1024;

private:
    IniFile() = default;
    void parse(const QString &text);
    const QString *find(const QString &section, const QString &key) const;

    struct Entry {
        QString section;
        QString key;
        QString value;
    };
    QList<Entry> m_entries;
};

} // namespace locator
