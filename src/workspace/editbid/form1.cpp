/*
 * Lets the user change one of their own bids in a modal window. EditOwnBid takes the current row
 * of ClientDataSetOLDZAJAV, asks whether editing is refused, and then builds, fills and runs a
 * TForm1. The window's lookup lists are data sets shared with the new-bid form, so filling resets
 * and refreshes them, and code that needs a list's current row first moves it to this window's
 * choice. The terms of payment and delivery are kept as numbers beside two read-only texts, tied
 * together by m_terms. Saving copies the controls into plain structures, hands them to
 * saveEditedBid, and closes the window when the outcome asks for it.
 */
#include "form1.h"

#include "bids/cokequality.h"
#include "bids/money.h"
#include "bids/paymentterms.h"
#include "bids/sessionstage.h"
#include "grid/bidgrid.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/coke/form4.h"
#include "workspace/common/formparts.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/common/messages.h"
#include "workspace/editors/deliveryperiodedit.h"
#include "workspace/editors/paymenttermsedit.h"
#include "workspace/editors/termsfieldbinding.h"
#include "workspace/newbid/goodcascade.h"
#include "workspace/newbid/newbid.h"
#include "workspace/newbid/newbid_filingui.h"
#include "workspace/newbid/newbid_numbers.h"
#include "workspace/newbid/placecontrols.h"
#include "workspace/newbid/warningicons.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace workspace {

using tradingservice::ClientDataSet;

namespace {

// In such a session the location lookup is disabled, and a sale shows the warehouse number.
constexpr int kWareHouseSessionType = 5;
// This type limits the finance list to pr_finance=0, disables the delivery period and sets
// AfterPaymentNotice in both terms editors.
constexpr int kProcurementSessionType = 8;
// In this metal group the additional information is read-only and is edited through the coke
// window.
constexpr int kCokeProductsMetallGroup = 10;
constexpr int kTermsToCorrect = 10; // pr of a bid whose terms disagree
const QString kInvalidEditVatRateMessage = QStringLiteral("Неверная ставка ндс.");

// An empty filter means no filtering at all: it is switched off and its text cleared, so nothing
// of an earlier filter stays on the shared list.
void setFilter(ClientDataSet *dataSet, const QString &filter)
{
    if (filter.isEmpty()) {
        dataSet->setFiltered(false);
        dataSet->setFilter(QString());
    } else {
        dataSet->applyFilter(filter);
    }
}

// Busy cursor around each trading-service call of saving, none around its questions.
class BusyEditingService : public IBidEditingService {
public:
    explicit BusyEditingService(const tradingservice::ILOADER_OFFERTS &service) : m_calls(service) {}
    QString GetMaxPrice(const QStringList &send) override
    {
        // The local object lasts until the method returns, so the cursor covers the whole call and
        // also ends when the call throws.
        BusyCursor busy;
        return m_calls.GetMaxPrice(send);
    }
    QString updateGood(const QStringList &send1) override
    {
        BusyCursor busy;
        return m_calls.updateGood(send1);
    }

private:
    TradingEditingService m_calls;
};

// DATE_REG of a session as the session-stage list gives it; empty when the list lacks it.
QString stageListDate(tradingservice::TDModuleInitF &dm, int idSession)
{
    ClientDataSet *sessions = dm.ClientDataSetSesTobe2;
    // The date is read from the row that locate has just moved to, so a successful search leaves
    // the shared list standing on that session.
    if (!sessions->active() || !sessions->locate(QStringLiteral("ID_SESSION"), idSession))
        return {};
    return sessions->asString(QStringLiteral("DATE_REG"));
}

} // namespace

// Everything here depends on the current row of the own-bids list. The refusal is settled before a
// window exists, and the window is filled before it is shown, so a failure at either step leaves
// nothing on screen to close.
void EditOwnBid(const OwnBidEditing &editing)
{
    ClientDataSet *bids = editing.dm.ClientDataSetOLDZAJAV;
    if (!bids->active() || bids->isEmpty())
        return;
    const QString idNaprav = bids->asString(QStringLiteral("id_naprav"));
    std::optional<QString> refusal;
    // guarded returning false means that the questions were not answered. That differs from an
    // answered question without a refusal, where refusal stays empty and editing goes on.
    const bool asked = guarded(editing.parent, [&] {
        // The three questions are handed over as callables, so each one runs only if and when
        // editRefusal calls it.
        EditOpeningCalls calls;
        calls.reglament = [&] { return ReglamentCl(0, *bids, editing.dm.HTTPRIO1); };
        calls.limit = [&] { return editing.dm.HTTPRIO1.Limit(); };
        calls.stage = [&] { return SessionStage(editing.dm, editing.IdSessionCur); };
        refusal = editRefusal(idNaprav, calls);
    });
    if (!asked)
        return;
    if (refusal) {
        showMessage(editing.parent, *refusal);
        return;
    }
    TForm1 form(editing, editing.parent);
    if (!guarded(editing.parent, [&] { form.fillFromBid(); }))
        return;
    // Centred on the screen, as the window always opens.
    if (const QScreen *screen = form.screen()) {
        // The size must be final before the move, because half of it is subtracted from the
        // screen's centre. On a 1920x1040 area the centre is (959, 519); an 800x600 window has its
        // own centre at (399, 299), so its corner goes to (560, 220).
        form.adjustSize();
        form.move(screen->availableGeometry().center() - form.rect().center());
    }
    // Blocks until the window closes. Saving happens inside this call, from the button's handler,
    // so the dialog's result is not needed.
    form.exec();
}

// The order is fixed: buildForm creates the fields, the terms binding is given two of them, and
// connectEvents needs the finished controls as senders. Because the signals are connected last,
// the starting texts set in buildForm run no handlers of this window.
TForm1::TForm1(const OwnBidEditing &editing, QWidget *parent) : QDialog(parent), m_e(editing)
{
    setObjectName(QStringLiteral("TForm1"));
    setWindowTitle(QStringLiteral("редактировать заявку"));
    setModal(true);
    buildForm();
    m_terms =
        std::make_unique<TermsFieldBinding>(PrepayPercentNew, PrepayDaysNew, RemainDaysNew, DeliveryDaysNew,
                                            DeliveryDayFromNew, cxBEUslOpl, cxBEDeliveryPeriod);
    connectEvents();
}

// Defined where termsfieldbinding.h is included, because deleting the object held by m_terms needs
// its complete type.
TForm1::~TForm1() = default;

