#include "createoffert.h"

#include "messages.h"

#include "platform/appinfo.h"
#include "tradingservice/datasetmodel.h"
#include "tradingservice/dmoduleinit.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#ifndef VASKREL_FILE_VERSION
#define VASKREL_FILE_VERSION ""
#endif

namespace workspace {

using tradingservice::DataSetModel;

QString GetVersionStr()
{
    return QStringLiteral(VASKREL_FILE_VERSION);
}

QString GetUserAppDir()
{
    return platform::userDataDir();
}

namespace {

QLabel *hiddenLabel(QWidget *parent, const char *name)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->hide();
    return label;
}

QWidget *placeholderTab(const char *name)
{
    auto *tab = new QWidget;
    tab->setObjectName(QLatin1String(name));
    return tab;
}

// The columns of the own-bid grids with their captions, in order.
const QList<std::pair<const char *, const char *>> &ownBidColumns()
{
    static const QList<std::pair<const char *, const char *>> columns = {
        {"is_active", ""},
        {"d_on", "Дата подачи заявки"},
        {"NAME_GOOD", "Наименование товара"},
        {"STANDART", "Стандарт"},
        {"MARKA", "Марка"},
        {"SIZE_GOOD", "Типоразмер"},
        {"LOT_VALUE", "Количество/объем"},
        {"name_sh", "Ед.изм."},
        {"START_PRICE", "Цена без НДС"},
        {"STNONDS", "Сумма НДС"},
        {"STNDS", "Стоимость с учетом НДС"},
        {"ACT", "Ставка НДС"},
        {"NAME_ENG", "Валюта"},
        {"DELIVERY_PERIOD", "Срок поставки"},
        {"DELIVERY_CONDITION", "Условия поставки"},
        {"USL_OPL", "Условия оплаты"},
        {"ID_NAPRAV", "Направление"},
        {"name_firm", "Наименование клиента"},
        {"location", "Местонахождение"},
    };
    return columns;
}

// The tick of a bid row lives in its is_active field; the value of a ticked row differs
// between the own-bid list (0) and the withdrawn list (1).
QTableView *bidGrid(QWidget *parent, const char *name, DataSetModel *model, int tickedValue)
{
    model->setCheckField(QStringLiteral("is_active"), tickedValue, 1 - tickedValue);
    QStringList fields;
    for (const auto &[field, caption] : ownBidColumns()) {
        fields << QLatin1String(field);
        model->setCaption(QLatin1String(field), QString::fromUtf8(caption));
    }
    model->setColumns(fields);
    auto *grid = new QTableView(parent);
    grid->setObjectName(QLatin1String(name));
    grid->setModel(model);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->hide();
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    model->followSelection(grid->selectionModel());
    return grid;
}

} // namespace

TCreateOffertF::TCreateOffertF(tradingservice::TDModuleInitF &dm, QWidget *parent)
    : QMainWindow(parent), m_dm(dm)
{
    setObjectName(QStringLiteral("TCreateOffertF"));
    setWindowTitle(QStringLiteral("ЗАЯВКИ НА ТОРГИ ПО СЕКЦИИ МЕТАЛЛОПРОДУКЦИИ"));
    resize(1231, 749);
    buildFrame();
}

TCreateOffertF::~TCreateOffertF() = default;

void TCreateOffertF::setIdentity(int firmId, int traderId)
{
    m_firmId = firmId;
    m_traderId = traderId;
}

