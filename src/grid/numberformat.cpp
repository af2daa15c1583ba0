#include "numberformat.h"

#include <QList>

#include <cmath>

namespace grid {

namespace {

using Section = NumberSection;

QList<QStringView> sections(QStringView format)
{
    QList<QStringView> parts;
    qsizetype start = 0;
    QChar quote;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format.at(i);
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u';') {
            parts.append(format.mid(start, i - start));
            start = i + 1;
        }
    }
    parts.append(format.mid(start));
    return parts;
}

Section parse(QStringView text)
{
    Section s;
    bool afterPoint = false;
    QChar quote;
    for (const QChar c : text) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            else
                (s.hasDigits ? s.suffix : s.prefix).append(c);
            continue;
        }
        if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'0' || c == u'#') {
            s.hasDigits = true;
            if (afterPoint) {
                ++s.fracDigits;
                if (c == u'0')
                    s.fracZeros = s.fracDigits;
            } else if (c == u'0') {
                ++s.intZeros;
            }
        } else if (c == u'.' && !afterPoint) {
            afterPoint = true;
            s.hasDigits = true;
        } else if (c == u',') {
            s.grouping = true;
        } else {
            (s.hasDigits ? s.suffix : s.prefix).append(c);
        }
    }
    return s;
}

QString digits(double magnitude, const Section &s)
{
    QString fixed = QString::number(magnitude, 'f', s.fracDigits);
    QString intPart = fixed;
    QString fracPart;
    const qsizetype point = fixed.indexOf(u'.');
    if (point >= 0) {
        intPart = fixed.left(point);
        fracPart = fixed.mid(point + 1);
    }
    while (fracPart.size() > s.fracZeros && fracPart.endsWith(u'0'))
        fracPart.chop(1);
    if (intPart == u"0" && s.intZeros == 0 && !fracPart.isEmpty())
        intPart.clear();
    while (intPart.size() < s.intZeros)
        intPart.prepend(u'0');
    if (s.grouping) {
        for (qsizetype i = intPart.size() - 3; i > 0; i -= 3)
            intPart.insert(i, u' ');
    }
    return fracPart.isEmpty() ? intPart : intPart + u',' + fracPart;
}

} // namespace

QString formatNumber(double value, QStringView format)
{
    if (!std::isfinite(value))
        return QString::number(value);
    const QList<QStringView> parts = sections(format);
    QStringView chosen = parts.at(0);
    bool sign = value < 0;
    if (value < 0 && parts.size() > 1 && !parts.at(1).isEmpty()) {
        chosen = parts.at(1);
        sign = false;
    } else if (value == 0 && parts.size() > 2 && !parts.at(2).isEmpty()) {
        chosen = parts.at(2);
    }
    const Section s = parse(chosen);
    if (!s.hasDigits)
        return s.prefix;
    QString number = digits(std::abs(value), s);
    // A negative value that rounds to zero is written without its sign.
    bool allZero = true;
    for (const QChar c : std::as_const(number))
        if (c.isDigit() && c != u'0')
            allZero = false;
    return s.prefix + (sign && !allZero ? QStringLiteral("-") : QString()) + number + s.suffix;
}

QList<NumberSection> numberSections(QStringView format)
{
    QList<NumberSection> out;
    for (const QStringView part : sections(format))
        out.append(parse(part));
    return out;
}

} // namespace grid