// Creates the controls, attaches the shared lists and sets starting states. The values of the bid
// come later, from fillFromBid.
void TForm1::buildForm()
{
    auto &dm = m_e.dm;
    // Two columns of rows, each a grid of its own (the rows of one side do not wait for the
    // other's), and the button under them.
    auto *outer = new QVBoxLayout(this);
    auto *columns = new QHBoxLayout;
    QGridLayout *sides[2] = {new QGridLayout, new QGridLayout};
    for (QGridLayout *side : sides) {
        side->setHorizontalSpacing(6);
        side->setVerticalSpacing(4);
        // Column 1 takes the spare width. Column 2 keeps at least 24 pixels even in rows that have
        // no icon or button.
        side->setColumnStretch(1, 1);
        side->setColumnMinimumWidth(1, 320);
        side->setColumnMinimumWidth(2, 24);
        columns->addLayout(side, 1);
    }
    columns->setSpacing(18);
    outer->addLayout(columns);

    // The call must be qualified: within its own initialiser the plain name label means this
    // lambda, not the workspace function.
    const auto label = [this](const char *name, const QString &caption) {
        return workspace::label(this, name, caption);
    };
    const auto lookup = [this](const char *name, ClientDataSet *list, const char *key,
                               std::initializer_list<const char *> shown) {
        return formLookup(this, name, list, key, shown);
    };
    const auto edit = [this](const char *name, int maxLength = 0) { return lineEdit(this, name, maxLength); };
    const auto ellipsis = [this](const char *name) { return ellipsisButton(this, name); };
    // A row: label, control, and a third cell for an icon or a button.
    int row[2] = {0, 0};
    const auto put = [&](int side, QWidget *caption, QWidget *control, QWidget *extra = nullptr) {
        QGridLayout *grid = sides[side];
        if (caption)
            grid->addWidget(caption, row[side], 0);
        grid->addWidget(control, row[side], 1);
        if (extra)
            grid->addWidget(extra, row[side], 2);
        // Each side counts its own rows, so the order of the put calls for a side is its order on
        // screen. After the last call the counter is the index of the first free row, which the
        // stretch at the end of this method uses.
        ++row[side];
    };
    const auto wrapped = [&](const char *name, const QString &caption) {
        QLabel *l = label(name, caption);
        l->setWordWrap(true);
        return l;
    };

    // Left: the good, its quantity and price.
    cxLCBNameGood = lookup("cxLCBNameGood", dm.ClientDataSetNmGood, "ID_NM_GOOD", {"NAME_GOOD"});
    put(0, label("lblNameGood", QStringLiteral("Наименование товара")), cxLCBNameGood);
    lblSizeGood = label("lblSizeGood", QStringLiteral("Типоразмер"));
    // Two controls share one cell: the lookup for a size from the list and a read-only text for a
    // size given in free wording. fillSize and goodChanged show one and hide the other.
    auto *sizeBox = new QWidget(this);
    {
        auto *h = new QHBoxLayout(sizeBox);
        h->setContentsMargins(0, 0, 0, 0);
        cxLCBSizeGood = new LookupComboBox(sizeBox);
        cxLCBSizeGood->setObjectName(QStringLiteral("cxLCBSizeGood"));
        cxLCBSizeGood->setList(dm.ClientDataSetSizeGood, QStringLiteral("ID_GEN_SIZE"),
                               {QStringLiteral("NAME_GEN_SIZE")});
        cxETSizeGood = new QLineEdit(sizeBox);
        cxETSizeGood->setObjectName(QStringLiteral("cxETSizeGood"));
        cxETSizeGood->setReadOnly(true);
        cxETSizeGood->setMaxLength(3999);
        cxETSizeGood->hide();
        h->addWidget(cxLCBSizeGood, 1);
        h->addWidget(cxETSizeGood, 1);
    }
    ImgSize = warningIcon(WarningIcon::ImgSize, this);
    put(0, lblSizeGood, sizeBox, ImgSize);
    lblMarka = label("lblMarka", QStringLiteral("Марка"));
    cxLCBMarka = lookup("cxLCBMarka", dm.ClientDataSetMarka, "ID_MARKA", {"NAME_MARKA"});
    ImgMarka = warningIcon(WarningIcon::ImgMarka, this);
    put(0, lblMarka, cxLCBMarka, ImgMarka);
    cxLCBStandart = lookup("cxLCBStandart", dm.ClientDataSet_Stan, "ID_STANDART", {"NAME_STANDART"});
    ImgStandart = warningIcon(WarningIcon::ImgStandart, this);
    put(0, label("lblStandart", QStringLiteral("Стандарты (ГОСТ, ТУ)")), cxLCBStandart, ImgStandart);
    cxLCBTnVed = lookup("cxLCBTnVed", dm.ClientDataSet_tnved, "ID_TNVED", {"NAME_TNVED"});
    put(0, label("lblTnVed", QStringLiteral("Код ТНВЭД")), cxLCBTnVed);
    cxLCBOKRB = lookup("cxLCBOKRB", dm.ClientDataSetOKRB, "ID_OKRB", {"R_CODE", "OKRB_VALUE"});
    put(0, label("lblOKRB", QStringLiteral("ОКРБ 007-2012")), cxLCBOKRB);
    cxLCBCountry = lookup("cxLCBCountry", dm.ClientDataSetCountries, "ID_COUNTRY", {"NAME_SH"});
    ImgCountry = warningIcon(WarningIcon::ImgCountry, this);
    put(0, wrapped("lblCountry", QStringLiteral("Страна происхождения товара")), cxLCBCountry, ImgCountry);
    cxLCBFirmMade = lookup("cxLCBFirmMade", dm.ClientDataSetMade, "ID_FIRM_MADE", {"NAME_FIRM_MADE"});
    put(0, wrapped("lblFirmMade", QStringLiteral("Предприятие, изготовитель товара")), cxLCBFirmMade);
    cxLCBEdIzm = lookup("cxLCBEdIzm", dm.ClientDataSetEdIzm, "CODE", {"NAME_SH"});
    put(0, wrapped("lblEdIzm", QStringLiteral("Единица измерения количества товара")), cxLCBEdIzm);
    lblCefEdIzm = wrapped("lblCefEdIzm", QStringLiteral("Коэф. приведения в тонны ед. изм. товара"));
    cxCurEdCefEdIzm = edit("cxCurEdCefEdIzm");
    makeNumberField(cxCurEdCefEdIzm, 11, 6, 10000);
    put(0, lblCefEdIzm, cxCurEdCefEdIzm);
    // The coefficient stays hidden until fillFromBid finds that the bid's unit differs from the
    // base unit of the good.
    lblCefEdIzm->hide();
    cxCurEdCefEdIzm->hide();
    cxUpdateCurEdLotValue = edit("cxUpdateCurEdLotValue");
    makeNumberField(cxUpdateCurEdLotValue, 15, 4);
    put(0, label("lblLotValue", QStringLiteral("Количество/объем")), cxUpdateCurEdLotValue);
    cxLCBCodeVal = lookup("cxLCBCodeVal", dm.ClientDataSetCode_val, "CODE_VAL", {"NAME_RUS"});
    put(0, label("lblCodeVal", QStringLiteral("Валюта цены")), cxLCBCodeVal);
    cxCurEdPrice = edit("cxCurEdPrice");
    makeNumberField(cxCurEdPrice, 17, 2);
    put(0, label("lblPrice", QStringLiteral("Цена без НДС")), cxCurEdPrice);
    auto *ndsBox = new QWidget(this);
    {
        auto *h = new QHBoxLayout(ndsBox);
        h->setContentsMargins(0, 0, 0, 0);
        // Both radio buttons have ndsBox as their parent, which makes Qt treat them as one
        // exclusive group: checking one unchecks the other.
        RBNds = new QRadioButton(QStringLiteral("С НДС"), ndsBox);
        RBNds->setObjectName(QStringLiteral("RBNds"));
        RBNds->setChecked(true);
        RBNotNds = new QRadioButton(QStringLiteral("Без НДС"), ndsBox);
        RBNotNds->setObjectName(QStringLiteral("RBNotNds"));
        cxCalcEdNds = new QLineEdit(ndsBox);
        cxCalcEdNds->setObjectName(QStringLiteral("cxCalcEdNds"));
        makeNumberField(cxCalcEdNds, 6, 2);
        // This rate stays in the field when the bid is stored without VAT, so it is what appears
        // if the user switches to the VAT button.
        cxCalcEdNds->setText(kDefaultVatRate);
        h->addWidget(RBNds);
        h->addWidget(RBNotNds);
        h->addWidget(cxCalcEdNds, 1);
    }
    lblNds = label("lblNds", QStringLiteral("Ставка НДС"));
    put(0, lblNds, ndsBox);
    cxCurrencyEdit1 = edit("cxCurrencyEdit1");
    cxCurrencyEdit1->setReadOnly(true);
    cxCurrencyEdit1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    put(0, label("lblSumNds", QStringLiteral("Стоимость с учетом\n(НДС)")), cxCurrencyEdit1);

    // Right: where it is, how it is delivered and paid, and for whom.
    lblLocation = label("lblLocation", QStringLiteral("Местонахождение товара"));
    cxLCBLocation = lookup("cxLCBLocation", dm.ClientDataSetLocation, "ID_GOOD_LOCATION", {"GOOD_LOCATION"});
    put(1, lblLocation, cxLCBLocation);
    cxLCBUslPost = lookup("cxLCBUslPost", dm.ClientDataSetUsl_post, "ID_USL_POST", {"NAME_USL_POST"});
    put(1, label("lblUslPost", QStringLiteral("Условия поставки")), cxLCBUslPost);
    lblPlace = label("lblPlace", QStringLiteral("Населенный пункт"));
    // The tag travels with the caption: formState reads it back as placeTag. 0 is also the value
    // set when no delivery condition is shown.
    lblPlace->setProperty("Tag", 0);
    auto *placeBox = new QWidget(this);
    {
        auto *h = new QHBoxLayout(placeBox);
        h->setContentsMargins(0, 0, 0, 0);
        cxLCBPlace = new LookupComboBox(placeBox);
        cxLCBPlace->setObjectName(QStringLiteral("cxLCBPlace"));
        cxLCBPlace->setList(dm.ClientDataSetPLACE, QStringLiteral("id_place"),
                            {QStringLiteral("name_place")});
        cxLCBPlace->hide();
        cxETPlace = new QLineEdit(placeBox);
        cxETPlace->setObjectName(QStringLiteral("cxETPlace"));
        h->addWidget(cxLCBPlace, 1);
        h->addWidget(cxETPlace, 1);
    }
    put(1, lblPlace, placeBox);
    cxETUslPostresult = edit("cxETUslPostresult", 200);
    cxETUslPostresult->setReadOnly(true);
    put(1, wrapped("lblUslPostResult", QStringLiteral("Итоговая строка условий поставки")),
        cxETUslPostresult);
    cxBEUslOpl = edit("cxBEUslOpl");
    cxBEUslOpl->setReadOnly(true);
    cxBEUslOplButton = ellipsis("cxBEUslOplButton");
    put(1, label("lblUslOpl", QStringLiteral("Условия оплаты")), cxBEUslOpl, cxBEUslOplButton);
    cxBEDeliveryPeriod = edit("cxBEDeliveryPeriod");
    cxBEDeliveryPeriod->setReadOnly(true);
    // Lets eventFilter pass this field's enabled state on to its button; fillFromBid switches only
    // the field.
    cxBEDeliveryPeriod->installEventFilter(this);
    cxBEDeliveryPeriodButton = ellipsis("cxBEDeliveryPeriodButton");
    put(1, label("lblDeliveryPeriod", QStringLiteral("Срок поставки")), cxBEDeliveryPeriod,
        cxBEDeliveryPeriodButton);
    cxETAddInformation = edit("cxETAddInformation", 3999);
    cxBtnAddInfoKoks = new QPushButton(QStringLiteral("..."), this);
    cxBtnAddInfoKoks->setObjectName(QStringLiteral("cxBtnAddInfoKoks"));
    cxBtnAddInfoKoks->setMaximumWidth(32);
    cxBtnAddInfoKoks->hide();
    put(1, wrapped("lblAddInformation", QStringLiteral("Дополнительная информация")), cxETAddInformation,
        cxBtnAddInfoKoks);
    CBOrganization = new QComboBox(this);
    CBOrganization->setObjectName(QStringLiteral("CBOrganization"));
    CBOrganization->addItems({QStringLiteral("Нет"), QStringLiteral("Да")});
    put(1, wrapped("lblOrganization", QStringLiteral("Товар производителя или сбытовой организации")),
        CBOrganization);
    lblWareHouse = label("lblWareHouse", QStringLiteral("Номер склада"));
    cxCurEdWareHouse = edit("cxCurEdWareHouse");
    makeNumberField(cxCurEdWareHouse, 10, 0, 10000, Grouping::Plain);
    put(1, lblWareHouse, cxCurEdWareHouse);
    lblWareHouse->hide();
    cxCurEdWareHouse->hide();
    lblBranch = wrapped("lblBranch", QStringLiteral("Обособленное структурное подразделение"));
    cxLCBBranch = lookup("cxLCBBranch", dm.ClientDataSetBranch, "ID_FIRM_BRANCH", {"NAME_SHORT"});
    put(1, lblBranch, cxLCBBranch);
    lblBranch->hide();
    cxLCBBranch->hide();
    cxLCBFinance = lookup("cxLCBFinance", dm.ClientDataSetFinance, "id_finance", {"name_finance"});
    put(1, label("lblFinance", QStringLiteral("Источник финансирования")), cxLCBFinance);

    // Hidden: the bid's direction, its additional delivery conditions and the session type.
    CBxNaprav = new QComboBox(this);
    CBxNaprav->setObjectName(QStringLiteral("CBxNaprav"));
    CBxNaprav->addItems({QStringLiteral("Покупка"), QStringLiteral("Продажа")});
    // Holds the direction as a number: 0 until setDirection has run, then 1 for a purchase and 2
    // for a sale, one more than the combo's index. While it is 0, tests for a purchase fail and
    // the warning handlers hide their icons.
    CBxNaprav->setProperty("Tag", 0);
    CBxNaprav->hide();
    cxETDopUslpPost = edit("cxETDopUslpPost", 50);
    cxETDopUslpPost->hide();
    // This label is a store, not a display: uslPostChanged and formState read the session type
    // from its text.
    lblTypeSession = label("lblTypeSession", QString());
    lblTypeSession->hide();

    Button5 = new QPushButton(QStringLiteral("Изменить заявку"), this);
    Button5->setObjectName(QStringLiteral("Button5"));
    // The first free row of each side takes the spare height, which keeps the filled rows together
    // at the top when one side has fewer of them.
    for (int side = 0; side < 2; ++side)
        sides[side]->setRowStretch(row[side], 1);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(Button5);
    outer->addLayout(buttons);
}