void TCreateOffertF::buildFrame()
{
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);

    // Session banner.
    auto *banner = new QWidget(central);
    banner->setObjectName(QStringLiteral("RzPanelSession"));
    auto *bannerLayout = new QHBoxLayout(banner);
    LblIdSession = new QLabel(banner);
    LblIdSession->setObjectName(QStringLiteral("LblIdSession"));
    LblDateSession = new QLabel(banner);
    LblDateSession->setObjectName(QStringLiteral("LblDateSession"));
    for (QLabel *value : {LblIdSession, LblDateSession}) {
        QFont font = value->font();
        font.setBold(true);
        value->setFont(font);
    }
    cxBtnSelectRetturnSession = new QPushButton(QStringLiteral("Вернуться к выбору сессии"), banner);
    cxBtnSelectRetturnSession->setObjectName(QStringLiteral("cxBtnSelectRetturnSession"));
    bannerLayout->addWidget(new QLabel(QStringLiteral("Заявки подаются на торговую сессию номер "), banner));
    bannerLayout->addWidget(LblIdSession);
    bannerLayout->addWidget(new QLabel(QStringLiteral("которая состоится "), banner));
    bannerLayout->addWidget(LblDateSession);
    bannerLayout->addStretch();
    bannerLayout->addWidget(cxBtnSelectRetturnSession);
    lblSessionType = hiddenLabel(banner, "lblSessionType");
    Label116 = hiddenLabel(banner, "Label116");
    MylblSessionType = hiddenLabel(banner, "MylblSessionType");
    connect(cxBtnSelectRetturnSession, &QPushButton::clicked, this,
            &TCreateOffertF::returnToSessionChoiceRequested);

    cxPageControl1 = new QTabWidget(central);
    cxPageControl1->setObjectName(QStringLiteral("cxPageControl1"));
    cxPageControl1->addTab(placeholderTab("cxTabSheetNewGood"), QStringLiteral("Новая"));
    cxPageControl1->addTab(placeholderTab("cxTabSheetGoodsOff"), QStringLiteral("Архив"));
    cxPageControl1->addTab(placeholderTab("cxTabSheetReestr2"), QStringLiteral("Заявки на продажу"));
    cxPageControl1->addTab(placeholderTab("cxTabSheetReestr1"), QStringLiteral("Заявки на покупку"));
    cxPageControl1->addTab(buildOwnBidsTab(), QStringLiteral("Мои заявки"));

    layout->addWidget(banner);
    layout->addWidget(cxPageControl1, 1);
    setCentralWidget(central);
}

QWidget *TCreateOffertF::buildOwnBidsTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("cxTabSheetAllGoods"));
    auto *layout = new QVBoxLayout(tab);

    cxBtnSelectGoodTobe = new QPushButton(QStringLiteral("Показать (обновить) мои заявки"), tab);
    cxBtnSelectGoodTobe->setObjectName(QStringLiteral("cxBtnSelectGoodTobe"));
    connect(cxBtnSelectGoodTobe, &QPushButton::clicked, this, &TCreateOffertF::showOwnBids);
    auto *top = new QHBoxLayout;
    top->addWidget(cxBtnSelectGoodTobe);
    top->addStretch();
    layout->addLayout(top);

    cxPageControl2 = new QTabWidget(tab);
    cxPageControl2->setObjectName(QStringLiteral("cxPageControl2"));
    m_ownBidsModel = new DataSetModel(m_dm.ClientDataSetOLDZAJAV, this);
    m_withdrawnModel = new DataSetModel(m_dm.ClientDataSetMIZajav_doff, this);
    cxPageControl2->addTab(bidGrid(tab, "cxGridDBTableView4", m_ownBidsModel, 0),
                           QStringLiteral("Мои заявки"));
    cxPageControl2->addTab(bidGrid(tab, "cxGridDBTableView5", m_withdrawnModel, 1),
                           QStringLiteral("Снятые заявки"));
    layout->addWidget(cxPageControl2, 1);
    return tab;
}

void TCreateOffertF::LoadingData()
{
    auto *session = m_dm.ClientDataSetSesTobe;
    if (!session->active() || session->isEmpty())
        return;
    const QString idSession = session->asString(QStringLiteral("ID_SESSION"));
    const QString dateReg =
        session->displayText(session->currentRow(), session->fieldByName(QStringLiteral("DATE_REG")));
    const QString sessionType = session->asString(QStringLiteral("ID_SESSION_TYPE"));

    m_dm.id_firm = QString::number(m_firmId);
    m_dm.id_trader = QString::number(m_traderId);
    m_dm.id_session = idSession;
    m_dm.DATE_SES = dateReg;
    m_dm.id_session_type = sessionType;

    LblIdSession->setText(idSession);
    LblDateSession->setText(dateReg);
    lblSessionType->setText(sessionType);
    Label116->setText(session->asString(QStringLiteral("ID_TYPE_MARKET")));
    MylblSessionType->setText(sessionType);
    IdSessionCur = idSession.toInt();
    IdSessionCurDoof = IdSessionCur;
}

void TCreateOffertF::showOwnBids()
{
    guarded(this, [this] {
        m_dm.wsIdgood = QStringLiteral("0");
        m_dm.wsIdSubGroup = QStringLiteral("0");
        m_dm.id_session = QString::number(IdSessionCur);
        m_dm.date1 = LblDateSession->text();
        m_dm.ClientDataSetOLDZAJAV->close();
        m_dm.ClientDataSetOLDZAJAV->open();
        m_dm.id_session = QString::number(IdSessionCurDoof);
        m_dm.ClientDataSetMIZajav_doff->close();
        m_dm.ClientDataSetMIZajav_doff->open();
    });
}

} // namespace workspace
