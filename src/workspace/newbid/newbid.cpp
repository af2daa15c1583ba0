#include "newbid.h"

#include "bids/money.h"
#include "bids/sessionstage.h"
#include "goodcascade.h"
#include "newbid_filingui.h"
#include "newbid_numbers.h"
#include "placecontrols.h"
#include "tradingservice/dmoduleinit.h"
#include "warningicons.h"
#include "workspace/coke/form4.h"
#include "workspace/common/formparts.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/common/messages.h"
#include "workspace/editors/deliveryperiodedit.h"
#include "workspace/editors/paymenttermsedit.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>

namespace workspace {

using tradingservice::ClientDataSet;

namespace {

const QString kCokeMarkaCaption = QStringLiteral("Калорийность минимальная, kДж/кг");
const QString kCokeSizeCaption = QStringLiteral("Фракция");
const QString kMarkaCaption = QStringLiteral("Марка");
const QString kSizeCaption = QStringLiteral("Типоразмер");
const QString kNoDirectionMessage = QStringLiteral("Не выбрано направление заявки");

constexpr int kPlaceCondition = 85;
constexpr int kFixedLocation = 3;
constexpr int kWareHouseSessionType = 5;

bool isCokeGroup(int group)
{
    return group == 3 || group == 4 || group == 10;
}

// A panel whose controls are laid out in the grid of its window rather than inside it, so
// that they line up with the window's other rows: it takes no room itself, and showing or
// hiding it shows or hides them.
class RowPanel : public QWidget {
public:
    RowPanel(QList<QWidget *> members, QWidget *parent) : QWidget(parent), m_members(std::move(members))
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {0, 0}; }
    void setVisible(bool visible) override
    {
        QWidget::setVisible(visible);
        for (QWidget *member : std::as_const(m_members))
            member->setVisible(visible);
    }

private:
    QList<QWidget *> m_members;
};

// Busy cursor around each trading-service call of filing, none around its questions.
class BusyFilingService : public IBidFilingService {
public:
    explicit BusyFilingService(const tradingservice::ILOADER_OFFERTS &service) : m_calls(service) {}
    QString GetMaxPrice(const QStringList &send) override
    {
        BusyCursor busy;
        return m_calls.GetMaxPrice(send);
    }
    QString Zajav(const QStringList &send) override
    {
        BusyCursor busy;
        return m_calls.Zajav(send);
    }

private:
    TradingFilingService m_calls;
};

} // namespace

NewBidTab::NewBidTab(tradingservice::TDModuleInitF &dm, const SessionContext &session, QWidget *parent)
    : QWidget(parent), m_dm(dm), m_session(session)
{
    setObjectName(QStringLiteral("NewBidTab"));
    buildForm();
    m_terms =
        std::make_unique<TermsFieldBinding>(PrepayPercentNew, PrepayDaysNew, RemainDaysNew, DeliveryDaysNew,
                                            DeliveryDayFromNew, cxBEUslOpl, cxBEDeliveryPeriod);
    connectEvents();
}

NewBidTab::~NewBidTab() = default;