void TForm1::connectEvents()
{
    // Turns a member function into a slot that runs inside guarded. The handler is captured by
    // value because the slot outlives this call, and the slot takes no parameters, so Qt drops the
    // arguments of the signal.
    const auto guard = [this](void (TForm1::*handler)()) {
        return [this, handler] { guarded(this, [&] { (this->*handler)(); }); };
    };

    GoodCascade::Controls cascade;
    cascade.good = cxLCBNameGood;
    cascade.size = cxLCBSizeGood;
    cascade.marka = cxLCBMarka;
    cascade.standart = cxLCBStandart;
    cascade.codeTnVed = cxLCBTnVed;
    cascade.okrb = cxLCBOKRB;
    cascade.unit = cxLCBEdIzm;
    cascade.country = cxLCBCountry;
    cascade.firmMade = cxLCBFirmMade;
    cascade.coefficientCaption = lblCefEdIzm;
    cascade.coefficient = cxCurEdCefEdIzm;
    // The cascade's handlers run first: the window's own follow the lists they reopen.
    m_cascade = new GoodCascade(
        m_e.dm, cascade, [this] { return directionTag(); }, m_filledFromBid, this,
        GoodCascade::Kind::EditWindow);
    // Qt calls directly connected slots in the order of connection, so these connects must stay
    // below the creation of m_cascade.
    connect(cxLCBNameGood, &LookupComboBox::valueChanged, this, &TForm1::goodChanged);
    connect(cxLCBCountry, &LookupComboBox::leftWithText, this, &TForm1::countryLeft);
    connect(cxLCBStandart, &LookupComboBox::valueChanged, this, &TForm1::refreshStandartWarning);
    connect(cxLCBMarka, &LookupComboBox::valueChanged, this, &TForm1::refreshMarkaWarning);
    connect(cxLCBSizeGood, &LookupComboBox::valueChanged, this, &TForm1::refreshSizeWarning);

    // A condition the list no longer holds takes what was composed from it along.
    connect(cxLCBUslPost, &LookupComboBox::valueChanged, this, guard(&TForm1::uslPostChanged));
    connect(cxLCBUslPost, &LookupComboBox::rowLost, this, guard(&TForm1::uslPostChanged));
    connect(cxLCBPlace, &LookupComboBox::valueChanged, this, &TForm1::placeChanged);
    connect(cxLCBPlace, &LookupComboBox::rowLost, this, &TForm1::placeChanged);
    connect(cxETPlace, &QLineEdit::textChanged, this, &TForm1::placeChanged);
    connect(cxLCBFinance, &LookupComboBox::valueChanged, this, guard(&TForm1::financeChanged));
    connect(cxCurEdWareHouse, &QLineEdit::editingFinished, this,
            [this] { cutToWholePart(cxCurEdWareHouse); });

    connect(cxCurEdPrice, &QLineEdit::textChanged, this, &TForm1::SUMNDS);
    connect(cxUpdateCurEdLotValue, &QLineEdit::textChanged, this, &TForm1::SUMNDS);
    // clicked is not emitted by setChecked, unlike toggled. That is why applyVat, which checks a
    // button from code, calls vatClicked itself.
    for (QRadioButton *rb : {RBNds, RBNotNds})
        connect(rb, &QRadioButton::clicked, this, &TForm1::vatClicked);
    connect(cxCalcEdNds, &QLineEdit::textChanged, this, &TForm1::ndsRateEdited);

    // Long wordings in read-only fields are read from their beginning, also when the same text
    // is set again (which moves the cursor to its end without a change of the text).
    for (QLineEdit *field : {cxBEUslOpl, cxBEDeliveryPeriod, cxETUslPostresult, cxETSizeGood}) {
        connect(field, &QLineEdit::textChanged, field, [field] { field->setCursorPosition(0); });
        connect(field, &QLineEdit::cursorPositionChanged, field, [field] {
            // A focused field is left alone so that the user can move through its text. Setting
            // the cursor to 0 raises the signal once more, but then the position no longer changes
            // and the chain ends.
            if (!field->hasFocus())
                field->setCursorPosition(0);
        });
    }

    connect(cxBEUslOplButton, &QToolButton::clicked, this, &TForm1::paymentTermsClicked);
    connect(cxBEDeliveryPeriodButton, &QToolButton::clicked, this, &TForm1::deliveryPeriodClicked);
    connect(cxBtnAddInfoKoks, &QPushButton::clicked, this, &TForm1::addInfoKoksClicked);
    connect(Button5, &QPushButton::clicked, this, &TForm1::button5Click);
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // The ellipsis button follows its field, whoever enables it (the editors do too).
    if (watched == cxBEDeliveryPeriod && event->type() == QEvent::EnabledChange)
        cxBEDeliveryPeriodButton->setEnabled(cxBEDeliveryPeriod->isEnabled());
    // The event is only observed here and goes on to the base class, so the field still handles
    // its own change.
    return QDialog::eventFilter(watched, event);
}

