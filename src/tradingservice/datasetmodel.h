#pragma once

#include "clientdataset.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QLocale>
#include <QPointer>
#include <QStringList>

class QItemSelectionModel;

namespace tradingservice {

// A table over the filtered rows of a client dataset: one column per field (or per field
// of a chosen list), headers the field names unless captions are set. The display text
// goes through the field's decoder, or formats the value in the Russian manner (dates
// dd.MM.yyyy, decimal comma); EditRole and RawValueRole give the value itself, the tool
// tip gives the raw text where a decoder shortens it. Tick columns (Boolean local fields,
// or any field declared with setCheckField) show and edit a check state.
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        RawValueRole = Qt::UserRole + 1, // the field's value, invalid for null
        FieldNameRole,                   // header: the field's name
    };

    explicit DataSetModel(ClientDataSet *dataSet, QObject *parent = nullptr);

    ClientDataSet *dataSet() const { return m_dataSet; }

    // Columns by field name, in this order; empty list: every field of the dataset.
    // Names not in the dataset show empty cells until a fetch brings them.
    void setColumns(const QStringList &fields);
    QStringList columns() const { return m_columns; }
    void setCaption(const QString &field, const QString &caption);
    // A field shown as a tick box: checked when its value equals `checked`, set to
    // `checked` / `unchecked` by the user. Boolean local fields are tick boxes by default.
    void setCheckField(const QString &field, const QVariant &checked, const QVariant &unchecked);

    int fieldOfColumn(int column) const; // -1 when the dataset has no such field now
    int columnOfField(const QString &field) const;

    // Keeps the dataset's current row and the selection model's current row together.
    // The selection model must be over this model (no proxy in between).
    void followSelection(QItemSelectionModel *selection);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The display text of a value without a decoder.
    static QString formatValue(const QVariant &value, const FieldDef &field);

private:
    struct CheckRule {
        QVariant checked;
        QVariant unchecked;
    };
    std::optional<CheckRule> checkRule(int field) const;
    void rebuildColumns();

    QPointer<ClientDataSet> m_dataSet;
    QStringList m_columns;                   // as set
    QList<int> m_columnFields;               // field per column of the open dataset
    QHash<QString, QString> m_captions;      // lower-case field → caption
    QHash<QString, CheckRule> m_checkFields; // lower-case field → rule
    bool m_syncing = false;
};

} // namespace tradingservice