void NewBidTab::buildForm()
{
    auto *grid = new QGridLayout(this);
    grid->setHorizontalSpacing(6);
    grid->setVerticalSpacing(4);

    const auto label = [this](const char *name, const QString &caption) {
        return workspace::label(this, name, caption);
    };
    const auto lookup = [this](const char *name, ClientDataSet *list, const char *key,
                               std::initializer_list<const char *> shown) {
        return formLookup(this, name, list, key, shown);
    };
    const auto edit = [this](const char *name, int maxLength = 0) { return lineEdit(this, name, maxLength); };
    const auto ellipsis = [this](const char *name) { return ellipsisButton(this, name); };
    // Two columns of rows: label, control, and a third cell for an icon or a button.
    int row[2] = {0, 0};
    const auto put = [&](int side, QWidget *caption, QWidget *control, QWidget *extra = nullptr) {
        const int c = side * 3;
        if (caption)
            grid->addWidget(caption, row[side], c);
        grid->addWidget(control, row[side], c + 1);
        if (extra)
            grid->addWidget(extra, row[side], c + 2);
        ++row[side];
    };

    auto &dm = m_dm;

    // Left: the good.
    lblSubGroup = label("lblSubGroup", QStringLiteral("Наименование подгруппы"));
    cxLCBxSubGroup = lookup("cxLCBxSubGroup", dm.ClientDataSetSubGroups, "ID_SUBGROUP", {"NAME_SUBGROUP"});
    put(0, lblSubGroup, cxLCBxSubGroup);
    cxLCBNameGood = lookup("cxLCBNameGood", dm.ClientDataSetNmGood, "ID_NM_GOOD", {"NAME_GOOD"});
    put(0, label("lblNameGood", QStringLiteral("Наименование товара")), cxLCBNameGood);
    lblSizeGood = label("lblSizeGood", kSizeCaption);
    cxLCBSizeGood = lookup("cxLCBSizeGood", dm.ClientDataSetSizeGood, "ID_GEN_SIZE", {"NAME_GEN_SIZE"});
    ImgSize = warningIcon(WarningIcon::ImgSize, this);
    put(0, lblSizeGood, cxLCBSizeGood, ImgSize);
    lblMarka = label("lblMarka", kMarkaCaption);
    cxLCBMarka = lookup("cxLCBMarka", dm.ClientDataSetMarka, "ID_MARKA", {"NAME_MARKA"});
    ImgMarka = warningIcon(WarningIcon::ImgMarka, this);
    put(0, lblMarka, cxLCBMarka, ImgMarka);
    cxLCBStandart = lookup("cxLCBStandart", dm.ClientDataSet_Stan, "ID_STANDART", {"NAME_STANDART"});
    ImgStandart = warningIcon(WarningIcon::ImgStandart, this);
    put(0, label("lblStandart", QStringLiteral("Стандарты (ГОСТ, ТУ)")), cxLCBStandart, ImgStandart);
    cxLCBCodeTnVed = lookup("cxLCBCodeTnVed", dm.ClientDataSet_tnved, "ID_TNVED", {"NAME_TNVED"});
    put(0, label("lblCodeTnVed", QStringLiteral("Код ТНВЭД")), cxLCBCodeTnVed);
    cxLCBOKRB = lookup("cxLCBOKRB", dm.ClientDataSetOKRB, "ID_OKRB", {"R_CODE", "OKRB_VALUE"});
    cxLCBOKRB->setEnabled(false);
    put(0, label("lblOKRB", QStringLiteral("ОКРБ 007-2012")), cxLCBOKRB);
    cxLCBCountry = lookup("cxLCBCountry", dm.ClientDataSetCountries, "ID_COUNTRY", {"NAME_SH"});
    ImgCountry = warningIcon(WarningIcon::ImgCountry, this);
    put(0, label("lblCountry", QStringLiteral("Страна происхождения")), cxLCBCountry, ImgCountry);
    cxLCBFirmMade = lookup("cxLCBFirmMade", dm.ClientDataSetMade, "ID_FIRM_MADE", {"NAME_FIRM_MADE"});
    put(0, label("lblFirmMade", QStringLiteral("Предприятие-изготовитель")), cxLCBFirmMade);

    // The location panel's label and lookup sit in the form's grid, in line with the rows
    // around them; the panel shows and hides them.
    auto *lblLocation = label("lblLocation", QStringLiteral("Местонахождение"));
    cxLCBLocation = lookup("cxLCBLocation", dm.ClientDataSetLocation, "ID_GOOD_LOCATION", {"GOOD_LOCATION"});
    Panel35 = new RowPanel({lblLocation, cxLCBLocation}, this);
    Panel35->setObjectName(QStringLiteral("Panel35"));
    put(0, lblLocation, cxLCBLocation, Panel35);
    Panel35->hide();

    cxCurEdLotValue = edit("cxCurEdLotValue");
    makeNumberField(cxCurEdLotValue, 15, 4);
    put(0, label("lblLotValue", QStringLiteral("Количество/объем")), cxCurEdLotValue);
    cxLCBEdIzm = lookup("cxLCBEdIzm", dm.ClientDataSetEdIzm, "CODE", {"NAME_SH"});
    cxLCBEdIzm->setEnabled(false);
    put(0, label("lblEdIzm", QStringLiteral("Единица измерения")), cxLCBEdIzm);
    lblCefEdIzm = label("lblCefEdIzm", QStringLiteral("Коэффициент приведения в тонны ед. изм. товара"));
    lblCefEdIzm->setWordWrap(true);
    cxCurEdCefEdIzm = edit("cxCurEdCefEdIzm");
    makeNumberField(cxCurEdCefEdIzm, 6, 6);
    put(0, lblCefEdIzm, cxCurEdCefEdIzm);
    lblCefEdIzm->hide();
    cxCurEdCefEdIzm->hide();
    lblNds = label("lblNds", QStringLiteral("Ставка НДС"));
    cxCalcEdNds = edit("cxCalcEdNds");
    makeNumberField(cxCalcEdNds, 6, 2);
    cxCalcEdNds->setText(kDefaultVatRate);
    put(0, lblNds, cxCalcEdNds);

    auto *sumBox = new QWidget(this);
    {
        auto *h = new QHBoxLayout(sumBox);
        h->setContentsMargins(0, 0, 0, 0);
        RBNotNds = new QRadioButton(QStringLiteral("Без НДС"), sumBox);
        RBNotNds->setObjectName(QStringLiteral("RBNotNds"));
        RBNds = new QRadioButton(QStringLiteral("С НДС"), sumBox);
        RBNds->setObjectName(QStringLiteral("RBNds"));
        RBNds->setChecked(true);
        cxCurrencyEdit1 = new QLineEdit(sumBox);
        cxCurrencyEdit1->setObjectName(QStringLiteral("cxCurrencyEdit1"));
        cxCurrencyEdit1->setReadOnly(true);
        cxCurrencyEdit1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        h->addWidget(RBNotNds);
        h->addWidget(RBNds);
        h->addWidget(cxCurrencyEdit1, 1);
    }
    put(0, label("lblSumNds", QStringLiteral("Стоимость с учетом НДС")), sumBox);
    cxCurEdPrice = edit("cxCurEdPrice");
    makeNumberField(cxCurEdPrice, 17, -1);
    put(0, label("lblPrice", QStringLiteral("Цена без НДС")), cxCurEdPrice);
    cxLCBCodeVal = lookup("cxLCBCodeVal", dm.ClientDataSetCode_val, "CODE_VAL", {"NAME_RUS"});
    put(0, label("lblCodeVal", QStringLiteral("Валюта цены")), cxLCBCodeVal);

    // Right: direction, terms, conditions, client.
    cxETDopUslpPost = edit("cxETDopUslpPost", 50);
    put(1, label("lblDopUslPost", QStringLiteral("Дополнительные условия поставки")), cxETDopUslpPost);
    CBxNaprav1 = lookup("CBxNaprav1", dm.ClDtStIdNaprav, "ID", {"NAME_NAPRAV"});
    auto *lblNaprav = label("lblNaprav", QStringLiteral("Направление заявки (покупка/продажа)"));
    lblNaprav->setWordWrap(true);
    put(1, lblNaprav, CBxNaprav1);
    cxBEDeliveryPeriod = edit("cxBEDeliveryPeriod");
    cxBEDeliveryPeriod->setReadOnly(true);
    cxBEDeliveryPeriod->setEnabled(false);
    cxBEDeliveryPeriodButton = ellipsis("cxBEDeliveryPeriodButton");
    cxBEDeliveryPeriodButton->setEnabled(false);
    cxBEDeliveryPeriod->installEventFilter(this);
    put(1, label("lblDeliveryPeriod", QStringLiteral("Срок поставки")), cxBEDeliveryPeriod,
        cxBEDeliveryPeriodButton);
    cxBEUslOpl = edit("cxBEUslOpl");
    cxBEUslOpl->setReadOnly(true);
    cxBEUslOplButton = ellipsis("cxBEUslOplButton");
    put(1, label("lblUslOpl", QStringLiteral("Условия оплаты")), cxBEUslOpl, cxBEUslOplButton);
    cxLCBUslPost = lookup("cxLCBUslPost", dm.ClientDataSetUsl_post, "ID_USL_POST", {"NAME_USL_POST"});
    cxLCBUslPost->setEnabled(false);
    ImUslpost = warningIcon(WarningIcon::ImUslpost, this);
    put(1, label("lblUslPost", QStringLiteral("Условия поставки")), cxLCBUslPost, ImUslpost);
    cxETUslPostresult = edit("cxETUslPostresult", 200);
    cxETUslPostresult->setReadOnly(true);
    auto *lblResult = label("lblUslPostResult", QStringLiteral("Итоговая строка условий поставки"));
    lblResult->setWordWrap(true);
    put(1, lblResult, cxETUslPostresult);

    lblPlace = label("lblPlace", QStringLiteral("Населенный пункт"));
    lblPlace->setProperty("Tag", 0);
    auto *placeBox = new QWidget(this);
    {
        auto *h = new QHBoxLayout(placeBox);
        h->setContentsMargins(0, 0, 0, 0);
        cxLCBPlace = new LookupComboBox(placeBox);
        cxLCBPlace->setObjectName(QStringLiteral("cxLCBPlace"));
        cxLCBPlace->setList(dm.ClientDataSetPLACE, QStringLiteral("id_place"),
                            {QStringLiteral("name_place")});
        cxETPlace = new QLineEdit(placeBox);
        cxETPlace->setObjectName(QStringLiteral("cxETPlace"));
        h->addWidget(cxLCBPlace, 1);
        h->addWidget(cxETPlace, 1);
    }
    put(1, lblPlace, placeBox);
    hidePlace();

    lblWareHouse = label("lblWareHouse", QStringLiteral("Номер склада"));
    cxCurEdWareHouse = edit("cxCurEdWareHouse");
    makeNumberField(cxCurEdWareHouse, 10, 0, 10000, Grouping::Plain);
    put(1, lblWareHouse, cxCurEdWareHouse);
    hideWareHouse();

    lblClientAgreem = label("lblClientAgreem", QStringLiteral("Договор"));
    cxLCBClientAgreem =
        lookup("cxLCBClientAgreem", dm.ClientDataSetDog, "ID_DOCUM_INVENTORY", {"NAME_DOCUM"});
    put(1, lblClientAgreem, cxLCBClientAgreem);
    lblClientAgreem->hide();
    cxLCBClientAgreem->hide();
    lblClient = label("lblClient", QStringLiteral("Фирма-клиент"));
    cxLCBClient = lookup("cxLCBClient", dm.ClientDataSetClient, "ID_client", {"CLIENT_NAME_SHORT"});
    put(1, lblClient, cxLCBClient);
    // Shown by the firm-kind layout of the start-up for firms that trade for clients.
    lblClient->hide();
    cxLCBClient->hide();

    cxETAddInformation = edit("cxETAddInformation", AddInformationMaxLength);
    cxBtnAddInfoKoks = new QPushButton(QStringLiteral("..."), this);
    cxBtnAddInfoKoks->setObjectName(QStringLiteral("cxBtnAddInfoKoks"));
    cxBtnAddInfoKoks->setMaximumWidth(32);
    cxBtnAddInfoKoks->hide();
    put(1, label("lblAddInformation", QStringLiteral("Дополнительная информация")), cxETAddInformation,
        cxBtnAddInfoKoks);
    CBOrganization = new QComboBox(this);
    CBOrganization->setObjectName(QStringLiteral("CBOrganization"));
    CBOrganization->addItems({QStringLiteral("ДА"), QStringLiteral("НЕТ")});
    CBOrganization->setCurrentIndex(1);
    CBOrganization->setEnabled(false);
    auto *lblOrganization =
        label("lblOrganization", QStringLiteral("Товар производителя или сбытовой организации"));
    lblOrganization->setWordWrap(true);
    put(1, lblOrganization, CBOrganization);
    lblBranch = label("lblBranch", QStringLiteral("Обособленное структурное подразделение"));
    lblBranch->setWordWrap(true);
    cxLCBBranch = lookup("cxLCBBranch", dm.ClientDataSetBranch, "ID_FIRM_BRANCH", {"NAME_SHORT"});
    put(1, lblBranch, cxLCBBranch);
    lblBranch->hide();
    cxLCBBranch->hide();
    cxLCBFinance = lookup("cxLCBFinance", dm.ClientDataSetFinance, "id_finance", {"name_finance"});
    put(1, label("lblFinance", QStringLiteral("Источник финансирования")), cxLCBFinance);

    auto *buttons = new QHBoxLayout;
    cxBtnClearNewForm = new QPushButton(QStringLiteral("Очистить форму"), this);
    cxBtnClearNewForm->setObjectName(QStringLiteral("cxBtnClearNewForm"));
    cxBtnInsertNewGood = new QPushButton(QStringLiteral("Подать заявку"), this);
    cxBtnInsertNewGood->setObjectName(QStringLiteral("cxBtnInsertNewGood"));
    buttons->addStretch(1);
    buttons->addWidget(cxBtnClearNewForm);
    buttons->addWidget(cxBtnInsertNewGood);
    const int last = std::max(row[0], row[1]);
    grid->addLayout(buttons, last, 0, 1, 6);
    grid->setRowStretch(last + 1, 1);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(4, 1);
    grid->setColumnMinimumWidth(2, 20);
    grid->setColumnMinimumWidth(5, 20);
}

