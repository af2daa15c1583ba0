/*
 * Builds a six-row dataset in memory, together with the row rules and columns that suit it, for
 * the grid's test programs. The rows from bidsPacket go into a RecordingSource under a provider
 * name, and Bids opens a ClientDataSet that reads them back by that name. Tests then hand the
 * dataset to a grid or model and compare the result by ID_GOOD: ids turns dataset rows into
 * identifiers, rowOf goes the other way. The expected lists in the tests are worked out from these
 * values, so a changed cell here can change many of them.
 */
#pragma once

// A small own-bids list with distinct values in every field, for the grid's tests.

#include "datasettestutil.h"

#include "grid/gridmodel.h"

#include <QColor>
#include <QDate>

#include <memory>

namespace gridtest {

using namespace testutil;
using tradingservice::ClientDataSet;

// ID_GOOD 101…106; texts chosen so that case, "ё" and nulls show in orders and filters.
inline DataPacket bidsPacket()
{
    // An invalid QVariant stands for a null cell. Row 104 has an empty string in MARKA instead, so
    // that the two kinds of blank can be told apart where order matters.
    const QVariant null;
    // Values are matched to fields by position, so a new field needs a value at the same place in
    // each row.
    return packet({field("is_active", FieldKind::Int), field("ID_GOOD", FieldKind::Int),
                   field("NAME_GOOD", FieldKind::String), field("MARKA", FieldKind::String),
                   field("pr", FieldKind::Float), field("PRRRR", FieldKind::Float),
                   field("code_size", FieldKind::Int), field("ves", FieldKind::Float),
                   field("START_PRICE", FieldKind::Float), field("SES", FieldKind::Int),
                   field("R_CODE", FieldKind::String), field("OKRB_VALUE", FieldKind::String),
                   field("d_on", FieldKind::Date)},
                  {
                      {1, 101, "Труба стальная", "Ст3", 10, 1, 100, 12.5, 1234.5, 5101, "24.10.31",
                       "Прокат плоский", QDate(2026, 2, 1)},
                      {1, 102, "арматура А500С", "А500С", 0, 1, 101, 3.25, 99.99, 5101, "24.10.62", "Прутки",
                       QDate(2026, 2, 3)},
                      {1, 103, "Лист оцинкованный", null, 777, 0, 102, 7, 1234567.891, 5102, "24.10.51",
                       "Прокат холоднокатаный", QDate(2026, 2, 2)},
                      {1, 104, "Ёмкость стальная", "", -100, 1, 103, 0.125, 0.5, 5102, "25.29.11",
                       "Резервуары", QDate(2026, 1, 30)},
                      {1, 105, "Жесть белая", "08пс", 777, 1, 3002, null, null, 5100, "24.10.52", "Жесть",
                       QDate(2026, 2, 5)},
                      {1, 106, "Уголок 50x50", "ст3", 5, null, 104, 100, -42, 5100, "24.10.71", "Уголки",
                       QDate(2026, 2, 4)},
                  });
}

// The my-bids colour table.
inline QList<grid::RowRule> ownBidRules()
{
    // One row may meet several rules. Row 103 has pr 777 and PRRRR 0, and the later PRRRR rule
    // decides its colour. The last rule has no colour of its own: it locks the tick and leaves the
    // colour found before it, as in row 105.
    return {
        {"pr", {0}, QColor(0xFC87F3), false},         {"pr", {10}, QColor(0x30E50D), true},
        {"pr", {-100}, QColor(0xA63F00), false},      {"pr", {777}, QColor(0xAACD66), true},
        {"pr", {500, -501}, QColor(0xAA87F3), false}, {"pr", {700}, QColor(0xFC87F3), false},
        {"PRRRR", {0}, QColor(0x6655F3), false},      {"code_size", {3002}, QColor(), false},
    };
}

inline QList<grid::GridColumn> bidColumns()
{
    using grid::GridColumn;
    // Tests address columns by their place in this list, for example 3 for START_PRICE and 4 for
    // ves, so new columns belong at the end.
    return {
        GridColumn("is_active", "").count("Кол-во заявок"),
        GridColumn("NAME_GOOD", "Наименование товара").count(),
        GridColumn("MARKA", "Марка"),
        GridColumn("START_PRICE", "Цена без НДС").format(",0.00"),
        GridColumn("ves", "Вес в тоннах").sum(),
        GridColumn("d_on", "Дата подачи заявки"),
        GridColumn("R_CODE", "ОКРБ 007-2012").hint("OKRB_VALUE"),
        GridColumn("SES", "Сессия").hidden(),
        GridColumn("pr", "").unavailable(),
        GridColumn("ID_GOOD", "").unavailable(),
    };
}

// The source is declared before the dataset that is given its address, so it is destroyed after
// it.
struct Bids {
    RecordingSource source;
    ClientDataSet dataSet{QStringLiteral("ClientDataSetOLDZAJAV")};

    explicit Bids(const DataPacket &rows = bidsPacket())
    {
        // The packet must be in place before open, which fetches it by provider name.
        source.packets.insert(QStringLiteral("DataSetProviderOLDZAIAV"), rows);
        dataSet.setSource(&source);
        dataSet.setProviderName(QStringLiteral("DataSetProviderOLDZAIAV"));
        dataSet.open();
    }

    // ID_GOOD of the rows in the given order of dataset rows.
    QList<int> ids(const std::vector<int> &rows) const
    {
        // The input holds dataset row numbers, as shownRows gives them, not positions in the view.
        QList<int> out;
        for (int row : rows)
            out << int(dataSet.asInt(row, QStringLiteral("ID_GOOD")));
        return out;
    }
    int rowOf(int id) const
    {
        // Returns the first match, or -1 when no row has the identifier.
        for (int row = 0; row < dataSet.recordCount(); ++row)
            if (dataSet.asInt(row, QStringLiteral("ID_GOOD")) == id)
                return row;
        return -1;
    }
};

} // namespace gridtest
