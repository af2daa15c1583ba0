#pragma once

#include <QValidator>

namespace workspace {

// Typing and pasting into a figure field: digits and one decimal comma ("." becomes ","),
// at most two decimals, no sign, not above 100; blanks are dropped.
class CokeFigureValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};

} // namespace workspace