void NewBidTab::connectEvents()
{
    // Every handler that reaches the server runs guarded: a failure is shown and the
    // command ends with the form as far as it got.
    const auto guard = [this](void (NewBidTab::*handler)()) {
        return [this, handler] { guarded(this, [&] { (this->*handler)(); }); };
    };

    GoodCascade::Controls cascade;
    cascade.subGroup = cxLCBxSubGroup;
    cascade.good = cxLCBNameGood;
    cascade.size = cxLCBSizeGood;
    cascade.marka = cxLCBMarka;
    cascade.standart = cxLCBStandart;
    cascade.codeTnVed = cxLCBCodeTnVed;
    cascade.okrb = cxLCBOKRB;
    cascade.unit = cxLCBEdIzm;
    cascade.country = cxLCBCountry;
    cascade.firmMade = cxLCBFirmMade;
    cascade.coefficientCaption = lblCefEdIzm;
    cascade.coefficient = cxCurEdCefEdIzm;
    m_cascade = new GoodCascade(
        m_dm, cascade, [this] { return direction(); }, Idadd, this);
    for (LookupComboBox *field : {cxLCBCountry, cxLCBStandart, cxLCBSizeGood, cxLCBMarka}) {
        connect(field, &LookupComboBox::valueChanged, this, [this] { refreshWarnings(false); });
        connect(field, &LookupComboBox::rowLost, this, [this] { refreshWarnings(false); });
    }

    connect(CBxNaprav1, &LookupComboBox::valueChanged, this, &NewBidTab::directionChanged);
    connect(CBxNaprav1, &LookupComboBox::leftWithText, this, guard(&NewBidTab::directionLeft));

    // A condition or place the list no longer holds takes what was composed from it along.
    connect(cxLCBUslPost, &LookupComboBox::valueChanged, this, &NewBidTab::uslPostChanged);
    connect(cxLCBUslPost, &LookupComboBox::rowLost, this, &NewBidTab::uslPostChanged);
    connect(cxLCBPlace, &LookupComboBox::valueChanged, this, &NewBidTab::placeChanged);
    connect(cxLCBPlace, &LookupComboBox::rowLost, this, &NewBidTab::placeChanged);
    connect(cxETPlace, &QLineEdit::textChanged, this, &NewBidTab::placeChanged);
    connect(cxLCBClient, &LookupComboBox::picked, this, guard(&NewBidTab::clientPicked));
    connect(cxLCBFinance, &LookupComboBox::valueChanged, this, guard(&NewBidTab::financeChanged));
    connect(cxCurEdWareHouse, &QLineEdit::editingFinished, this, &NewBidTab::wareHouseLeft);

    connect(cxCurEdPrice, &QLineEdit::textChanged, this, &NewBidTab::SUMNDS);
    connect(cxCurEdLotValue, &QLineEdit::textChanged, this, &NewBidTab::SUMNDS);
    connect(cxLCBCodeVal, &LookupComboBox::valueChanged, this, &NewBidTab::SUMNDS);
    for (QRadioButton *rb : {RBNds, RBNotNds}) {
        connect(rb, &QRadioButton::clicked, this, [this] {
            lblNds->setVisible(RBNds->isChecked());
            cxCalcEdNds->setVisible(RBNds->isChecked());
            SUMNDS();
        });
    }
    connect(cxCalcEdNds, &QLineEdit::textChanged, this, &NewBidTab::ndsRateEdited);

    // Long wordings in read-only fields are read from their beginning.
    for (QLineEdit *field : {cxBEUslOpl, cxBEDeliveryPeriod, cxETUslPostresult})
        connect(field, &QLineEdit::textChanged, field, [field] { field->setCursorPosition(0); });

    connect(cxBEUslOplButton, &QToolButton::clicked, this, &NewBidTab::paymentTermsClicked);
    connect(cxBEDeliveryPeriodButton, &QToolButton::clicked, this, &NewBidTab::deliveryPeriodClicked);
    connect(cxBtnAddInfoKoks, &QPushButton::clicked, this, &NewBidTab::addInfoKoksClicked);
    connect(cxBtnClearNewForm, &QPushButton::clicked, this,
            [this] { guarded(this, [&] { ClearNewForm(); }); });
    connect(cxBtnInsertNewGood, &QPushButton::clicked, this, &NewBidTab::insertNewGoodClicked);
}

