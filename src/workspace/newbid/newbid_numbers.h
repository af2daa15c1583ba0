#pragma once

#include <QValidator>

#include <optional>

class QLineEdit;

namespace workspace {

// Typing and pasting into a number field of the bid form, in Russian regional form: digits
// grouped by blanks, a decimal comma ("." typed or pasted becomes ","), no sign (the fields'
// minimum is 0). The limits hold for every input: at most maxChars characters not counting
// the group blanks, at most `decimals` places after the comma (0: whole numbers; -1: any),
// and not above maxValue when one is given.
class RuNumberValidator : public QValidator {
    Q_OBJECT
public:
    RuNumberValidator(int maxChars, int decimals, std::optional<qint64> maxValue = std::nullopt,
                      QObject *parent = nullptr);
    State validate(QString &input, int &pos) const override;

    int maxChars() const { return m_maxChars; }
    int decimals() const { return m_decimals; }

private:
    int m_maxChars;
    int m_decimals;
    std::optional<qint64> m_maxValue;
};

// A number's value text ("1234,5") grouped for showing ("1 234,5", no-break blanks); other
// texts are returned as they are.
QString groupedNumberText(const QString &text);

// Makes a line edit a number field: the validator above, and the text regrouped whenever
// editing ends (not for numbers that name something, as a warehouse number does).
enum class Grouping { Grouped, Plain };
void makeNumberField(QLineEdit *edit, int maxChars, int decimals,
                     std::optional<qint64> maxValue = std::nullopt, Grouping grouping = Grouping::Grouped);

// A number field's text replaced by its whole part ("12,7" → "12"); other texts stay.
void cutToWholePart(QLineEdit *edit);

} // namespace workspace
