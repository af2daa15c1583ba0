#include "ansicodepage.h"

#include "appinfo.h"

#include <QSettings>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <stdexcept>

namespace platform {

namespace {

// One conversion state of iconv, closed on every way out.
class Converter {
public:
    Converter(const QString &to, const QString &from)
        : m_cd(iconv_open(to.toLatin1().constData(), from.toLatin1().constData()))
    {
    }
    ~Converter()
    {
        if (valid())
            iconv_close(m_cd);
    }
    Converter(const Converter &) = delete;
    Converter &operator=(const Converter &) = delete;

    bool valid() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts everything; an input unit that cannot be converted is skipped (unitBytes at a
    // time, or a whole surrogate pair) and replaced by `replacement`.
    QByteArray run(const char *in, size_t inLeft, size_t unitBytes, const QByteArray &replacement,
                   bool utf16In) const
    {
        QByteArray out;
        out.resize(qsizetype(inLeft * 4 + 16));
        char *input = const_cast<char *>(in);
        char *output = out.data();
        size_t outLeft = size_t(out.size());
        while (inLeft > 0) {
            if (iconv(m_cd, &input, &inLeft, &output, &outLeft) != size_t(-1))
                break;
            const qsizetype written = output - out.data();
            if (errno == E2BIG) {
                out.resize(out.size() * 2);
                output = out.data() + written;
                outLeft = size_t(out.size() - written);
                continue;
            }
            // EILSEQ or EINVAL: a character without a place in the target, a lone surrogate or
            // a truncated sequence. Windows writes the default character for it.
            size_t skip = std::min(unitBytes, inLeft);
            if (utf16In && inLeft >= 4) {
                const auto lo = [&](int i) { return uchar(input[i]); };
                const char16_t first = char16_t(lo(0) | lo(1) << 8);
                const char16_t second = char16_t(lo(2) | lo(3) << 8);
                if (QChar::isHighSurrogate(first) && QChar::isLowSurrogate(second))
                    skip = 4;
            }
            input += skip;
            inLeft -= skip;
            if (outLeft < size_t(replacement.size())) {
                out.resize(out.size() * 2 + replacement.size());
                output = out.data() + written;
                outLeft = size_t(out.size() - written);
            }
            memcpy(output, replacement.constData(), size_t(replacement.size()));
            output += replacement.size();
            outLeft -= size_t(replacement.size());
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
        }
        out.resize(output - out.data());
        return out;
    }

private:
    iconv_t m_cd;
};

const QString kUtf16 = QStringLiteral("UTF-16LE");

} // namespace

AnsiCodePage::AnsiCodePage(QString name) : m_name(std::move(name).trimmed())
{
    if (m_name.isEmpty() || !Converter(m_name, kUtf16).valid() || !Converter(kUtf16, m_name).valid())
        throw std::runtime_error(
            QStringLiteral("Кодовая страница «%1» не поддерживается системой.").arg(m_name).toStdString());
}

AnsiCodePage AnsiCodePage::system()
{
    const QSettings settings(platform::settingsFilePath(), QSettings::IniFormat);
    return AnsiCodePage(settings.value(QStringLiteral("System/AnsiCodePage"), kDefaultName).toString());
}

QByteArray AnsiCodePage::encode(QStringView text) const
{
    const Converter converter(m_name, kUtf16);
    return converter.run(reinterpret_cast<const char *>(text.utf16()), size_t(text.size()) * 2, 2,
                         QByteArrayLiteral("?"), true);
}

QString AnsiCodePage::decode(const QByteArray &bytes) const
{
    const Converter converter(kUtf16, m_name);
    static const QByteArray replacement("\xFD\xFF", 2); // U+FFFD in UTF-16LE
    const QByteArray utf16 = converter.run(bytes.constData(), size_t(bytes.size()), 1, replacement, false);
    return QString(reinterpret_cast<const QChar *>(utf16.constData()), utf16.size() / 2);
}

} // namespace platform
