/*
 * Shows one bid as a read-only two-column sheet, with captions in the vertical header and values
 * in the single column. The caption text is the key to everything: rowCaptions fixes the rows and
 * their order, and the setters and getters find a row by searching that list. The two fill methods
 * read the dataset's current row and write through the same setters, so the constructor has to
 * create all the cells first. They differ in field names, in how the direction is stored and in
 * which rows are shown.
 */
#include "form2.h"

#include "grid/numberformat.h"
#include "tradingservice/clientdataset.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>

namespace workspace {

namespace {

// These must match entries of rowCaptions letter for letter, because setRowVisible ignores a
// caption it does not find and the row would stay visible. They are UTF-8 and need fromUtf8 at the
// point of use.
const char *const kHiddenRows[] = {"Коэффициент приведение в тонны ед. из. товара",
                                   "Товар производителя или сбытовой организации"};

// A field's stored text; a field the list does not carry reads as empty.
QString textOf(const tradingservice::ClientDataSet &bids, const QString &field)
{
    return bids.fieldIndex(field) < 0 || bids.isEmpty() ? QString() : bids.asString(field);
}

// A money field written with two decimals; an empty or unreadable value stays as stored.
QString money(const tradingservice::ClientDataSet &bids, const QString &field)
{
    if (bids.fieldIndex(field) < 0 || bids.isEmpty())
        return {};
    const QVariant value = bids.value(field);
    bool ok = false;
    const double number = value.toDouble(&ok);
    // Null is tested as well as the conversion, so that a missing amount is not printed as a zero
    // sum.
    if (value.isNull() || !ok)
        return bids.asString(field);
    return grid::formatNumber(number, u",0.00");
}

} // namespace

// The position in this list is the table row. Captions can be reordered or inserted here without
// touching other code, but a renamed one must also be changed in the fill methods and in
// kHiddenRows, where a stale name is silently skipped.
QStringList TForm2::rowCaptions()
{
    return {QStringLiteral("Наименование товара"),
            QStringLiteral("Стандарт"),
            QStringLiteral("Марка"),
            QStringLiteral("Типоразмер"),
            QStringLiteral("Страна происхождения товара"),
            QStringLiteral("Завод-изготовитель"),
            QStringLiteral("Код ТНВЭД"),
            QStringLiteral("Количество/объем"),
            QStringLiteral("Единицы измерения товара"),
            QStringLiteral("Цена без НДС"),
            QStringLiteral("Стоимость с учетом НДС"),
            QStringLiteral("Сумма НДС"),
            QStringLiteral("Ставка НДС"),
            QStringLiteral("Валюта"),
            QStringLiteral("Местонахождение товара"),
            QStringLiteral("Условия оплаты"),
            QStringLiteral("Срок поставки"),
            QStringLiteral("Условия поставки"),
            QStringLiteral("Дополнительные условия поставки"),
            QStringLiteral("Направление заявки (покупка/продажа)"),
            QStringLiteral("Дополнительная информация о товаре"),
            QStringLiteral("Коэффициент приведение в тонны ед. из. товара"),
            QStringLiteral("Товар производителя или сбытовой организации"),
            QStringLiteral("Номер склада"),
            QStringLiteral("Структурное подразделение"),
            QStringLiteral("ОКРБ 007-2012"),
            QStringLiteral("Источник финансирования")};
}

TForm2::TForm2(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Заявка"));
    resize(760, 640);

    const QStringList captions = rowCaptions();
    cxVerticalGrid1 = new QTableWidget(int(captions.size()), 1, this);
    cxVerticalGrid1->setObjectName(QStringLiteral("cxVerticalGrid1"));
    cxVerticalGrid1->setVerticalHeaderLabels(captions);
    cxVerticalGrid1->horizontalHeader()->hide();
    cxVerticalGrid1->horizontalHeader()->setStretchLastSection(true);
    cxVerticalGrid1->verticalHeader()->setFixedWidth(311);
    cxVerticalGrid1->verticalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Together with word wrap this lets a row grow to the height of a long value, such as the
    // additional information, instead of cutting it off.
    cxVerticalGrid1->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    cxVerticalGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cxVerticalGrid1->setWordWrap(true);
    // Each row gets its item now, since setRowText, rowText and rowHint use item() without a null
    // check. The table owns the items.
    for (int row = 0; row < captions.size(); ++row)
        cxVerticalGrid1->setItem(row, 0, new QTableWidgetItem);
    for (const char *hidden : kHiddenRows)
        setRowVisible(QString::fromUtf8(hidden), false);

    OKButton = new QPushButton(QStringLiteral("OK"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(OKButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(cxVerticalGrid1, 1);
    layout->addLayout(buttons);
    // Centres the window within the screen area left free by panels. For an area of 1920 by 1040
    // at the origin, the centre (959, 519) less the dialog's own (379, 319) puts the corner at
    // (580, 200). Without a screen the position is left to the window system.
    if (QScreen *where = screen())
        move(where->availableGeometry().center() - rect().center());
}

// Gives -1 for an unknown caption, which each caller checks before touching the table. The
// comparison is exact, including case.
int TForm2::rowOf(const QString &caption) const
{
    return int(rowCaptions().indexOf(caption));
}

// The hint is written on each call, so the default empty one clears a tooltip left by an earlier
// bid.
void TForm2::setRowText(const QString &caption, const QString &text, const QString &hint)
{
    const int row = rowOf(caption);
    if (row < 0)
        return;
    QTableWidgetItem *item = cxVerticalGrid1->item(row, 0);
    item->setText(text);
    item->setToolTip(hint);
}

void TForm2::setRowVisible(const QString &caption, bool visible)
{
    const int row = rowOf(caption);
    if (row >= 0)
        cxVerticalGrid1->setRowHidden(row, !visible);
}

// An empty result can mean an empty cell or an unknown caption.
QString TForm2::rowText(const QString &caption) const
{
    const int row = rowOf(caption);
    return row < 0 ? QString() : cxVerticalGrid1->item(row, 0)->text();
}

QString TForm2::rowHint(const QString &caption) const
{
    const int row = rowOf(caption);
    return row < 0 ? QString() : cxVerticalGrid1->item(row, 0)->toolTip();
}

// Reports the row's own hidden flag, so the answer does not depend on the dialog being open.
bool TForm2::isRowVisible(const QString &caption) const
{
    const int row = rowOf(caption);
    return row >= 0 && !cxVerticalGrid1->isRowHidden(row);
}

// Each value replaces the one before, and a field missing from the list clears its row, so nothing
// of a previously shown bid remains in the rows set here. The direction arrives as a word:
// "продажа" is kept, and any other value, an empty one included, is shown as "покупка". The
// withdrawn flag blanks two rows without reading their fields.
void TForm2::fillFromOwnBid(const tradingservice::ClientDataSet &bids, bool withdrawn, bool warehouseSession)
{
    const auto text = [&bids](const char *field) { return textOf(bids, QLatin1String(field)); };
    const auto set = [this](const char *caption, const QString &value) {
        setRowText(QString::fromUtf8(caption), value);
    };
    set("Наименование товара", text("name_good"));
    set("Стандарт", text("standart"));
    set("Марка", text("marka"));
    set("Типоразмер", text("size_good"));
    set("Страна происхождения товара", text("oksmt_made"));
    set("Завод-изготовитель", text("firm_made"));
    set("Код ТНВЭД", text("code_tnved"));
    set("Количество/объем", text("lot_value"));
    set("Единицы измерения товара", text("name_sh"));
    set("Цена без НДС", money(bids, QStringLiteral("start_price")));
    set("Стоимость с учетом НДС", withdrawn ? QString() : money(bids, QStringLiteral("stnds")));
    set("Сумма НДС", text("stNoNds"));
    set("Ставка НДС", text("act"));
    set("Валюта", text("name_eng"));
    set("Местонахождение товара", text("location"));
    set("Условия оплаты", text("usl_opl"));
    set("Срок поставки", text("delivery_period"));
    set("Условия поставки", text("delivery_condition"));
    set("Дополнительные условия поставки", text("add_usl_post"));
    set("Направление заявки (покупка/продажа)", text("id_naprav") == QStringLiteral("продажа")
                                                    ? QStringLiteral("продажа")
                                                    : QStringLiteral("покупка"));
    set("Дополнительная информация о товаре", text("add_information"));
    set("Номер склада", text("WAREHOUSE_NUM_REAL"));
    // Set on each fill, for true as well as false, so the row follows the session of the bid now
    // shown.
    setRowVisible(QStringLiteral("Номер склада"), warehouseSession);
    set("Структурное подразделение", withdrawn ? QString() : text("name_short"));
    // The cell holds the classifier's code, and its longer description goes into the tooltip.
    setRowText(QStringLiteral("ОКРБ 007-2012"), text("R_CODE"), text("OKRB_VALUE"));
    set("Источник финансирования", text("name_finance"));
}

// Here the direction arrives as a number: "2" is shown as "продажа" and anything else, an empty
// value included, as "покупка". The cost with VAT is always taken from the list, as there is no
// withdrawn case.
void TForm2::fillFromRegistryBid(const tradingservice::ClientDataSet &bids)
{
    const auto text = [&bids](const char *field) { return textOf(bids, QLatin1String(field)); };
    const auto set = [this](const char *caption, const QString &value) {
        setRowText(QString::fromUtf8(caption), value);
    };
    // These two rows are hidden and their text is not written, so rowText still returns whatever
    // they held before.
    setRowVisible(QStringLiteral("Структурное подразделение"), false);
    setRowVisible(QStringLiteral("Номер склада"), false);
    set("Наименование товара", text("name_good"));
    set("Стандарт", text("standart"));
    set("Марка", text("marka"));
    set("Типоразмер", text("size_good"));
    set("Страна происхождения товара", text("oksmt_made"));
    set("Завод-изготовитель", text("firm_made"));
    set("Код ТНВЭД", text("code_tnved"));
    set("Количество/объем", text("lot_value"));
    set("Единицы измерения товара", text("name_sh"));
    set("Цена без НДС", money(bids, QStringLiteral("start_price")));
    set("Сумма НДС", text("STNONDS"));
    set("Ставка НДС", text("act"));
    set("Валюта", text("name_eng"));
    set("Местонахождение товара", text("location"));
    set("Условия оплаты", text("usl_opl"));
    set("Срок поставки", text("delivery_period"));
    set("Условия поставки", text("delivery_condition"));
    // Goes through setRowText directly because the local helper passes no hint, and this row needs
    // its description as a tooltip.
    setRowText(QStringLiteral("ОКРБ 007-2012"), text("R_CODE"), text("OKRB_VALUE"));
    set("Источник финансирования", text("name_finance"));
    set("Стоимость с учетом НДС", money(bids, QStringLiteral("stnds")));
    set("Дополнительные условия поставки", text("add_usl_post"));
    // The registries give the direction as its number.
    set("Направление заявки (покупка/продажа)",
        text("id_naprav") == QStringLiteral("2") ? QStringLiteral("продажа") : QStringLiteral("покупка"));
    set("Дополнительная информация о товаре", text("add_information"));
    set("Коэффициент приведение в тонны ед. из. товара", text("stat_koef_edizm"));
}

} // namespace workspace