bool NewBidTab::eventFilter(QObject *watched, QEvent *event)
{
    // The ellipsis button follows its field, whoever enables it (the editors do too).
    if (watched == cxBEDeliveryPeriod && event->type() == QEvent::EnabledChange)
        cxBEDeliveryPeriodButton->setEnabled(cxBEDeliveryPeriod->isEnabled());
    return QWidget::eventFilter(watched, event);
}

// --- Session ---

int NewBidTab::sessionValue(const char *field) const
{
    return int(m_dm.ClientDataSetSesTobe->asInt(QLatin1String(field)));
}

int NewBidTab::ownBidsSessionValue(const char *field) const
{
    return int(m_dm.ClientDataSetSesTobe1->asInt(QLatin1String(field)));
}

int NewBidTab::MetallGroup(int IdMetallGroup)
{
    const bool coke = isCokeGroup(IdMetallGroup);
    lblMarka->setText(coke ? kCokeMarkaCaption : kMarkaCaption);
    lblSizeGood->setText(coke ? kCokeSizeCaption : kSizeCaption);
    cxBtnAddInfoKoks->setVisible(coke);
    // Coke texts are composed in the coke window only.
    cxETAddInformation->setReadOnly(coke);
    ClientDataSet *locations = m_dm.ClientDataSetLocation;
    if (IdMetallGroup == kScrapMetallGroup) {
        setFilter(locations, QStringLiteral("id_good_location=%1").arg(kFixedLocation));
        locations->first();
    } else {
        setFilter(locations, QString());
    }
    return 0;
}

