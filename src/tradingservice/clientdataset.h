#pragma once

#include "datapacket.h"
#include "datasetfilter.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

namespace tradingservice {

// Where a client dataset gets its rows: a provider name and the owner-data text (none
// when the dataset sends no owner data) in, the whole data packet out. The dataset
// connection implements it; tests feed packets through it.
class IPacketSource {
public:
    virtual ~IPacketSource() = default;
    virtual DataPacket fetch(const QString &provider, const std::optional<QString> &ownerData) = 0;
};

// An in-memory table filled from a provider of the dataset connection: opening fetches all
// rows, refreshing fetches them again. Filters, locate, the current row and local fields
// act on the fetched rows only; values edited here (ticks) never go back to the server and
// are dropped by the next fetch.
//
// Rows in this interface are positions in the filtered view, 0 … recordCount() - 1.
class ClientDataSet : public QObject {
    Q_OBJECT
public:
    using OwnerDataBuilder = std::function<std::optional<QString>()>;
    using DisplayDecoder = std::function<QString(const ClientDataSet &, int row)>;

    enum LocateOption { NoLocateOptions = 0, CaseInsensitive = 1, PartialKey = 2 };
    Q_DECLARE_FLAGS(LocateOptions, LocateOption)

    explicit ClientDataSet(const QString &name, QObject *parent = nullptr);
    ~ClientDataSet() override;

    QString name() const { return objectName(); }

    IPacketSource *source() const { return m_source; }
    void setSource(IPacketSource *source) { m_source = source; }
    const QString &providerName() const { return m_provider; }
    void setProviderName(const QString &provider) { m_provider = provider; }
    // Run just before every fetch; std::nullopt sends no owner data.
    void setOwnerDataBuilder(OwnerDataBuilder builder) { m_ownerData = std::move(builder); }
    bool hasOwnerDataBuilder() const { return bool(m_ownerData); }

    // A field the server never sends, added to every fetched packet with `initial` in each
    // row (a packet field of the same name takes its place).
    void addLocalField(const QString &name, FieldKind kind, const QVariant &initial = {});
    // Display text of a field for grids and lookups; the raw value stays the field's value.
    void setDisplayDecoder(const QString &field, DisplayDecoder decoder);
    DisplayDecoder displayDecoder(int field) const;

    // Fetching. A failed open leaves the dataset closed; a failed refresh keeps the rows,
    // the filter and the current row as they were. Refresh of a closed dataset opens it.
    // Errors: DataSetError, soap::Error subclasses, PacketError.
    void open();
    void close();
    void refresh();
    // Close and open in one, as far as anyone watching can tell (the signals of both, the first
    // row current), but the rows are fetched first: a failed fetch leaves an open dataset as it
    // was, rows, filter and current row.
    void reopen();
    bool active() const { return m_active; }
    void setActive(bool active);
    // Drops every row but stays open.
    void emptyDataSet();

    // Fields: the packet's, then the local ones. Names compare case-insensitively.
    int fieldCount() const { return int(m_fields.size()); }
    const FieldDef &fieldDef(int field) const { return m_fields.at(field); }
    QString fieldName(int field) const { return m_fields.at(field).name; }
    bool isLocalField(int field) const { return field >= m_packetFieldCount; }
    int fieldIndex(const QString &name) const;  // -1 when absent
    int fieldByName(const QString &name) const; // throws DataSetError when absent

    // The filtered view and the current row.
    int recordCount() const { return int(m_view.size()); }
    bool isEmpty() const { return m_view.isEmpty(); }
    int currentRow() const { return m_current; } // -1 when empty
    void setCurrentRow(int row);
    void first();
    void next();
    void prior();
    void last();
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    // Moves to the first row whose field equals value (compared by the field's type);
    // false, and the current row unchanged, when none does.
    bool locate(const QString &field, const QVariant &value, LocateOptions options = NoLocateOptions);
    // Index of the row in the fetched packet, beneath the filter.
    int sourceRow(int row) const { return m_view.at(row); }

