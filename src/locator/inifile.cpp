#include "inifile.h"

#include <QFile>

#include <algorithm>
#include <limits>

namespace locator {

IniFile::IniFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // In pieces: one read of the whole limit would take a buffer of that size for any file.
    QByteArray data;
    while (data.size() < kMaxBytes) {
        const QByteArray piece = file.read(std::min<qint64>(16 * 1024, kMaxBytes - data.size()));
        if (piece.isEmpty())
            break;
        data += piece;
    }
    parse(QString::fromUtf8(data));
}

IniFile IniFile::fromText(const QString &text)
{
    IniFile ini;
    ini.parse(text.left(kMaxBytes));
    return ini;
}

void IniFile::parse(const QString &text)
{
    QString section;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i].trimmed();
        if (i == 0 && line.startsWith(QChar(0xFEFF)))
            line = line.mid(1).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            section = (close < 0 ? line.mid(1) : line.mid(1, close - 1)).trimmed();
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        QString value = line.mid(eq + 1).trimmed();
        if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') &&
            value.back() == value.front())
            value = value.mid(1, value.size() - 2);
        m_entries.append({section, line.left(eq).trimmed(), value});
    }
}

const QString *IniFile::find(const QString &section, const QString &key) const
{
    for (const Entry &e : m_entries) {
        if (e.section.compare(section, Qt::CaseInsensitive) == 0 &&
            e.key.compare(key, Qt::CaseInsensitive) == 0)
            return &e.value;
    }
    return nullptr;
}

bool IniFile::ValueExists(const QString &section, const QString &key) const
{
    return find(section, key) != nullptr;
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &defaultValue) const
{
    const QString *value = find(section, key);
    return value ? *value : defaultValue;
}

int IniFile::ReadInteger(const QString &section, const QString &key, int defaultValue) const
{
    const QString *value = find(section, key);
    if (!value)
        return defaultValue;
    QString text = value->trimmed();
    bool negative = false;
    if (text.startsWith(u'-') || text.startsWith(u'+')) {
        negative = text.startsWith(u'-');
        text = text.mid(1);
    }
    int base = 10;
    if (text.startsWith(u'$')) {
        base = 16;
        text = text.mid(1);
    } else if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        text = text.mid(2);
    }
    bool ok = false;
    const qint64 number = text.toLongLong(&ok, base);
    if (!ok || text.startsWith(u'-') || text.startsWith(u'+'))
        return defaultValue;
    const qint64 signedNumber = negative ? -number : number;
    if (signedNumber < std::numeric_limits<int>::min() || signedNumber > std::numeric_limits<int>::max())
        return defaultValue;
    return int(signedNumber);
}

bool IniFile::ReadBool(const QString &section, const QString &key, bool defaultValue) const
{
    return ReadInteger(section, key, defaultValue ? 1 : 0) != 0;
}

} // namespace locator