// --- Reading ---

QString TForm1::bidText(const char *field) const
{
    // Reads whatever row the shared list stands on, so it is meant for the time of filling. Fields
    // needed later are copied into m_bid, and saving takes them from there.
    return m_e.dm.ClientDataSetOLDZAJAV->asString(QLatin1String(field));
}

// Reads ClientDataSetSesTobe1, while currentSessionValue reads ClientDataSetSesTobe. The two are
// not interchangeable: this one drives the terms, the metal group and the condition list, the
// other decides on finance and OKRB.
int TForm1::viewedSessionValue(const char *field) const
{
    return int(m_e.dm.ClientDataSetSesTobe1->asInt(QLatin1String(field)));
}

int TForm1::currentSessionValue(const char *field) const
{
    return int(m_e.dm.ClientDataSetSesTobe->asInt(QLatin1String(field)));
}

int TForm1::directionTag() const
{
    return CBxNaprav->property("Tag").toInt();
}

// Although const, this moves the current row of the shared finance list. A 0 means either that the
// choice has no row or that the row holds 0; financeChanged treats both alike.
int TForm1::financePrFinance() const
{
    // The list is shared with the new-bid form: its row is this window's choice.
    if (!cxLCBFinance->syncDataSetToValue())
        return 0;
    return int(m_e.dm.ClientDataSetFinance->asInt(QStringLiteral("pr_finance")));
}

