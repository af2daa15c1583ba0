#pragma once

#include <QList>
#include <QLocale>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace workspace {

// A Deposit reply that cannot be read as a table; the message is for the user.
class DepositError : public std::runtime_error {
public:
    explicit DepositError(const QString &message) : std::runtime_error(message.toStdString()) {}
};

// One row of the deposit window: a participant, or one of a broker's clients.
struct DepositRow {
    int idClient = 0;
    QString nameClient; // NAME_CLIENT
    QString codeVal;    // code_val
    QString nameEng;    // name_eng
    QString freeSum;    // free_sum
    QString lockSum;    // lock_sum
    QString sumDeposit; // SUM_DEPOSIT
    QString minSum;     // MIN_SUM, "-" when the reply gives no minimum
    QString maxSum;     // MAX_SUM, "-" when the reply gives no maximum
};

// The rows of a Deposit reply, stored column by column (columns[c][i] is column c of row i):
// 0 the row count (element 0), 1 minimum, 2 maximum, 3 currency code, 4 currency name,
// 5 name, 6 client number, 7 free, 8 blocked, 9 calculated deposit. Amounts are formatted by
// formatDepositAmount for `locale`. A count that is not a whole number, or a reply with fewer
// columns or rows than its count claims, throws DepositError; a count below 1 gives no rows.
QList<DepositRow> depositRows(const QList<QStringList> &columns, const QLocale &locale = QLocale());

// An amount as the server writes it, with a decimal comma or point, shown with two decimals,
// digits grouped by threes with blanks and the decimal mark of `locale`: read with the
// locale's mark after every "," became "."; when that reads as 0 (or not at all), read again
// after every "." became ",". An unreadable text shows as zero.
QString formatDepositAmount(const QString &text, const QLocale &locale = QLocale());

} // namespace workspace
