#pragma once

#include "datapacket.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <stdexcept>

namespace tradingservice {

// A failure of a client dataset itself: a filter that cannot be read, an unknown field,
// a value that does not fit its field, a dataset that cannot fetch. Russian, for the user.
class DataSetError : public std::runtime_error {
public:
    explicit DataSetError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// A local filter of a client dataset, in the small expression language the windows use:
//   ID_COUNTRY<>000    name_firm_made<>-    id_session=1234    NAME='Сталь А'
//   pr_finance=0 AND (id_type=1 OR id_type=2)    NAME IS NOT NULL
// Operators = <> < > <= >=; values bare or quoted with '…' ('' inside stands for one
// quote); AND binds tighter than OR; NOT and parentheses allowed. Constants are compared
// by the type of their field: numbers numerically, texts exactly (case-sensitive), dates
// as dates. A null field value fails every comparison except IS NULL.
class DataSetFilter {
public:
    DataSetFilter(); // empty: every row passes
    ~DataSetFilter();
    DataSetFilter(const DataSetFilter &);
    DataSetFilter &operator=(const DataSetFilter &);
    DataSetFilter(DataSetFilter &&) noexcept;
    DataSetFilter &operator=(DataSetFilter &&) noexcept;

    // Reads the text; throws DataSetError on a syntax error. A blank text is the empty filter.
    static DataSetFilter parse(const QString &text);

    QString text() const;
    bool isEmpty() const;

    // Resolves the field names (case-insensitive) and converts every constant to the type
    // of its field. Throws DataSetError for an unknown field, a field that cannot be
    // compared or a constant that does not fit. dataSetName only goes into messages.
    struct Field {
        QString name;
        FieldKind kind;
        QString subtype;
    };
    void bind(const QList<Field> &fields, const QString &dataSetName);
    bool isBound() const;

    // Whether a row passes; value(i) gives the row's value of field i (as bound).
    bool accepts(const std::function<QVariant(int field)> &value) const;

private:
    struct Data;
    std::shared_ptr<Data> d;
};

} // namespace tradingservice
