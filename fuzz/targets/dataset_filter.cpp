// The client dataset's filter expressions on any text (UTF-8): a filter or DataSetError, whose
// message quotes the filter as written. A filter that reads is bound to a dataset of every kind
// of field that can be compared (and some that cannot), then asked about a few rows.

#include "fuzzcheck.h"

#include "tradingservice/datasetfilter.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

using namespace tradingservice;

namespace {

// The order matters: the position in this list is the field number that accepts() asks for, and
// row() gives its values in the same order. A field added here needs a value at the same place in
// each row there.
const QList<DataSetFilter::Field> &fields()
{
    static const QList<DataSetFilter::Field> list = {
        {QStringLiteral("ID"), FieldKind::Int, {}},
        {QStringLiteral("U"), FieldKind::UInt, {}},
        {QStringLiteral("NAME"), FieldKind::String, {}},
        {QStringLiteral("WNAME"), FieldKind::WideString, {}},
        {QStringLiteral("PRICE"), FieldKind::Float, {}},
        {QStringLiteral("FIX"), FieldKind::Bcd, {}},
        {QStringLiteral("FLAG"), FieldKind::Bool, {}},
        {QStringLiteral("D"), FieldKind::Date, {}},
        {QStringLiteral("T"), FieldKind::Time, {}},
        {QStringLiteral("DT"), FieldKind::DateTime, {}},
        {QStringLiteral("MEMO"), FieldKind::Bytes, QStringLiteral("Text")},
        {QStringLiteral("BLOB"), FieldKind::Bytes, QStringLiteral("Binary")},
        {QStringLiteral("NESTED"), FieldKind::Nested, {}},
        {QStringLiteral("name_firm_made"), FieldKind::String, {}},
    };
    return list;
}

// Row 0 has ordinary values, row 1 extremes, row 2 only nulls, and the remaining case has odd
// ones. These include NaN, which is not equal even to itself, infinity, invalid dates and texts
// that look like quotes, NULL or a placeholder.
QVariantList row(int n)
{
    const QVariant null;
    switch (n) {
    case 0:
        return {qlonglong(1234),
                qlonglong(7),
                QStringLiteral("Сталь А"),
                QStringLiteral("Ёж"),
                12.5,
                0.25,
                true,
                QDate(2026, 2, 1),
                QTime(10, 30),
                QDateTime(QDate(2026, 2, 1), QTime(10, 30)),
                QStringLiteral("текст"),
                QByteArray("\x01\x02"),
                QByteArray(),
                QStringLiteral("-")};
    case 1:
        // The largest unsigned 64-bit number does not fit a signed one. The U column holds a
        // signed variant in the other non-null rows, so comparisons meet both types.
        return {qlonglong(-5), qulonglong(18446744073709551615ULL),
                QString(),     QString(),
                -0.0,          1e300,
                false,         QDate(1, 1, 1),
                QTime(0, 0),   QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)),
                QString(),     QByteArray(),
                QByteArray(),  QStringLiteral("O'Neil")};
    case 2:
        return {null, null, null, null, null, null, null, null, null, null, null, null, null, null};
    default:
        return {qlonglong(0),
                qlonglong(0),
                QStringLiteral("''"),
                QStringLiteral("NULL"),
                qQNaN(),
                qInf(),
                true,
                QDate(),
                QTime(),
                QDateTime(),
                QStringLiteral("%1"),
                QByteArray("x"),
                QByteArray(),
                QString()};
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Bytes that are not valid UTF-8 become replacement characters, so the checks below compare
    // with this text and not with the raw input.
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    DataSetFilter filter;
    try {
        filter = DataSetFilter::parse(text);
    } catch (const DataSetError &e) {
        // The quote has to be complete, with its marks directly around the text. For the filter ID
        // = the message must contain «ID =».
        fuzz::check(e.message().contains(QStringLiteral("«") + text + QStringLiteral("»")),
                    QStringLiteral("the message does not quote the filter as written: ") + e.message());
        return 0;
    } catch (const std::exception &e) {
        fuzz::unexpected(e);
    }
    fuzz::check(filter.text() == text, QStringLiteral("the filter's text is not the text it was read from"));
    try {
        // Text that parses can still fail here, for instance because it names a field that is not
        // in the list. That is an accepted outcome as long as the checks in the handler hold.
        filter.bind(fields(), QStringLiteral("ClientDataSetFuzz"));
    } catch (const DataSetError &e) {
        // An empty filter is exempt, as it may count as bound even when the binding has failed.
        fuzz::check(!filter.isBound() || filter.isEmpty(),
                    QStringLiteral("a failed binding left the filter bound"));
        fuzz::check(e.message().contains(text),
                    QStringLiteral("the message does not quote the filter: ") + e.message());
        fuzz::checkMessage(e.message(), fuzz::bytesOf(data, size));
        return 0;
    } catch (const std::exception &e) {
        fuzz::unexpected(e);
    }
    fuzz::check(filter.isBound(), QStringLiteral("a bound filter says it is not"));
    try {
        for (int r = 0; r < 4; ++r) {
            const QVariantList values = row(r);
            // The filter fetches values through this callback, which checks each field number
            // before using it as an index into the row.
            const bool passes = filter.accepts([&](int field) {
                fuzz::check(field >= 0 && field < values.size(),
                            QStringLiteral("a field out of range asked for"));
                return values.at(field);
            });
            // The answer is judged only for the empty filter, which must let every row pass. For
            // others it is enough that accepts() returns without an exception.
            if (filter.isEmpty())
                fuzz::check(passes, QStringLiteral("the empty filter refuses a row"));
        }
    } catch (const std::exception &e) {
        fuzz::unexpected(e);
    }
    return 0;
}
