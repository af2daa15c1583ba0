/*
 * Keeps the number fields of the bid form in Russian form while the user types and after editing
 * ends. The validator checks each change, and makeNumberField ties it to a line edit together with
 * the regrouping step. Decimal does the parsing throughout, and text it cannot read is left
 * unchanged by the formatting functions.
 */
#include "newbid_numbers.h"

#include "bids/money.h"

#include <QLineEdit>

namespace workspace {

namespace {

bool isGroupBlank(QChar c)
{
    return c == u' ' || c == QChar(0x00A0) || c == QChar(0x202F);
}

} // namespace

RuNumberValidator::RuNumberValidator(int maxChars, int decimals, std::optional<qint64> maxValue,
                                     QObject *parent)
    : QValidator(parent), m_maxChars(maxChars), m_decimals(decimals), m_maxValue(maxValue)
{
}

// The comma counts towards maxChars but group blanks do not: "1 234.50" becomes "1 234,50", which
// is 7 characters with 2 decimals.
QValidator::State RuNumberValidator::validate(QString &input, int &) const
{
    input.replace(u'.', u',');
    int chars = 0;
    int digits = 0;
    int commas = 0;
    int decimals = 0;
    for (const QChar c : std::as_const(input)) {
        if (isGroupBlank(c))
            continue;
        ++chars;
        if (c.isDigit() && c.unicode() < 128) {
            ++digits;
            if (commas > 0)
                ++decimals;
        } else if (c == u',') {
            ++commas;
        } else {
            return Invalid;
        }
    }
    if (chars > m_maxChars || commas > 1 || (m_decimals == 0 && commas > 0) ||
        (m_decimals > 0 && decimals > m_decimals))
        return Invalid;
    // An empty field or a lone comma may still become a number, so typing goes on.
    if (digits == 0)
        return Intermediate;
    if (m_maxValue) {
        const auto value = Decimal::parse(input);
        if (!value)
            return Intermediate;
        if (*value > Decimal::fromInt(*m_maxValue))
            return Invalid;
    }
    return Acceptable;
}

QString groupedNumberText(const QString &text)
{
    const auto value = Decimal::parse(text);
    if (!value)
        return text;
    const QString plain = value->toValueText();
    const qsizetype comma = plain.indexOf(u',');
    const QString whole = comma < 0 ? plain : plain.left(comma);
    const QString fraction = comma < 0 ? QString() : plain.mid(comma);
    QString grouped;
    // A blank goes in wherever a multiple of three digits remains: "1234567,5" gets one before
    // index 1 (6 left) and index 4 (3 left), giving "1 234 567,5".
    for (qsizetype i = 0; i < whole.size(); ++i) {
        if (i > 0 && (whole.size() - i) % 3 == 0)
            grouped += QChar(0x00A0);
        grouped += whole.at(i);
    }
    return grouped + fraction;
}

void makeNumberField(QLineEdit *edit, int maxChars, int decimals, std::optional<qint64> maxValue,
                     Grouping grouping)
{
    // The line edit is the validator's parent and so deletes it; setValidator alone takes no
    // ownership.
    edit->setValidator(new RuNumberValidator(maxChars, decimals, maxValue, edit));
    edit->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    if (grouping == Grouping::Plain)
        return;
    QObject::connect(edit, &QLineEdit::editingFinished, edit, [edit] {
        const QString grouped = groupedNumberText(edit->text());
        // Setting equal text would still move the cursor and clear the undo history.
        if (grouped != edit->text())
            edit->setText(grouped);
    });
}

void cutToWholePart(QLineEdit *edit)
{
    const auto value = Decimal::parse(edit->text());
    if (value)
        edit->setText(value->toValueText().section(u',', 0, 0));
}

} // namespace workspace