// --- Opening ---

void TForm1::fillFromBid()
{
    // The steps build on each other. The bid's fields go into m_bid, the session, subgroup and
    // direction prepare the shared lists, the controls then get their values, and the texts and
    // visibilities worked out from those values come last.
    auto &dm = m_e.dm;
    const SessionContext &session = m_e.session;
    m_bid.id_naprav = bidText("id_naprav");
    m_bid.id_session = bidText("id_session");
    m_bid.name_client = bidText("name_client");
    m_bid.id_trader = bidText("id_trader");
    m_bid.id_saler = bidText("id_saler");
    m_bid.id_good = bidText("id_good");
    m_bid.code_subgroup = bidText("code_subgroup");
    m_bid.id_usl_post = bidText("id_usl_post");
    m_bid.add_usl_post = bidText("add_usl_post");
    m_bid.vat = int(dm.ClientDataSetOLDZAJAV->asInt(QStringLiteral("vat")));
    m_bid.id_branch = bidText("id_branch");
    const bool sale = isSaleText(m_bid.id_naprav);

    // The new-bid form's country and condition go: their lists now serve this window.
    m_e.newBid.cxLCBCountry->clearValue();
    m_e.newBid.cxLCBUslPost->clearValue();

    // The last argument is the direction, 1 for a purchase and 2 for a sale. toInt gives 0 if the
    // stored client is not a number.
    m_e.newBid.UslPostRezident(m_bid.name_client.toInt(), 1, viewedSessionValue("id_type_market"),
                               viewedSessionValue("id_session_type"), sale ? 2 : 1);
    // Disabling bars the click only. applyVat can still check this button from code when the bid
    // is stored without VAT.
    if (session.firmRez == 2)
        RBNotNds->setEnabled(false);

    // Must be set before the delivery condition gets its value below, because uslPostChanged
    // compares this text with the warehouse session type.
    lblTypeSession->setText(shownNumber(session.formSessionType));
    if (session.formSessionType == kWareHouseSessionType) {
        showWareHouse(true);
        cxCurEdWareHouse->setText(bidText("warehouse_num_real"));
        cxLCBLocation->setEnabled(false);
    } else {
        showWareHouse(false);
        cxLCBLocation->setEnabled(true);
    }

    // These values are set ahead of the refreshes, so that lists which take them as parameters are
    // fetched for this bid and not for the previous user of the data module.
    dm.wsIdSubGroup = m_bid.code_subgroup;
    dm.ID_COUNTRY = bidText("code_countries");
    dm.DATE_SES = stageListDate(dm, m_e.IdSessionCur);
    dm.wsIdgood = bidText("code_good");
    for (ClientDataSet *list : {dm.ClientDataSetSubGroups, dm.ClientDataSetNmGood, dm.ClientDataSetCountries,
                                dm.ClientDataSetCode_val, dm.ClientDataSetEdIzm, dm.ClientDataSetMade,
                                dm.ClientDataSetOKRB, dm.ClientDataSetFinance})
        list->refresh();
    m_cascade->setSubGroup(m_bid.code_subgroup);

    // Has to come before the finance lookup is set up, since that test asks directionTag, and
    // before the values go in, since the warning icons ask it too.
    setDirection(sale);

    const int currentType = currentSessionValue("ID_SESSION_TYPE");
    const int currentMarket = currentSessionValue("ID_TYPE_MARKET");
    cxLCBFinance->clearValue();
    // A finance source needs market 1, a purchase, and session type 0 or 8. With market 1 and a
    // purchase, type 8 enables the lookup and narrows its list to pr_finance=0, type 0 enables it
    // with the full list, and type 5 disables it.
    cxLCBFinance->setEnabled(currentMarket == 1 && directionTag() == 1 &&
                             (currentType == 0 || currentType == kProcurementSessionType));
    setFilter(dm.ClientDataSetFinance,
              currentType == kProcurementSessionType ? QStringLiteral("pr_finance=0") : QString());
    cxLCBOKRB->clearValue();
    // The enabled state chosen here and for finance decides further down whether the stored
    // id_okrb and id_finance are put back; a disabled lookup keeps the cleared value. The row
    // count is that of the list refreshed above.
    cxLCBOKRB->setEnabled(currentMarket == 1 && currentType == 0 && dm.ClientDataSetOKRB->active() &&
                          dm.ClientDataSetOKRB->recordCount() > 0);

    // The size goes in before the good, because goodChanged picks the visible size control by the
    // size code held at that moment.
    fillSize(bidText("code_size"), bidText("size_good"));

    cxLCBNameGood->setValue(bidText("code_good"));
    cxLCBMarka->setValue(bidText("code_marka"));
    cxLCBStandart->setValue(bidText("code_standart"));
    cxLCBTnVed->setValue(bidText("code_ctnved"));
    cxLCBCountry->setValue(bidText("code_countries"));
    cxLCBFirmMade->setValue(bidText("code_firm_made"));
    cxLCBEdIzm->setValue(bidText("ed_izm"));
    cxLCBCodeVal->setValue(bidText("code_val"));
    cxUpdateCurEdLotValue->setText(groupedNumberText(bidText("lot_value")));
    cxCurEdPrice->setText(groupedNumberText(bidText("start_price")));
    chooseLocationByText(bidText("location"));

    // A procurement bid whose terms disagree starts without them: they are entered anew.
    if (!(currentType == kProcurementSessionType &&
          dm.ClientDataSetOLDZAJAV->asInt(QStringLiteral("pr")) == kTermsToCorrect))
        fillTerms();
    cxBEDeliveryPeriod->setEnabled(viewedSessionValue("id_session_type") != kProcurementSessionType);

    // uslPostChanged answers this change and compares the condition with m_bid, so id_usl_post,
    // vat and add_usl_post must be in m_bid by now.
    cxLCBUslPost->setValue(m_bid.id_usl_post);
    cxETAddInformation->setText(bidText("add_information"));
    cxCurEdCefEdIzm->setText(groupedNumberText(bidText("stat_koef_edizm")));
    // Code 1 selects the second entry, "Да"; every other code selects "Нет".
    CBOrganization->setCurrentIndex(dm.ClientDataSetOLDZAJAV->asInt(QStringLiteral("code_pref")) == 1 ? 1
                                                                                                      : 0);
    cxETDopUslpPost->setText(m_bid.add_usl_post);
    if (cxLCBOKRB->isEnabled())
        cxLCBOKRB->setValue(bidText("id_okrb"));
    if (cxLCBFinance->isEnabled())
        cxLCBFinance->setValue(bidText("id_finance"));
    cxLCBBranch->setValue(m_bid.id_branch);

    const bool coke = viewedSessionValue("id_metall_group") == kCokeProductsMetallGroup;
    cxBtnAddInfoKoks->setVisible(coke);
    // Read-only blocks typing but not setText, so the coke window can still write its result into
    // the field.
    cxETAddInformation->setReadOnly(coke);

    // The coefficient is needed only when the bid's unit is not the base unit. Without a unit
    // there is nothing to compare, and both controls keep the state they had.
    if (cxLCBEdIzm->hasText()) {
        const bool differs = !sameCode(cxLCBEdIzm->valueText(), m_cascade->baseEdIzm());
        lblCefEdIzm->setVisible(differs);
        cxCurEdCefEdIzm->setVisible(differs);
    }
    cxETUslPostresult->setText(cxLCBUslPost->hasRow()
                                   ? conditionWithPlace({cxLCBUslPost, lblPlace, cxLCBPlace, cxETPlace}, this)
                                   : QString());
    // Comes after the price and the quantity because it ends in SUMNDS, which by then has all its
    // inputs.
    applyVat(bidText("act"));

    CBOrganization->setEnabled(m_e.newBid.code_pref_client(session.firmId) == 1);
    GetBranch(session.docFirm != 0 ? 1 : 0);
}