int NewBidTab::code_pref_client(int id_firm)
{
    const int answer = m_dm.HTTPRIO1.code_pref(id_firm);
    CBOrganization->setEnabled(answer == 1 && sessionMetallGroup() == 1);
    return answer;
}

void NewBidTab::applyStage(int stage)
{
    switch (stage) {
    case 1:
        if (direction() == 2) {
            Standart(2);
            setFilter(m_dm.ClientDataSetMade, QStringLiteral("name_firm_made<>-"));
            Panel35->show();
        } else {
            Standart(1);
            setFilter(m_dm.ClientDataSetCountries, QString());
            setFilter(m_dm.ClientDataSetMade, QString());
            Panel35->hide();
        }
        CBxNaprav1->setEnabled(true);
        break;
    case 2:
    case 6:
    case 9:
    case 3:
    case 5:
    case 8: {
        const bool purchase = stage == 2 || stage == 6 || stage == 9;
        CBxNaprav1->setValue(purchase ? 1 : 2);
        OpenUslPost();
        CBxNaprav1->setEnabled(false);
        break;
    }
    default:
        break;
    }
}

void NewBidTab::Naprav([[maybe_unused]] int IdSessionStage)
{
    if (direction() != 2) {
        hideWareHouse();
        cxLCBPlace->hide();
        lblPlace->hide();
        cxETUslPostresult->setText(cxLCBUslPost->text());
        setFilter(m_dm.ClientDataSetCountries, QString());
        setFilter(m_dm.ClientDataSetMade, QString());
        Panel35->hide();
        Standart(1);
        return;
    }
    if (sessionMetallGroup() != kScrapMetallGroup) {
        Standart(2);
        setFilter(m_dm.ClientDataSetCountries, QStringLiteral("ID_COUNTRY<>000"));
        setFilter(m_dm.ClientDataSetMade, QStringLiteral("name_firm_made<>-"));
    }
    Panel35->show();
    if (cxLCBUslPost->valueText() == QString::number(kPlaceCondition)) {
        cxLCBPlace->show();
        lblPlace->show();
        cxETUslPostresult->setText(cxLCBUslPost->text() + u' ' + cxLCBPlace->text());
        if (m_session.formSessionType == kWareHouseSessionType) {
            cxCurEdWareHouse->show();
            lblWareHouse->show();
        }
    }
}

void NewBidTab::loadSession(int stage, int idTypeMarket, int idSessionType)
{
    if (!m_dm.ClDtStIdNaprav->active())
        m_dm.ClDtStIdNaprav->open();
    cxLCBFinance->setEnabled(idTypeMarket == 1 && (stage == 1 || stage == 2 || stage == 6));
    if (idSessionType != kWareHouseSessionType) {
        cxLCBLocation->setEnabled(true);
    } else {
        cxLCBLocation->setValue(kFixedLocation);
        cxLCBLocation->setEnabled(false);
        cxLCBOKRB->setEnabled(false);
        cxLCBFinance->setEnabled(false);
    }
    // Price and quantity take no sign: their minimum 0 lives in their validators.
    cxLCBCodeVal->setValue(QStringLiteral("933"));
    cxLCBEdIzm->setValue(QStringLiteral("168"));
    RBNotNds->setEnabled(m_session.firmRez != 2);
}

int NewBidTab::direction() const
{
    const QString value = CBxNaprav1->valueText();
    return value == u"1" ? 1 : value == u"2" ? 2 : 0;
}

// --- Cascade ---

void NewBidTab::reopen(LookupComboBox *lookup)
{
    lookup->dataSet()->refresh();
}

void NewBidTab::setFilter(ClientDataSet *dataSet, const QString &filter)
{
    if (filter.isEmpty()) {
        dataSet->setFiltered(false);
        dataSet->setFilter(QString());
    } else {
        dataSet->applyFilter(filter);
    }
}

// --- Direction ---

int NewBidTab::Standart(int IdNaprav)
{
    if (ownBidsSessionValue("ID_METALL_GROUP") == kScrapMetallGroup)
        return 0;
    setFilter(m_dm.ClientDataSet_Stan,
              IdNaprav == 2 ? QStringLiteral("id_standart<>%1").arg(kNoStandart) : QString());
    return 0;
}

void NewBidTab::filterListsForDirection(int Id_naprav)
{
    if (Id_naprav == 2) {
        if (sessionMetallGroup() != kScrapMetallGroup) {
            setFilter(m_dm.ClientDataSetCountries, QStringLiteral("ID_COUNTRY<>000"));
            setFilter(m_dm.ClientDataSetMade, QStringLiteral("name_firm_made<>-"));
            Standart(2);
        }
    } else {
        setFilter(m_dm.ClientDataSetCountries, QString());
        setFilter(m_dm.ClientDataSetMade, QString());
        Standart(1);
    }
}

void NewBidTab::NapravNewGood(int Id_naprav)
{
    filterListsForDirection(Id_naprav);
    Panel35->setVisible(Id_naprav == 2);
    cxLCBFinance->clearValue();
    const int type = sessionType();
    cxLCBFinance->setEnabled(sessionTypeMarket() == 1 && direction() == 1 && (type == 0 || type == 8));
    setFilter(m_dm.ClientDataSetFinance, type == 8 ? QStringLiteral("pr_finance=0") : QString());
}

void NewBidTab::directionChanged()
{
    refreshWarnings(true);
    if (cxLCBNameGood->hasRow())
        m_cascade->updateOkrbEnabled();
}

