#include "registrytab.h"

#include "workspace/common/bidgrids.h"
#include "workspace/common/excelsave.h"
#include "workspace/common/formparts.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/common/messages.h"
#include "workspace/newbid/newbid.h"
#include "workspace/ownbids/form2.h"

#include "bids/sessionstage.h"

#include "grid/bidgrid.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/common/specifcommands.h"

#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeView>
#include <QVBoxLayout>

namespace workspace {

using Column = grid::GridColumn;

namespace {

// The bids of the session in one direction; the sale registry shows where the goods are.
QList<Column> registryColumns(bool sale)
{
    QList<Column> columns = {
        Column("NAME_GOOD", "Наименование товара"),
        Column("STANDART", "Стандарт"),
        Column("SIZE_GOOD", "Типоразмер"),
        Column("MARKA", "Марка"),
        Column("LOT_VALUE", "Количество/объем").format(QStringLiteral(",0.####")),
        Column("NAME_SH", "Ед.изм."),
        Column("START_PRICE", "Цена без НДС").format(QStringLiteral(",0.00")),
        Column("PRCENDS", "Цена с НДС").unavailable(),
        Column("STNONDS", "Сумма НДС"),
        Column("STNDS", "Стоимость с учетом НДС").format(QStringLiteral(",0.00")),
        Column("NDS", "Ставка НДС"),
        Column("NAME_ENG", "Валюта"),
        Column("USL_OPL", "Условия оплаты"),
        Column("DELIVERY_CONDITION", "Условия поставки"),
        Column("DELIVERY_PERIOD", "Срок поставки"),
        Column("OKSMT_MADE", "Страна происхождения"),
        Column("FIRM_MADE", "Предприятие, изготовитель"),
        Column("ADD_INFORMATION", "Дополнительная информация"),
        Column("specif1", "Наличие спецификации"),
        Column("name_finance", "Источник финансирования"),
        Column("R_CODE", "ОКРБ 007-2012").hint(QStringLiteral("OKRB_VALUE")),
    };
    if (sale)
        columns.insert(15, Column("LOCATION", "Местонахождение"));
    return columns;
}

} // namespace

RegistryTab::RegistryTab(tradingservice::TDModuleInitF &dm, const SessionContext &session, int registry,
                         QWidget *parent)
    : QWidget(parent), m_dm(dm), m_session(session), m_sale(registry == 2)
{
    const bool sale = m_sale;
    setObjectName(sale ? QStringLiteral("cxTabSheetReestr2") : QStringLiteral("cxTabSheetReestr1"));
    auto *layout = new QVBoxLayout(this);

    subGroup = sale ? lookup(this, "cxLCBSubgroupReestr2", m_dm.ClientDataSetSubgroupReestr2, "ID_SUBGROUP",
                             {QStringLiteral("NAME_SUBGROUP")})
                    : lookup(this, "cxLCBSubgroupReestr1", m_dm.ClientDataSetSubgroupReestr1, "ID_SUBGROUP",
                             {QStringLiteral("NAME_SUBGROUP")});
    good = sale ? lookup(this, "cxLCBGoodReestr2", m_dm.ClientDataSetGoodReestr2, "ID_NM_GOOD",
                         {QStringLiteral("name_good")})
                : lookup(this, "cxLCBGoodReestr1", m_dm.ClientDataSetGoodReestr1, "ID_NM_GOOD",
                         {QStringLiteral("name_good")});
    showButton =
        sale ? button(this, "cxBtnSelectReestr2", QStringLiteral("Показать заявки на продажу"), false)
             : button(this, "cxBtnSelectReestr1", QStringLiteral("Показать заявки на покупку"), false);
    counterButton = button(this, sale ? "cxBtnCounterGood1" : "cxBtnCounterGood2",
                           QStringLiteral("Подать встречную"), false);
    saveButton = button(this, sale ? "cxBtnSaveReestr2Excel" : "cxBtnSaveReestr1",
                        QStringLiteral("Сохранить в EXCEL"), false);
    infoButton = button(this, sale ? "cxBtnInfoReestr2" : "cxBtnInfoReestr1",
                        QStringLiteral("Подробнее о заявке"), false);

    auto *top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("Наименование товарной подгруппы"), this), 0, 0);
    top->addWidget(new QLabel(QStringLiteral("Наименование товара"), this), 0, 1);
    top->addWidget(subGroup, 1, 0);
    top->addWidget(good, 1, 1);
    top->addWidget(showButton, 1, 2);
    top->addWidget(counterButton, 1, 3);
    top->addWidget(infoButton, 1, 4);
    top->addWidget(saveButton, 1, 5);
    top->setColumnStretch(6, 1);

    grid = new grid::BidGrid(sale ? m_dm.ClientDataSetIdNaprav2 : m_dm.ClientDataSetNaprav1, this);
    grid->setObjectName(sale ? QStringLiteral("cxGrid2DBTableView1") : QStringLiteral("cxGridDBTableView1"));
    grid->setColumns(registryColumns(sale));
    menu = new QMenu(this);
    menu->setObjectName(sale ? QStringLiteral("PopupMenu4") : QStringLiteral("PopupMenu3"));
    menuItem(menu, sale ? "ViewSpecifReestr2" : "ViewSpecifReestr1",
             QStringLiteral("Просмотреть спецификацию"));
    attachMenu(grid->view(), menu);
    connect(saveButton, &QPushButton::clicked, this, [this] { saveGridToExcel(this, *grid); });

    layout->addLayout(top);
    layout->addWidget(gridPlace(this, sale ? "cxGrid2" : "cxGrid3", grid), 1);

    connectFilters();
    viewSpecif = menu->actions().constFirst();
    connectRegistrySpecification(this, m_dm, menu, viewSpecif, grid->dataSet());
    connect(showButton, &QPushButton::clicked, this, &RegistryTab::showClick);
    connect(infoButton, &QPushButton::clicked, this, &RegistryTab::infoClick);
    connect(counterButton, &QPushButton::clicked, this, &RegistryTab::counterClick);
    if (!sale) {
        // A click on a purchase bid tells at once whether a counter-bid can answer it.
        connect(grid->view(), &QAbstractItemView::clicked, this, [this](const QModelIndex &index) {
            const int row = grid->model()->dataSetRow(index);
            if (row >= 0)
                counterButton->setEnabled(
                    answerableSize(grid->dataSet()->asInt(row, QStringLiteral("code_size"))));
        });
    }
}