void TForm1::setDirection(bool sale)
{
    // The stored direction holds in every metal group; in scrap sessions (group 8) the sale's
    // list filters are not applied (the operations below skip them there).
    if (sale) {
        CBxNaprav->setCurrentIndex(1);
        CBxNaprav->setProperty("Tag", 2);
        lblLocation->show();
        cxLCBLocation->show();
        m_e.newBid.Standart(2);
        m_e.newBid.filterListsForDirection(2);
    } else {
        // Drops whatever filter the shared country list still carries. It must come before
        // filterListsForDirection, or it could undo a filter set there.
        setFilter(m_e.dm.ClientDataSetCountries, QString());
        m_e.newBid.Standart(1);
        CBxNaprav->setCurrentIndex(0);
        CBxNaprav->setProperty("Tag", 1);
        lblLocation->hide();
        cxLCBLocation->hide();
        m_e.newBid.filterListsForDirection(1);
    }
}

// The lookup keeps the size code even while it is hidden behind the free text, because goodChanged
// and formState read the code from it.
void TForm1::fillSize(const QString &codeSize, const QString &sizeText)
{
    cxLCBSizeGood->setValue(codeSize);
    const bool freeText = sameCode(codeSize, QString::number(kFreeTextSizeCode));
    if (freeText)
        cxETSizeGood->setText(sizeText);
    cxLCBSizeGood->setVisible(!freeText);
    cxETSizeGood->setVisible(freeText);
}

// A blank name leaves the lookup untouched, so no search is made for an empty location.
void TForm1::chooseLocationByText(const QString &text)
{
    // The stored bid keeps the location's name only.
    if (!text.trimmed().isEmpty())
        cxLCBLocation->setValueByText(text);
}

void TForm1::fillTerms()
{
    const ClientDataSet *bid = m_e.dm.ClientDataSetOLDZAJAV;
    const auto number = [bid](const char *field) { return int(bid->asInt(QLatin1String(field))); };
    // Each wording is set before its numbers are assigned, so the numbers that remain are the
    // stored ones, whatever setting the wording does to them.
    m_terms->setDeliveryPeriodText(bidText("delivery_period"));
    DeliveryDaysNew = number("Delivery_Days");
    DeliveryDayFromNew = number("Delivery_Day_From");
    m_terms->setPaymentTermsText(bidText("usl_opl"));
    PrepayPercentNew = number("Prepay_Percent");
    PrepayDaysNew = number("Prepay_Days");
    RemainDaysNew = number("Remain_Days");
}

// act holds either a rate or a dash for "no VAT". A stored " 20 " puts 20 into the rate field and
// checks RBNds; a "-" checks RBNotNds and leaves the rate field as it was.
void TForm1::applyVat(const QString &act)
{
    if (act.trimmed() != u"-") {
        // By now the field is connected, so a changed text passes through ndsRateEdited: an
        // invalid stored rate brings up the message and is replaced by the default.
        cxCalcEdNds->setText(act.trimmed());
        RBNds->setChecked(true);
    } else {
        RBNotNds->setChecked(true);
    }
    vatClicked();
}

// A nonzero pr_client asks for the branches of the bid's client, zero for those of the user's own
// firm. The ids must be set before the refresh, and the stored branch is put back after it, when
// the new rows are there. With no rows the lookup stays hidden, as buildForm left it.
void TForm1::GetBranch(int pr_client)
{
    auto &dm = m_e.dm;
    cxLCBBranch->clearValue();
    const QString firm = QString::number(m_e.session.firmId);
    dm.id_firm_client = pr_client != 0 ? m_bid.name_client : firm;
    dm.id_firm = firm;
    dm.id_trader = QString::number(m_e.session.traderId);
    dm.ClientDataSetBranch->refresh();
    const bool any = !dm.ClientDataSetBranch->isEmpty();
    if (any) {
        cxLCBBranch->show();
        lblBranch->show();
        cxLCBBranch->setValue(m_bid.id_branch);
    }
}

void TForm1::showWareHouse(bool shown)
{
    lblWareHouse->setVisible(shown);
    cxCurEdWareHouse->setVisible(shown);
}

// --- Field behaviour ---

void TForm1::goodChanged()
{
    // Clearing the good leaves the two size controls as they are; a choice between them is made
    // only for a chosen good.
    if (cxLCBNameGood->valueText().isEmpty())
        return;
    const bool freeText = sameCode(cxLCBSizeGood->valueText(), QString::number(kFreeTextSizeCode));
    cxLCBSizeGood->setVisible(!freeText);
    cxETSizeGood->setVisible(freeText);
}

// Like the other warning icons, this one is for purchases: directionTag gives 1 only there.
void TForm1::countryLeft()
{
    ImgCountry->setVisible(cxLCBCountry->valueText() != kNoCountry && directionTag() == 1);
}

void TForm1::refreshStandartWarning()
{
    // The code kNoStandart counts as no standard, the same as an empty value, and raises no
    // warning.
    const QString standart = cxLCBStandart->valueText();
    ImgStandart->setVisible(!standart.isEmpty() && !sameCode(standart, QString::number(kNoStandart)) &&
                            directionTag() == 1);
}

