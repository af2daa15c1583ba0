// Filter files of the grid (FilterNode::fromJson) on any bytes: a filter or FilterError. A filter
// read is written and read again: after that first round (which turns operands into the texts a
// user types) writing and reading changes nothing. The filter's text is made, and the filter is
// applied to a small dataset of every kind of field.

#include "fuzzcheck.h"

#include "grid/gridfilter.h"
#include "tradingservice/clientdataset.h"
#include "tradingservice/datapacket.h"

#include <QDate>

using namespace grid;
using namespace tradingservice;

namespace {

// Returns the same nine fields and four rows for any request, as both arguments are ignored. The
// values of each appendRow() follow the order of the add() calls, so a new field needs a value in
// all four rows.
class Source : public IPacketSource {
public:
    DataPacket fetch(const QString &, const std::optional<QString> &) override
    {
        QList<FieldDef> fields;
        const auto add = [&](const char *name, FieldKind kind, int size = 0, const char *subtype = "") {
            FieldDef f;
            f.name = QString::fromLatin1(name);
            f.kind = kind;
            f.size = size;
            f.subtype = QString::fromLatin1(subtype);
            fields.append(f);
        };
        add("ID", FieldKind::Int, 4);
        add("NAME", FieldKind::String, 1);
        add("PRICE", FieldKind::Float, 8);
        add("D", FieldKind::Date, 4);
        add("T", FieldKind::Time, 4);
        add("DT", FieldKind::DateTime, 8);
        add("FLAG", FieldKind::Bool, 2);
        add("MEMO", FieldKind::Bytes, 4, "Text");
        add("FIX", FieldKind::Bcd, 34);
        DataPacket p(fields);
        const QVariant null;
        p.appendRow({1, QStringLiteral("Сталь Ст3"), 12.5, QDate(2026, 2, 1), QTime(10, 30),
                     QDateTime(QDate(2026, 2, 1), QTime(10, 30)), true, QStringLiteral("примечание"), 0.25});
        p.appendRow({-7, QStringLiteral("ёж"), -0.0, QDate(1, 1, 1), QTime(0, 0),
                     QDateTime(QDate(9999, 12, 31), QTime(23, 59)), false, QString(), 1e15});
        // A row of nulls only, so that each field is also met without a value.
        p.appendRow({null, null, null, null, null, null, null, null, null});
        p.appendRow({0, QStringLiteral("%_'"), 1e300, QDate(2000, 2, 29), QTime(23, 59, 59),
                     QDateTime(QDate(2000, 2, 29), QTime(0, 0)), true, QStringLiteral(""), -1});
        return p;
    }
};

ClientDataSet &dataSet()
{
    // Built on the first call and shared by all later inputs, so code using it must leave it
    // unchanged. The source is static because the set keeps working with its address, and it is
    // given before open(). The set itself is never deleted.
    static Source source;
    static ClientDataSet *set = [] {
        auto *s = new ClientDataSet(QStringLiteral("ClientDataSetFuzz"));
        s->setSource(&source);
        s->setProviderName(QStringLiteral("DataSetProviderFuzz"));
        s->open();
        return s;
    }();
    return *set;
}

QString caption(const QString &field)
{
    // Only NAME has a caption; the empty text for other fields lets the callers meet both cases.
    return field == u"NAME" ? QStringLiteral("Наименование") : QString();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArray bytes = fuzz::bytesOf(data, size);
    FilterNode first;
    try {
        first = FilterNode::fromJson(bytes);
    } catch (const FilterError &) {
        return 0;
    } catch (const std::exception &e) {
        fuzz::unexpected(e);
    }
    try {
        // The first filter is compared with the second only by emptiness, because operands may
        // change their form in this round. The strict comparison is between the second and the
        // third, both as filters and as written bytes.
        const FilterNode second = FilterNode::fromJson(first.toJson());
        const QByteArray written = second.toJson();
        const FilterNode third = FilterNode::fromJson(written);
        fuzz::check(second == third, QStringLiteral("writing and reading again changes the filter:\n") +
                                         QString::fromUtf8(written.left(2000)));
        fuzz::check(written == third.toJson(), QStringLiteral("the same filter written differently"));
        fuzz::check(first.isEmpty() == second.isEmpty(), QStringLiteral("a filter read back empty or not"));
        (void)first.text(caption);
        (void)first.onlyField(QStringLiteral("name"));
        // A FilterError means different things at the two levels. In here it is accepted, since a
        // readable filter may still not fit this dataset, and only its message is checked. In the
        // outer handler it counts as a failure, because it comes from working with a filter that
        // has already been read.
        try {
            const CompiledFilter compiled(first, dataSet(), caption);
            // The verdict on each row is ignored; what counts is that no unexpected exception gets
            // out.
            for (int row = 0; row < dataSet().recordCount(); ++row)
                (void)compiled.accepts(row);
        } catch (const FilterError &e) {
            fuzz::checkMessage(e.message(), bytes);
        }
    } catch (const FilterError &e) {
        fuzz::fail(QStringLiteral("a filter of our own writing does not read back: ") + e.message());
    } catch (const std::exception &e) {
        fuzz::unexpected(e);
    }
    return 0;
}
