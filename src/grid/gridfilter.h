#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <stdexcept>

namespace tradingservice {
class ClientDataSet;
}

namespace grid {

// A filter that cannot be applied: an unknown column, a value that does not fit its column.
// The message is Russian and fit for the user.
class FilterError : public std::runtime_error {
public:
    explicit FilterError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The operators of grid filters, in the order the filter builder offers them.
enum class FilterOp {
    Equal,
    NotEqual,
    Less,
    LessOrEqual,
    Greater,
    GreaterOrEqual,
    Like, // "%" any series of characters, "_" one character; no case
    NotLike,
    Between, // two operands, both ends included
    NotBetween,
    In, // any number of operands
    NotIn,
    Blank, // null or an empty text; no operand
    NotBlank,
};
// Russian name of an operator ("равно", "не между", …).
QString filterOpText(FilterOp op);
int filterOpOperands(FilterOp op); // 0, 1, 2, or -1 for a list

// An operand as the user reads and types it (numbers with a decimal comma, dates dd.MM.yyyy).
QString filterOperandText(const QVariant &operand);

enum class GroupOp { And, Or, NotAnd, NotOr };
QString groupOpText(GroupOp op); // "И", "ИЛИ", "НЕ И", "НЕ ИЛИ"

// A condition on one field, or a group of conditions and groups. Operands are the values as
// a field keeps them (from a value list) or texts typed by the user ("1 234,5", "01.02.2026").
// Texts compare without regard to case; numbers, dates and times by value.
struct FilterNode {
    bool isGroup = false;
    // condition
    QString field;
    FilterOp op = FilterOp::Equal;
    QVariantList operands;
    // group
    GroupOp groupOp = GroupOp::And;
    QList<FilterNode> children;

    static FilterNode condition(const QString &field, FilterOp op, const QVariantList &operands = {});
    static FilterNode group(GroupOp op, const QList<FilterNode> &children = {});

    bool isEmpty() const; // a group without conditions anywhere below it
    // Whether every condition below refers to this field (false for an empty group).
    bool onlyField(const QString &field) const;
    // The filter as a user reads it: `Марка равно 'Ст3' и (Цена без НДС больше 100 или …)`;
    // captionOf gives the column's caption for a field.
    QString text(const std::function<QString(const QString &field)> &captionOf) const;

    // A stored form of the filter (for filter files) and back; fromJson throws FilterError.
    QByteArray toJson() const;
    static FilterNode fromJson(const QByteArray &json);

    bool operator==(const FilterNode &other) const;
};

// A filter made ready for the rows of one dataset: fields resolved, operands converted to the
// fields' kinds. Throws FilterError for what does not fit. Valid until the dataset changes.
class CompiledFilter {
public:
    CompiledFilter(const FilterNode &filter, const tradingservice::ClientDataSet &dataSet,
                   const std::function<QString(const QString &field)> &captionOf);
    ~CompiledFilter();
    CompiledFilter(const CompiledFilter &) = delete;
    CompiledFilter &operator=(const CompiledFilter &) = delete;

    bool accepts(int row) const; // a row of the dataset's view

private:
    struct Node;
    struct Impl;
    Impl *d;
};

} // namespace grid