bool RegistryTab::answerableSize(qint64 codeSize)
{
    return codeSize == 3002 || codeSize == 63509;
}

void RegistryTab::connectFilters()
{
    connect(subGroup, &LookupComboBox::picked, this, [this] {
        if (!subGroup->hasText())
            return;
        good->clearValue();
        showButton->setEnabled(true);
    });
    connect(subGroup, &LookupComboBox::leftWithText, this, [this] {
        if (!subGroup->hasText())
            return;
        good->setValue(0);
        showButton->setEnabled(true);
        guarded(this, [this] {
            m_dm.wsIdSubGroup = subGroup->valueText();
            reopen(m_sale ? m_dm.ClientDataSetGoodReestr2 : m_dm.ClientDataSetGoodReestr1);
        });
    });
    connect(subGroup, &LookupComboBox::valueChanged, this, [this] {
        if (!subGroup->hasText())
            showButton->setEnabled(false);
    });
}

void RegistryTab::showClick()
{
    if (!subGroup->hasText())
        return;
    const bool shown = guarded(this, [this] {
        tradingservice::ClientDataSet *bids = grid->dataSet();
        m_dm.id_session = shownNumber(m_session.session);
        m_dm.code_group = subGroup->valueText();
        m_dm.wsIdgood = good->hasText() ? good->valueText() : QStringLiteral("0");
        grid->beginUpdate();
        const auto repaint = qScopeGuard([this] { grid->endUpdate(); });
        reopen(bids);
        const int stage = SessionStage(m_dm, m_session.session.value_or(0));
        const bool rows = !bids->isEmpty();
        if (m_sale)
            counterButton->setEnabled(rows && (stage == 1 || stage == 2 || stage == 6));
        else
            counterButton->setEnabled(rows && answerableSize(bids->asInt(QStringLiteral("code_size"))) &&
                                      (stage == 1 || stage == 3 || stage == 5));
        infoButton->setEnabled(rows);
        saveButton->setEnabled(rows);
    });
    // A list that failed to come is closed: nothing can be done with its rows.
    if (!shown && (!grid->dataSet()->active() || grid->dataSet()->isEmpty())) {
        for (QPushButton *b : {counterButton, infoButton, saveButton})
            b->setEnabled(false);
    }
}

void RegistryTab::counterClick()
{
    const tradingservice::ClientDataSet *bids = grid->dataSet();
    if (!NewBid || !bids->active() || bids->isEmpty())
        return;
    bool filled = false;
    // A counter-bid that fails on the way has copied no unit: the next subgroup choice of the form
    // takes the subgroup's base unit again.
    if (!guarded(this, [&] { filled = NewBid->counterBid(*bids, m_sale); }))
        NewBid->Idadd = 0;
    if (filled)
        emit counterBidFilled();
}

void RegistryTab::infoClick()
{
    const tradingservice::ClientDataSet *bids = grid->dataSet();
    if (!bids->active() || bids->isEmpty())
        return;
    TForm2 details(window());
    details.fillFromRegistryBid(*bids);
    details.exec();
}

} // namespace workspace