    // Values. A null is an invalid QVariant. The texts follow the program's forms: whole
    // numbers without decimals, other numbers with a point, dates dd.MM.yyyy, "" for null.
    QVariant value(int row, int field) const;
    QVariant value(int row, const QString &field) const { return value(row, fieldByName(field)); }
    // Current row; null (whatever the field) while the dataset is closed or shows no row.
    QVariant value(const QString &field) const;
    bool isNull(int row, int field) const { return !value(row, field).isValid(); }
    QString asString(int row, const QString &field) const;
    QString asString(const QString &field) const;
    qint64 asInt(int row, const QString &field) const;
    qint64 asInt(const QString &field) const;
    double asDouble(int row, const QString &field) const;
    double asDouble(const QString &field) const;
    // The display text of a cell: the field's decoder, or the value's text.
    QString displayText(int row, int field) const;

    // Local edits (ticks): kept per fetched row across filter changes, dropped by a fetch.
    void setValue(int row, int field, const QVariant &value);
    void setValue(const QString &field, const QVariant &value); // current row
    // The same value into a field of many rows (ticks of a whole list), reported by one
    // valuesChanged instead of a valueChanged per row. Rows are checked before any is set.
    void setValues(const QList<int> &rows, int field, const QVariant &value);
    // Whether some row holds a local edit of the field, so that its values may differ from
    // the packet's.
    bool fieldEdited(int field) const { return m_editedFields.contains(field); }

    // The fetched rows as the packet keeps them, column by column, for components that sort
    // and filter many rows without a QVariant per cell. Rows are source rows (sourceRow());
    // local fields and edited values are not in it.
    const DataPacket &packet() const { return m_packet; }

    // Local filter (see DataSetFilter). setFilter reads the text at once (a syntax error
    // throws and keeps the old filter); while filtered and open, an unknown field or a
    // constant that does not fit throws too and changes nothing.
    const QString &filter() const { return m_filterText; }
    void setFilter(const QString &text);
    bool filtered() const { return m_filtered; }
    void setFiltered(bool filtered);
    // setFilter(text) and setFiltered(true) in one step.
    void applyFilter(const QString &text);

    // Shared formatting of values, used by asString.
    static QString valueText(const QVariant &value, FieldKind kind);

signals:
    void aboutToReset(); // before the rows, fields or filter view change
    void reset();        // after they have
    void opened();
    void closed();
    void refreshed();
    void fetched(); // after every successful fetch, by open or refresh
    void filterChanged();
    void currentRowChanged(int row);
    void valueChanged(int row, int field);
    void valuesChanged(int field); // by setValues

private:
    struct Fetched;
    Fetched fetchPacket() const;
    void commit(Fetched &&fetched);
    QList<int> buildView(const DataSetFilter &filter, bool filtered) const;
    DataSetFilter boundFilter(const DataSetFilter &filter) const;
    QVariant sourceValue(int sourceRow, int field) const;
    void moveTo(int row, bool bof, bool eof);
    void resetView(const DataSetFilter &filter, bool filtered, const QString &text);
    void checkRow(int row) const;
    void bindDecoders();

    IPacketSource *m_source = nullptr;
    QString m_provider;
    OwnerDataBuilder m_ownerData;

    struct LocalField {
        FieldDef def;
        QVariant initial;
    };
    QList<LocalField> m_localDefs;
    QHash<QString, DisplayDecoder> m_decoders; // by lower-case field name
    QList<DisplayDecoder> m_fieldDecoders;     // the same, per field of the open dataset

    bool m_active = false;
    DataPacket m_packet;
    QList<FieldDef> m_fields;
    int m_packetFieldCount = 0;
    QHash<QString, int> m_fieldIndex; // lower-case name → field
    QList<QVariant> m_localInitial;   // per field beyond the packet's
    QHash<quint64, QVariant> m_edits; // (source row, field) → value
    QSet<int> m_editedFields;         // fields with an entry in m_edits

    QString m_filterText;
    DataSetFilter m_filter;
    bool m_filtered = false;
    QList<int> m_view;
    int m_current = -1;
    bool m_bof = true;
    bool m_eof = true;
};

} // namespace tradingservice

Q_DECLARE_OPERATORS_FOR_FLAGS(tradingservice::ClientDataSet::LocateOptions)