void NewBidTab::directionLeft()
{
    cxLCBUslPost->clearValue();
    cxETPlace->clear();
    hidePlace();
    hideWareHouse();
    cokeWindow().parsing(QString());
    NapravNewGood(direction() == 2 ? 2 : 1);
    OpenUslPost();
}

void NewBidTab::refreshWarnings(bool directionChanged)
{
    const bool purchase = direction() == 1;
    ImgCountry->setVisible(purchase && cxLCBCountry->hasText() && cxLCBCountry->valueText() != kNoCountry);
    ImgStandart->setVisible(purchase && cxLCBStandart->hasText() &&
                            cxLCBStandart->valueText() != QString::number(kNoStandart));
    ImgSize->setVisible(purchase && cxLCBSizeGood->hasText());
    ImgMarka->setVisible(purchase && cxLCBMarka->hasText() &&
                         (directionChanged || cxLCBMarka->text().trimmed() != u"-"));
}

// --- Delivery conditions ---

bool NewBidTab::financeWithConditions() const
{
    return cxLCBFinance->isEnabled() && financePrFinance() != 0;
}

int NewBidTab::financePrFinance() const
{
    if (!cxLCBFinance->hasRow())
        return 0;
    return int(m_dm.ClientDataSetFinance->asInt(QStringLiteral("pr_finance")));
}

bool NewBidTab::OpenUslPost()
{
    const int naprav = direction();
    if (naprav == 0 || financeWithConditions())
        return false;
    const int docFirm = m_session.docFirm;
    const bool client = cxLCBClient->hasText();
    bool rebuilt = false;
    if (docFirm == 1) {
        UslPostRezident(m_session.firmId, 1, sessionTypeMarket(), sessionType(), naprav);
        cxLCBUslPost->setEnabled(true);
        rebuilt = true;
    }
    ImUslpost->setVisible(docFirm >= 2 && !client);
    if (docFirm > 1 && client) {
        UslPostRezident(m_session.firmId, 1, sessionTypeMarket(), sessionType(), naprav);
        cxLCBUslPost->setEnabled(true);
        rebuilt = true;
    }
    return rebuilt;
}

void NewBidTab::UslPostRezident(int id_firm, int /*FirmDoc*/, int Id_Type_market, int id_ses_type,
                                int Id_naprav)
{
    int typeRez = 0;
    m_dm.HTTPRIO1.GetFirmRez(id_firm, typeRez);
    m_dm.P_id_type_market = QString::number(Id_Type_market);
    m_dm.P_id_naprav = QString::number(Id_naprav);
    m_dm.P_id_rezident = QString::number(typeRez);
    m_dm.P_id_session_type = QString::number(id_ses_type);
    m_dm.pr_fin = 1;
    m_dm.setUslPostFinanceProvider(false);
    // A list that cannot be had keeps the one shown, with the condition chosen from it.
    m_dm.ClientDataSetUsl_post->reopen();
}

PlaceControls NewBidTab::placeControls() const
{
    return {cxLCBUslPost, lblPlace, cxLCBPlace, cxETPlace};
}

void NewBidTab::setPlaceTag(int tag)
{
    workspace::setPlaceTag(placeControls(), tag);
}

int NewBidTab::placeTag() const
{
    return workspace::placeTag(placeControls());
}

void NewBidTab::hidePlace()
{
    workspace::hidePlace(placeControls());
}

void NewBidTab::hideWareHouse()
{
    cxCurEdWareHouse->clear();
    cxCurEdWareHouse->hide();
    lblWareHouse->hide();
}

void NewBidTab::UslPost(int id_naprav, int vat, const QString &add_usl_post)
{
    workspace::UslPost(m_dm, placeControls(), id_naprav, vat, add_usl_post);
}

QString NewBidTab::resultWithPlace() const
{
    return conditionWithPlace(placeControls(), this);
}

void NewBidTab::uslPostChanged()
{
    if (m_clearing)
        return;
    cxETPlace->clear();
    // No condition shown (the trader cleared it, or the list does not hold it): no place to
    // ask for and no resulting text.
    if (!cxLCBUslPost->hasRow()) {
        hidePlace();
        setPlaceTag(0);
        cxETUslPostresult->clear();
        return;
    }
    const int naprav = direction();
    if (naprav == 0) {
        cxLCBUslPost->clearValue();
        tell(kNoDirectionMessage);
        return;
    }
    if (!guarded(this, [&] { UslPost(naprav == 1 ? 1 : 2, 0, QString()); }))
        return;
    QString result = cxLCBUslPost->text();
    if (cxLCBPlace->isVisibleTo(this))
        result += u' ' + cxLCBPlace->text();
    cxETUslPostresult->setText(result);
    if (naprav == 2 && m_session.formSessionType == kWareHouseSessionType) {
        cxCurEdWareHouse->show();
        lblWareHouse->show();
    }
    ImUslpost->setVisible(m_session.docFirm >= 2 && !cxLCBClient->hasText());
}

void NewBidTab::placeChanged()
{
    if (m_clearing || !cxLCBUslPost->hasRow())
        return;
    cxETUslPostresult->setText(resultWithPlace());
}

void NewBidTab::wareHouseLeft()
{
    cutToWholePart(cxCurEdWareHouse);
}

// --- Client firm and financing ---

void NewBidTab::clientPicked()
{
    cxLCBClientAgreem->clearValue();
    m_dm.id_firm_client = cxLCBClient->valueText();
    reopen(cxLCBClientAgreem);
    const bool single = m_dm.ClientDataSetDog->recordCount() == 1;
    if (single)
        cxLCBClientAgreem->setValue(cxLCBClientAgreem->keyAt(0));
    cxLCBClientAgreem->setEnabled(!single);
    cxLCBClientAgreem->show();
    lblClientAgreem->show();
    GetBranch(1);
    const int naprav = direction();
    if (naprav != 0 && !financeWithConditions()) {
        UslPostRezident(cxLCBClient->valueText().toInt(), 1, sessionTypeMarket(), sessionType(), naprav);
        cxLCBUslPost->setEnabled(true);
    }
}

