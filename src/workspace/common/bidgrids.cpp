#include "bidgrids.h"

#include "grid/gridtexts.h"

#include "tradingservice/datasetmodel.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

namespace workspace {

using grid::gridText;

using tradingservice::ClientDataSet;
using tradingservice::DataSetModel;

namespace {

const GridColumn kArchiveColumns[] = {
    {"is_active", ""},
    {"NAME_GOOD", "Наименование товара"},
    {"STANDART", "Стандарт"},
    {"MARKA", "Марка"},
    {"SIZE_GOOD", "Типоразмер"},
    {"LOT_VALUE", "Количество/объем"},
    {"name_sh", "Ед.изм."},
    {"START_PRICE", "Цена без НДС"},
    {"PRCENDS", "Цена с НДС", true},
    {"STNONDS", "Сумма НДС"},
    {"STNDS", "Стоимость с учетом НДС"},
    {"ACT", "Ставка НДС"},
    {"NAME_ENG", "Валюта"},
    {"DELIVERY_PERIOD", "Срок поставки"},
    {"DELIVERY_CONDITION", "Условия поставки"},
    {"USL_OPL", "Уловия оплаты"},
    {"ID_NAPRAV", "Направление заявки"},
    {"name_firm", "Наименование клиента"},
    {"OKSMT_MADE", "Страна происхождения"},
    {"FIRM_MADE", "Предприятие, изготовитель"},
    {"LOCATION", "Местонахождение"},
    {"ADD_INFORMATION", "Дополнительная информация"},
    {"PR", "", true},
    {"ID_GOOD", "", true},
    {"WAREHOUSE_NUM_REAL", "Номер склада", true},
    {"name_finance", "Источник финансирования"},
    {"R_CODE", "ОКРБ 007-2012"},
};

// The registries: the sale registry has "Местонахождение" after "Срок поставки".
} // namespace

std::span<const GridColumn> archiveColumns()
{
    return kArchiveColumns;
}

QList<GridColumn> registryColumns(bool sale)
{
    QList<GridColumn> columns = {
        {"NAME_GOOD", "Наименование товара"},
        {"STANDART", "Стандарт"},
        {"SIZE_GOOD", "Типоразмер"},
        {"MARKA", "Марка"},
        {"LOT_VALUE", "Количество/объем"},
        {"NAME_SH", "Ед.изм."},
        {"START_PRICE", "Цена без НДС"},
        {"PRCENDS", "Цена с НДС", true},
        {"STNONDS", "Сумма НДС"},
        {"STNDS", "Стоимость с учетом НДС"},
        {"NDS", "Ставка НДС"},
        {"NAME_ENG", "Валюта"},
        {"USL_OPL", "Условия оплаты"},
        {"DELIVERY_CONDITION", "Условия поставки"},
        {"DELIVERY_PERIOD", "Срок поставки"},
        {"OKSMT_MADE", "Страна происхождения"},
        {"FIRM_MADE", "Предприятие, изготовитель"},
        {"ADD_INFORMATION", "Дополнительная информация"},
        {"specif1", "Наличие спецификации"},
        {"name_finance", "Источник финансирования"},
        {"R_CODE", "ОКРБ 007-2012"},
    };
    if (sale)
        columns.insert(15, {"LOCATION", "Местонахождение"});
    return columns;
}

namespace {

// Columns as wide as their captions and texts, within reason; tick boxes narrow.
void fitColumns(QTableView *grid)
{
    constexpr int kWidest = 260;
    grid->resizeColumnsToContents();
    QHeaderView *header = grid->horizontalHeader();
    for (int column = 0; column < header->count(); ++column)
        if (header->sectionSize(column) > kWidest)
            header->resizeSection(column, kWidest);
}

} // namespace

// A bid grid: read-only but for the tick column, rows selected whole, the dataset's current
// row following the focused row. Hidden columns stay hidden through every refetch.
QTableView *bidGrid(QWidget *parent, const char *name, ClientDataSet *dataSet,
                    std::span<const GridColumn> columns, std::optional<TickRule> tick)
{
    auto *model = new DataSetModel(dataSet, parent);
    QStringList fields;
    for (const GridColumn &column : columns) {
        fields << QLatin1String(column.field);
        model->setCaption(QLatin1String(column.field), QString::fromUtf8(column.caption));
    }
    model->setColumns(fields);
    if (tick)
        model->setCheckField(QStringLiteral("is_active"), tick->ticked, tick->unticked);

    auto *grid = new QTableView(parent);
    grid->setObjectName(QLatin1String(name));
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setSelectionMode(QAbstractItemView::SingleSelection);
    grid->setWordWrap(false);
    grid->setTextElideMode(Qt::ElideRight);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->horizontalHeader()->setSectionsMovable(true);
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 8);
    model->followSelection(grid->selectionModel());
    for (int column = 0; column < int(columns.size()); ++column)
        grid->setColumnHidden(column, columns[column].hidden);
    fitColumns(grid);
    QObject::connect(model, &QAbstractItemModel::modelReset, grid, [grid] { fitColumns(grid); });
    return grid;
}

// The place of a grid with its group-by box above it.
QWidget *gridPlace(QWidget *parent, const char *name, QTableView *grid, bool groupByBox)
{
    auto *place = new QWidget(parent);
    place->setObjectName(QLatin1String(name));
    auto *layout = new QVBoxLayout(place);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (groupByBox) {
        const QString english = QStringLiteral("Drag a column header here to group by that column");
        auto *box = new QLabel(gridText(english), place);
        box->setProperty(kGridTextProperty, english);
        box->setObjectName(QLatin1String(name) + QStringLiteral("GroupByBox"));
        box->setFrameShape(QFrame::StyledPanel);
        box->setContentsMargins(6, 4, 6, 4);
        layout->addWidget(box);
    }
    grid->setParent(place);
    layout->addWidget(grid, 1);
    return place;
}

void retranslateGridTexts(QWidget *root)
{
    for (QLabel *text : root->findChildren<QLabel *>()) {
        const QVariant english = text->property(kGridTextProperty);
        if (english.isValid())
            text->setText(gridText(english.toString()));
    }
}

} // namespace workspace