void TForm1::refreshMarkaWarning()
{
    // The test uses the shown name, not the code, since a dash as the name means that no grade is
    // given.
    const QString marka = cxLCBMarka->text().trimmed();
    ImgMarka->setVisible(!marka.isEmpty() && marka != u"-" && directionTag() == 1);
}

void TForm1::refreshSizeWarning()
{
    ImgSize->setVisible(cxLCBSizeGood->hasText() && directionTag() == 1);
}

void TForm1::uslPostChanged()
{
    const PlaceControls place{cxLCBUslPost, lblPlace, cxLCBPlace, cxETPlace};
    // Hidden first, so that the early return below also leaves no warehouse number on screen.
    showWareHouse(false);
    // No condition shown (cleared, or the list does not hold it): no place to ask for and no
    // resulting text.
    if (!cxLCBUslPost->hasRow()) {
        hidePlace(place);
        setPlaceTag(place, 0);
        cxETUslPostresult->clear();
        return;
    }
    const int naprav = isSaleText(m_bid.id_naprav) ? 2 : 1;
    // The stored VAT mark and additional text belong to the stored condition, so they are passed
    // on only while that condition is selected. Any other choice starts with 0 and an empty text,
    // and going back to the stored condition brings the stored ones in again.
    if (sameCode(cxLCBUslPost->valueText(), m_bid.id_usl_post))
        UslPost(m_e.dm, place, naprav, m_bid.vat, m_bid.add_usl_post);
    else
        UslPost(m_e.dm, place, naprav, 0, QString());
    // The number needs both a sale and session type 5. For a purchase in such a session this hides
    // the field that fillFromBid had shown.
    const bool wareHouse = isSaleWindow() && lblTypeSession->text() == QString::number(kWareHouseSessionType);
    showWareHouse(wareHouse);
    m_e.dm.bNotUseIdUspPost = wareHouse;
    cxETUslPostresult->setText(conditionWithPlace(place, this));
}

// Serves both the list of places and the typed place. It can also run while uslPostChanged is
// still setting up those controls; the text that stays is the one composed at the end of that
// handler.
void TForm1::placeChanged()
{
    if (!cxLCBUslPost->hasRow())
        return;
    cxETUslPostresult->setText(conditionWithPlace({cxLCBUslPost, lblPlace, cxLCBPlace, cxETPlace}, this));
}

void TForm1::financeChanged()
{
    auto &dm = m_e.dm;
    // Both choices are remembered before the lists are reopened, because the new rows need not
    // contain them, and are set again at the end.
    const QVariant okrb = cxLCBOKRB->value();
    const QVariant condition = cxLCBUslPost->value();
    // The lists are fetched before they are replaced: one that cannot be had stays as shown, with
    // what was chosen from it.
    ClientDataSet *okrbList = dm.ClientDataSetOKRB;
    ClientDataSet *conditions = dm.ClientDataSetUsl_post;
    if (financePrFinance() == 1 && cxLCBFinance->isEnabled()) {
        if (cxLCBFinance->value().isValid())
            dm.P_ID_FINANCE = cxLCBFinance->valueText();
        dm.setUslPostFinanceProvider(true);
        // pr_fin runs opposite to pr_finance: it is 0 when the chosen source has pr_finance 1, and
        // 1 otherwise.
        dm.pr_fin = 0;
        dm.setOKRBFinanceProvider(true);
        cxLCBUslPost->setEnabled(true);
    } else {
        dm.pr_fin = 1;
        dm.setUslPostFinanceProvider(false);
        dm.setOKRBFinanceProvider(false);
    }
    // Reopened only after the providers have been switched, since a list opened earlier would
    // still come from the previous one.
    conditions->reopen();
    okrbList->reopen();
    // The old choices are looked up in the new lists. If the new list lacks the condition,
    // uslPostChanged finds no row and clears the place and the resulting text.
    cxLCBOKRB->setValue(okrb);
    cxLCBUslPost->setValue(condition);
}

void TForm1::vatClicked()
{
    // Hiding the rate keeps its text, so switching back to the VAT button shows the same rate
    // again.
    cxCalcEdNds->setVisible(RBNds->isChecked());
    SUMNDS();
}

void TForm1::SUMNDS()
{
    SumNdsResult result;
    try {
        // The qualification picks the free function, which the member of the same name would
        // otherwise hide. It works on the raw field texts and may throw MoneyError, in which case
        // the total shown before stays.
        result = workspace::SUMNDS(cxCurEdPrice->text(), cxUpdateCurEdLotValue->text(), RBNds->isChecked(),
                                   cxCalcEdNds->text());
    } catch (const MoneyError &e) {
        showError(this, errorText(e));
        return;
    }
    switch (result.action) {
    case SumNdsResult::Action::None:
        break;
    case SumNdsResult::Action::ResetPrice:
        // A changed text raises textChanged and so runs SUMNDS again with a price of 0. If the
        // field already holds "0" no signal follows, which keeps this from looping.
        cxCurEdPrice->setText(QStringLiteral("0"));
        break;
    case SumNdsResult::Action::SetTotal:
        cxCurrencyEdit1->setText(totalText(result.total));
        break;
    }
}

void TForm1::ndsRateEdited()
{
    // Connected to textChanged, so the rate is checked at each change of the text and not on
    // leaving the field.
    if (isVatRateValid(cxCalcEdNds->text()))
        return;
    showMessage(this, kInvalidEditVatRateMessage);
    // This calls the handler a second time, so kDefaultVatRate must itself pass isVatRateValid;
    // otherwise the message would appear again.
    cxCalcEdNds->setText(kDefaultVatRate);
}

// Tells the terms editors which windows they serve. Both pointers are borrowed, the one to the
// edit window from m_terms, so the result must not outlive this form.
TermsWindows TForm1::termsWindows()
{
    TermsWindows windows;
    // The window is opened from "Мои заявки", which stays the active tab while it is open.
    windows.activeTab = TermsWindows::OwnBidsTab;
    windows.mainWindow = &m_e.newBid.termsTarget();
    windows.editWindow = m_terms.get();
    return windows;
}

void TForm1::paymentTermsClicked()
{
    const int type = viewedSessionValue("id_session_type");
    m_e.dm.TYPE_SESSION = QString::number(type);
    TPaymentTermsParams params;
    params.PrepayPercent = PrepayPercentNew;
    params.PrepayDays = PrepayDaysNew;
    params.RemainDays = RemainDaysNew;
    params.AfterPaymentNotice = type == kProcurementSessionType ? 1 : 0;
    bool changed = false;
    // The editor starts from the numbers held now. Neither params nor changed is read afterwards;
    // the next step works with the text of the field and the binding.
    EditPaymentTerms(params, changed, this, *m_e.dm.clntdtSroki, termsWindows(),
                     viewedSessionValue("id_metall_group"));
    AfterPaymentTermsEdit(*m_terms, cxBEUslOpl->text(), type);
    // The editor has reset the new-bid form's days; its wording goes with them.
    m_e.newBid.termsTarget().setPaymentTermsText(QString());
}