void NewBidTab::GetBranch(int pr_client)
{
    cxLCBBranch->clearValue();
    const QString firm = QString::number(m_session.firmId);
    const QString client = cxLCBClient->valueText();
    m_dm.id_firm_client = pr_client != 0 && !client.isEmpty() ? client : firm;
    m_dm.id_firm = firm;
    m_dm.id_trader = QString::number(m_session.traderId);
    reopen(cxLCBBranch);
    const bool any = !m_dm.ClientDataSetBranch->isEmpty();
    cxLCBBranch->setVisible(any);
    lblBranch->setVisible(any);
}

void NewBidTab::financeChanged()
{
    const QVariant okrb = cxLCBOKRB->value();
    const QVariant condition = cxLCBUslPost->value();
    // The lists are fetched before they are replaced: one that cannot be had stays as shown, with
    // what was chosen from it.
    ClientDataSet *okrbList = m_dm.ClientDataSetOKRB;
    ClientDataSet *conditions = m_dm.ClientDataSetUsl_post;
    if (financePrFinance() == 1 && cxLCBFinance->isEnabled()) {
        if (cxLCBFinance->value().isValid())
            m_dm.P_ID_FINANCE = cxLCBFinance->valueText();
        m_dm.setUslPostFinanceProvider(true);
        m_dm.pr_fin = 0;
        m_dm.setOKRBFinanceProvider(true);
        conditions->reopen();
        cxLCBUslPost->setEnabled(true);
    } else {
        m_dm.pr_fin = 1;
        m_dm.setUslPostFinanceProvider(false);
        m_dm.setOKRBFinanceProvider(false);
        // Without a direction (or a client firm, for a broker) there is no list of conditions.
        if (!OpenUslPost())
            conditions->close();
    }
    okrbList->reopen();
    cxLCBOKRB->setValue(okrb);
    cxLCBUslPost->setValue(condition);
}

// --- Totals ---

void NewBidTab::SUMNDS()
{
    SumNdsResult result;
    try {
        result = workspace::SUMNDS(cxCurEdPrice->text(), cxCurEdLotValue->text(), RBNds->isChecked(),
                                   cxCalcEdNds->text());
    } catch (const MoneyError &e) {
        showError(this, errorText(e));
        return;
    }
    switch (result.action) {
    case SumNdsResult::Action::None:
        break;
    case SumNdsResult::Action::ResetPrice:
        cxCurEdPrice->setText(QStringLiteral("0"));
        break;
    case SumNdsResult::Action::SetTotal:
        cxCurrencyEdit1->setText(totalText(result.total));
        break;
    }
}

void NewBidTab::ndsRateEdited()
{
    if (isVatRateValid(cxCalcEdNds->text()))
        return;
    tell(kInvalidVatRateMessage);
    cxCalcEdNds->setText(kDefaultVatRate);
}

// --- Coke window ---

void NewBidTab::setCokeWindow(TForm4 *window)
{
    m_coke = window;
}

TForm4 &NewBidTab::cokeWindow()
{
    if (!m_coke)
        m_coke = new TForm4(this);
    return *m_coke;
}

void NewBidTab::parsing(const QString &add_info)
{
    cokeWindow().parsing(add_info);
}

void NewBidTab::addInfoKoksClicked()
{
    cokeWindow().editAddInformation(cxLCBxSubGroup->valueText().toInt(), cokeTagForNewBid(direction()),
                                    cxETAddInformation->text(),
                                    [this](const QString &text) { cxETAddInformation->setText(text); });
}

// --- Terms ---

TermsWindows NewBidTab::termsWindows() const
{
    TermsWindows windows;
    windows.activeTab = TermsWindows::NewBidTab;
    windows.mainWindow = m_terms.get();
    return windows;
}

void NewBidTab::paymentTermsClicked()
{
    const int type = ownBidsSessionType();
    m_dm.TYPE_SESSION = QString::number(type);
    TPaymentTermsParams params;
    // The numbers belong to the terms the field shows; a cleared form or a new session
    // starts from nothing.
    if (!cxBEUslOpl->text().isEmpty()) {
        params.PrepayPercent = PrepayPercentNew;
        params.PrepayDays = PrepayDaysNew;
        params.RemainDays = RemainDaysNew;
    }
    params.AfterPaymentNotice = type == 8 ? 1 : 0;
    bool changed = false;
    EditPaymentTerms(params, changed, this, *m_dm.clntdtSroki, termsWindows(), sessionMetallGroup());
    AfterPaymentTermsEdit(*m_terms, cxBEUslOpl->text(), type);
}

void NewBidTab::deliveryPeriodClicked()
{
    const int type = ownBidsSessionType();
    m_dm.TYPE_SESSION = QString::number(type);
    TDeliveryPeriodParams params;
    params.DeliveryDays = DeliveryDaysNew;
    // The days run from the prepayment whenever the payment terms have one.
    params.DeliveryDayFrom = OfferedDeliveryDayFrom(PrepayPercentNew);
    params.AfterPaymentNotice = type == 8 ? 1 : 0;
    bool changed = false;
    EditDeliveryPeriod(params, changed, this, *m_dm.clntdtSroki, termsWindows());
}

// --- Clearing ---

void NewBidTab::ClearNewForm()
{
    m_clearing = true;
    for (LookupComboBox *field :
         {cxLCBCodeTnVed, cxLCBCountry, cxLCBFirmMade, cxLCBxSubGroup, cxLCBNameGood, cxLCBSizeGood,
          cxLCBMarka, cxLCBStandart, cxLCBUslPost, cxLCBClient, cxLCBClientAgreem})
        field->clearValue();
    hidePlace();
    for (LookupComboBox *field : {cxLCBEdIzm, cxLCBCodeVal, cxLCBOKRB})
        field->clearValue();
    m_clearing = false;
    // Its change puts the providers back for the next bid.
    cxLCBFinance->clearValue();
    m_clearing = true;
    hideWareHouse();
    if (m_session.formSessionType != kWareHouseSessionType)
        cxLCBLocation->clearValue();
    for (QLineEdit *field : {cxETUslPostresult, cxETDopUslpPost, cxCurEdPrice, cxCurEdLotValue,
                             cxCurEdCefEdIzm, cxETAddInformation})
        field->clear();
    // The coefficient row belongs to a chosen subgroup.
    lblCefEdIzm->hide();
    cxCurEdCefEdIzm->hide();
    AfterPaymentTermsEdit(*m_terms, QString(), ownBidsSessionType());
    m_terms->setPaymentTermsText(QString());
    if (CBxNaprav1->isEnabled())
        CBxNaprav1->clearValue();
    cxLCBBranch->clearValue();
    m_clearing = false;
    refreshWarnings(false);
}

// --- Filing ---

NewBidForm NewBidTab::formState() const
{
    const auto lookup = [this](const LookupComboBox *c) {
        LookupState s;
        s.value = c->valueText();
        s.text = c->text();
        s.visible = c->isVisibleTo(this);
        s.enabled = c->isEnabledTo(this);
        return s;
    };
    const auto edit = [this](const QLineEdit *e) { return EditState{e->text(), e->isVisibleTo(this)}; };

    NewBidForm f;
    f.subGroup = lookup(cxLCBxSubGroup);
    f.good = lookup(cxLCBNameGood);
    f.size = lookup(cxLCBSizeGood);
    f.marka = lookup(cxLCBMarka);
    f.standart = lookup(cxLCBStandart);
    f.tnved = lookup(cxLCBCodeTnVed);
    f.okrb = lookup(cxLCBOKRB);
    f.country = lookup(cxLCBCountry);
    f.firmMade = lookup(cxLCBFirmMade);
    f.location = lookup(cxLCBLocation);
    f.edIzm = lookup(cxLCBEdIzm);
    f.codeVal = lookup(cxLCBCodeVal);
    f.naprav = lookup(CBxNaprav1);
    f.uslPost = lookup(cxLCBUslPost);
    f.place = lookup(cxLCBPlace);
    f.clientAgreem = lookup(cxLCBClientAgreem);
    f.client = lookup(cxLCBClient);
    f.branch = lookup(cxLCBBranch);
    f.finance = lookup(cxLCBFinance);

    f.lotValue = edit(cxCurEdLotValue);
    f.cefEdIzm = edit(cxCurEdCefEdIzm);
    f.ndsRate = edit(cxCalcEdNds);
    f.total = edit(cxCurrencyEdit1);
    f.price = edit(cxCurEdPrice);
    f.placeText = edit(cxETPlace);
    f.wareHouse = edit(cxCurEdWareHouse);
    f.addInformation = edit(cxETAddInformation);
    f.uslPostResult = edit(cxETUslPostresult);
    f.deliveryPeriod = edit(cxBEDeliveryPeriod);
    f.uslOpl = edit(cxBEUslOpl);
    f.withNds = RBNds->isChecked();
    f.organization = CBOrganization->currentText();

    f.subGroupCaption = lblSubGroup->text();
    f.markaCaption = lblMarka->text();
    f.sizeCaption = lblSizeGood->text();
    f.placeCaption = lblPlace->text();
    f.placeTag = placeTag();

    f.firmId = m_session.firmId;
    f.traderId = m_session.traderId;
    f.PrepayPercentNew = PrepayPercentNew;
    f.PrepayDaysNew = PrepayDaysNew;
    f.RemainDaysNew = RemainDaysNew;
    f.DeliveryDaysNew = DeliveryDaysNew;
    f.DeliveryDayFromNew = DeliveryDayFromNew;
    f.lblSessionType = shownNumber(m_session.formSessionType);
    f.Label116 = shownNumber(m_session.market);

    f.sessionId = m_dm.ClientDataSetSesTobe->asString(QStringLiteral("ID_SESSION"));
    f.sessionMetallGroup = sessionMetallGroup();
    f.ownBidsDateReg = m_dm.ClientDataSetSesTobe1->asString(QStringLiteral("DATE_REG"));
    f.sizeIdGenSize1 = cxLCBSizeGood->hasRow()
                           ? m_dm.ClientDataSetSizeGood->asString(QStringLiteral("ID_GEN_SIZE_1"))
                           : QString();
    f.baseEdIzm = m_cascade->baseEdIzm();
    f.financePrFinance = financePrFinance();
    f.okrbRowCount = m_dm.ClientDataSetOKRB->active() ? m_dm.ClientDataSetOKRB->recordCount() : 0;
    return f;
}

FilingOutcome NewBidTab::fileNewBid(IFilingUi &ui)
{
    // The lookups put their lists on their rows when chosen; the bid record reads those rows.
    for (LookupComboBox *lookup : {cxLCBxSubGroup, cxLCBSizeGood, cxLCBFinance})
        lookup->syncDataSetToValue();
    BusyFilingService service(m_dm.HTTPRIO1);
    return fileBid(formState(), ui, service, [this](int idSession) {
        BusyCursor busy;
        return SessionStage(m_dm, idSession);
    });
}

void NewBidTab::insertNewGoodClicked()
{
    MessageBoxFilingUi ui(this);
    fileNewBid(ui);
}

void NewBidTab::tell(const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok, this);
    box.exec();
}

void NewBidTab::setClientShown(bool shown)
{
    cxLCBClient->setVisible(shown);
    lblClient->setVisible(shown);
}

void NewBidTab::applyResidence()
{
    if (m_session.firmRez == 2)
        RBNotNds->setEnabled(false);
}

} // namespace workspace