void TForm1::deliveryPeriodClicked()
{
    const int type = viewedSessionValue("id_session_type");
    m_e.dm.TYPE_SESSION = QString::number(type);
    TDeliveryPeriodParams params;
    params.DeliveryDays = DeliveryDaysNew;
    // The starting point offered is derived from the prepayment percentage and not from
    // DeliveryDayFromNew, so a change of the payment terms also affects what this editor proposes.
    params.DeliveryDayFrom = OfferedDeliveryDayFrom(PrepayPercentNew);
    params.AfterPaymentNotice = type == kProcurementSessionType ? 1 : 0;
    bool changed = false;
    EditDeliveryPeriod(params, changed, this, *m_e.dm.clntdtSroki, termsWindows());
}

void TForm1::addInfoKoksClicked()
{
    const int subGroup = m_bid.code_subgroup.toInt();
    // The current text goes in and the callback writes the new one back. The callback refers to
    // this form, so it must not be called once the window is gone.
    m_e.newBid.cokeWindow().editAddInformation(
        subGroup, cokeTagForEditWindow(isSaleWindow()), cxETAddInformation->text(),
        [this](const QString &text) { cxETAddInformation->setText(text); });
}

// --- Saving ---

NewBidForm TForm1::formState() const
{
    // Visibility and enabled state are asked relative to this form. A control then counts as
    // visible if it would appear with the window, so the snapshot does not depend on whether the
    // window itself is on screen.
    const auto lookup = [this](const LookupComboBox *c) {
        LookupState s;
        s.value = c->valueText();
        s.text = c->text();
        s.visible = c->isVisibleTo(this);
        s.enabled = c->isEnabledTo(this);
        return s;
    };
    const auto edit = [this](const QLineEdit *e) { return EditState{e->text(), e->isVisibleTo(this)}; };
    // Stands for a lookup that this window does not have: empty, hidden and enabled.
    const LookupState none{QString(), QString(), false, true};

    NewBidForm f;
    f.subGroup = {m_bid.code_subgroup, QString(), false, true};
    f.good = lookup(cxLCBNameGood);
    f.size = lookup(cxLCBSizeGood);
    f.marka = lookup(cxLCBMarka);
    f.standart = lookup(cxLCBStandart);
    f.tnved = lookup(cxLCBTnVed);
    f.okrb = lookup(cxLCBOKRB);
    f.country = lookup(cxLCBCountry);
    f.firmMade = lookup(cxLCBFirmMade);
    f.location = lookup(cxLCBLocation);
    f.edIzm = lookup(cxLCBEdIzm);
    f.codeVal = lookup(cxLCBCodeVal);
    // The value is the direction number, "2" for a sale and "1" otherwise, not the combo's index.
    f.naprav = {QString::number(isSaleWindow() ? 2 : 1), CBxNaprav->currentText(), false, true};
    f.uslPost = lookup(cxLCBUslPost);
    f.place = lookup(cxLCBPlace);
    f.clientAgreem = none;
    f.client = none;
    f.branch = lookup(cxLCBBranch);
    f.finance = lookup(cxLCBFinance);

    f.lotValue = edit(cxUpdateCurEdLotValue);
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

    f.markaCaption = lblMarka->text();
    f.sizeCaption = lblSizeGood->text();
    f.placeCaption = lblPlace->text();
    f.placeTag = lblPlace->property("Tag").toInt();

    f.firmId = m_e.session.firmId;
    f.traderId = m_e.session.traderId;
    f.PrepayPercentNew = PrepayPercentNew;
    f.PrepayDaysNew = PrepayDaysNew;
    f.RemainDaysNew = RemainDaysNew;
    f.DeliveryDaysNew = DeliveryDaysNew;
    f.DeliveryDayFromNew = DeliveryDayFromNew;
    f.lblSessionType = lblTypeSession->text();

    f.sessionId = m_bid.id_session;
    f.sessionMetallGroup = viewedSessionValue("id_metall_group");
    f.baseEdIzm = m_cascade->baseEdIzm();
    f.financePrFinance = financePrFinance();
    const ClientDataSet *okrb = m_e.dm.ClientDataSetOKRB;
    // A closed list counts as having no rows, and its record count is not asked for.
    f.okrbRowCount = okrb->active() ? okrb->recordCount() : 0;
    return f;
}

// The identifying fields come from the copy made at opening, so the save concerns the bid that was
// opened even if the own-bids list has since moved to another row.
EditedBid TForm1::editedBid() const
{
    EditedBid bid;
    bid.id_session = m_bid.id_session;
    bid.name_client = m_bid.name_client;
    bid.id_trader = m_bid.id_trader;
    bid.id_saler = m_bid.id_saler;
    bid.id_good = m_bid.id_good;
    bid.code_subgroup = m_bid.code_subgroup;
    bid.sizeFreeText = cxETSizeGood->text();
    return bid;
}

// Describes the current session, whereas formState carries the session id stored in the bid.
// saveEditedBid gets both and the two can differ.
EditContext TForm1::editContext() const
{
    EditContext context;
    context.idSessionCur = m_e.IdSessionCur;
    context.dateReg = m_e.dm.ClientDataSetSesTobe->asString(QStringLiteral("DATE_REG"));
    context.mainSessionType = shownNumber(m_e.session.formSessionType);
    return context;
}

// The questions of saving go through ui, so the steps here do not depend on message boxes;
// button5Click supplies the implementation that uses them.
EditOutcome TForm1::saveBid(IFilingUi &ui)
{
    // The lists are shared: the rows the record reads are this window's choices.
    for (LookupComboBox *lookup : {cxLCBSizeGood, cxLCBFinance, cxLCBUslPost})
        lookup->syncDataSetToValue();
    BusyEditingService service(m_e.dm.HTTPRIO1);
    const EditOutcome out =
        saveEditedBid(formState(), editedBid(), editContext(), ui, service, [this](int idSession) {
            // The stage question does not pass through BusyEditingService, so it needs a busy
            // cursor of its own.
            BusyCursor busy;
            return SessionStage(m_e.dm, idSession);
        });
    // ownBids may be null, and then there is no tree to expand after sending.
    if (out.status == EditOutcome::Status::Sent && m_e.ownBids)
        m_e.ownBids->view()->expandAll();
    // accept ends the exec call in EditOwnBid. With any other outcome the window stays open and
    // keeps what the user entered.
    if (out.closesWindow())
        accept();
    return out;
}

// The returned outcome needs no handling here, since saveBid has already closed the window or left
// it open.
void TForm1::button5Click()
{
    MessageBoxFilingUi ui(this);
    saveBid(ui);
}

} // namespace workspace
