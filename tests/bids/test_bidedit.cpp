// Editing a stored bid without a window: the refusals of "Редактировать заявку", the field
// checks of "Изменить заявку" in their order, and the whole save with recording fakes.
#include "bidformfixtures.h"
#include "localhttpserver.h"

#include "bids/bidedit.h"
#include "soap/envelope.h"
#include "soap/transport.h"
#include "tradingservice/datasetfilter.h"
#include "tradingservice/loader_offerts_intf.h"

#include <QTest>

#include <functional>

using fixtures::edit;
using fixtures::lookup;
using workspace::EditContext;
using workspace::EditedBid;
using workspace::EditOutcome;
using workspace::IFilingUi;
using workspace::NewBidForm;

// saving_data() has a column of this type, and QTest passes column values through the meta-type
// system.
Q_DECLARE_METATYPE(EditOutcome::Status)

namespace {

// Two trailing blanks here, three in B. While editing, the shorter prompt is expected for the
// warehouse number alone; the other fields use B.
const QString A = QStringLiteral("Заполните поле  ");
const QString B = QStringLiteral("Заполните поле   ");
const QString kOkrbMissing =
    QStringLiteral("Не указан код ОКРБ 007 - 2012. Обратитесь в управление торгов металлопродукцией");
// Expected when the rules call answers -101 or -501 for a purchase.
const QString kDeadline =
    QStringLiteral("Истек срок редактирования заявок на покупку (см. п.2.4 Регламента биржевых торгов в "
                   "секции металлопродукции, код ТН ВЭД ЕАЭС - 7308)");
// Used for stage 4 both when the edit window is opened and when it is saved, for either direction.
const QString kClosed = QStringLiteral("Закрыта стадия редактирования заявок");

// The edit window's purchase: the filing fixture as the edit window shows it (no client or
// contract lookups; the stored bid's subgroup has no lookup).
NewBidForm editPurchase()
{
    NewBidForm f = fixtures::purchaseForm();
    f.client = fixtures::hidden();
    f.clientAgreem = fixtures::hidden();
    // The key is given while the text is empty. The form and kBid both hold 13, so element 38 of
    // the expected record is 13 whichever of them it is read from.
    f.subGroup = {QStringLiteral("13"), QString(), false, true};
    return f;
}

// A sale of a warehouse session, with a free place and the location chosen.
NewBidForm editSale()
{
    NewBidForm f = fixtures::saleForm();
    f.client = fixtures::hidden();
    f.clientAgreem = fixtures::hidden();
    f.subGroup = {QStringLiteral("13"), QString(), false, true};
    return f;
}

// The stored bid's own numbers, which go into the edited record beside the form's values. They all
// differ from one another, so two of them swapped in the record would show up in the comparison
// with kEditedPurchase.
const EditedBid kBid{"4100", "9051", "78", "502", "88123", "13", "Лист 2х1250х2500 по чертежу"};

// Session 4100 is the session of kBid too; saving() expects the stage lookup to receive it. The
// type is that of the main window, which can differ from the type on the form, and the default "0"
// stands for an ordinary session.
EditContext context(const QString &mainSessionType = QStringLiteral("0"))
{
    return {4100, QStringLiteral("22.12.2026"), mainSessionType};
}

// The edit record of editPurchase() for kBid, element by element.
const QStringList kEditedPurchase = {
    "",                                                               // 0
    "1250,5",                                                         // 1 quantity
    "1",                                                              // 2
    "4100",                                                           // 3 the bid's session
    "9051",                                                           // 4 the bid's client
    "1",                                                              // 5 purchase
    "796",                                                            // 6 unit
    "Труба бесшовная",                                                // 7
    "7304 19 300 0",                                                  // 8
    "1234,56",                                                        // 9 price
    "Допуск по длине ±5%",                                            // 10
    "Ст20",                                                           // 11
    "57х3,5",                                                         // 12
    "Без указания стандарта",                                         // 13
    "-",                                                              // 14
    "20",                                                             // 15 VAT rate
    "Любая",                                                          // 16
    "78",                                                             // 17 the bid's trader
    "502",                                                            // 18 the bid's firm
    "10",                                                             // 19 delivery days
    "17",                                                             // 20 place value
    "2",                                                              // 21 from the prepayment
    "88123",                                                          // 22 the bid
    "2410",                                                           // 23 classifier
    "",                                                               // 24
    "В течение 10 календарных дней с момента поступления предоплаты", // 25
    "933",                                                            // 26
    "Минск",                                                          // 27
    "4",                                                              // 28 financing
    "30",                                                             // 29 prepayment
    "5",                                                              // 30 its days
    "",                                                               // 31
    "60",                                                             // 32 remaining days
    "66",                                                             // 33 branch
    "",                                                               // 34 no location chosen
    "Франко-склад покупателя Минск",                                  // 35
    "Предоплата 30% в течение 5 банковских дней с момента регистрации договора на бирже и 70% "
    "в течение 60 банковских дней по факту поставки", // 36
    "0,025",                                          // 37 coefficient
    "13",                                             // 38 the bid's subgroup
    "345",                                            // 39
    "678",                                            // 40
    "91",                                             // 41
    "5114",                                           // 42
    "7304",                                           // 43
    "44",                                             // 44
    "0",                                              // 45 "000" as a whole number
    "85",                                             // 46
    "",                                               // 47
    "0",                                              // 48 "НЕТ"
    "",                                               // 49 purchase
};
// The price check draws on the record above in another order: 345, 91 and 678 are its elements 39,
// 41 and 40, then come 42 and 46, the prepayment 29, the VAT rate 15, price 9, quantity 1,
// currency 26 and unit 6. The last element is the date from context().
const QStringList kPurchasePriceCheck = {"",   "345",     "91",     "678", "5114", "85",        "30",
                                         "20", "1234,56", "1250,5", "933", "796",  "22.12.2026"};

// Records every box the save shows and answers questions from a script.
class ScriptedUi : public IFilingUi {
public:
    QList<bool> answers; // for the questions, in order; a question beyond them is a No
    QStringList shown;   // "?caption|text|icon" for questions, "!caption|text|icon" for messages

    bool askYesNo(const QString &caption, const QString &text, Icon icon) override
    {
        // Recording comes first, so questions answered with No are part of the expected lists too.
        shown << describe(u'?', caption, text, icon);
        // A question beyond the script must not reach takeFirst() on an empty list; it counts as
        // No. A save that asks more often than expected is thus stopped and does not go through
        // unnoticed.
        return !answers.isEmpty() && answers.takeFirst();
    }
    void showMessage(const QString &caption, const QString &text, Icon icon) override
    {
        shown << describe(u'!', caption, text, icon);
    }

    static QString describe(QChar kind, const QString &caption, const QString &text, Icon icon)
    {
        // Indexed by the icon's numeric value, so the order has to match IFilingUi::Icon and each
        // icon needs a name.
        static const char *const icons[] = {"none", "question", "error"};
        return kind + caption + u'|' + text + u'|' + QLatin1String(icons[int(icon)]);
    }
};

// Replaces the editing calls of the trading service. Arguments are stored first, then a set hook
// may throw, and otherwise the configured answer is returned. With the defaults the price is
// accepted and the update succeeds.
class FakeService : public workspace::IBidEditingService {
public:
    QString maxPrice = "0";
    QString answer = "Заявка № 88123 изменена";
    std::function<void()> failGetMaxPrice;
    std::function<void()> failUpdate;
    QList<QStringList> priceChecks;
    QList<QStringList> updated;

    QString GetMaxPrice(const QStringList &send) override
    {
        priceChecks << send;
        if (failGetMaxPrice)
            failGetMaxPrice();
        return maxPrice;
    }
    QString updateGood(const QStringList &send1) override
    {
        // Stored before the hook can throw. savingFailures() counts on this to tell an update that
        // failed on the server from one that was never sent.
        updated << send1;
        if (failUpdate)
            failUpdate();
        return answer;
    }
};

const QString kConfirm = QStringLiteral("?Подать заявку|Вы действительно хотите подать заявку?|question");

// Builds the recorded form of a box without caption or icon. While saving, refusals, missing
// fields and the service's reply are all expected in this form; only a failed call shows the error
// icon.
QString message(const QString &text)
{
    return "!|" + text + "|none";
}

// The answer is inserted as it came, so an empty one leaves a blank at the start of the text.
QString priceQuestion(const QString &answer)
{
    return "?Подать заявку|" + answer + " Вы действительно хотите сохранить заявку с такой ценой?|none";
}

} // namespace

class TestBidEdit : public QObject {
    Q_OBJECT
private slots:
    void opening_data();
    void opening();
    void openingFailure();
    void checksInTheirOrder();
    void fieldRules_data();
    void fieldRules();
    void saving_data();
    void saving();
    void savingFailures_data();
    void savingFailures();
    void savingThroughTheProxy();
};

void TestBidEdit::opening_data()
{
    QTest::addColumn<QString>("naprav");
    QTest::addColumn<int>("reglament");
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("refusal"); // empty: the window opens
    // The calls are compared as an ordered list. This catches a call that is made too early or
    // should not have been made at all.
    QTest::addColumn<QStringList>("calls");

    const QStringList rulesAndStage = {"Reglament", "SessionStage"};
    const QString purchaseClosed =
        QStringLiteral("Вы не можете редактировать заявку на ПОКУПКУ. Прием заявок на покупку завершен");
    const QString saleClosed =
        QStringLiteral("Вы не можете редактировать заявку на ПРОДАЖУ. Прием заявок на продажу завершен");
    // A passed deadline ends the opening at once: neither the limit nor the stage is asked for.
    QTest::newRow("purchase, deadline -101")
        << "покупка" << -101 << 1 << kDeadline << QStringList{"Reglament"};
    QTest::newRow("purchase, deadline -501 whatever the stage")
        << "покупка" << -501 << 4 << kDeadline << QStringList{"Reglament"};
    // The answer -100 leads to a second call that supplies the limit. Its text, "300 000 000" from
    // the fake, has to appear in the refusal.
    QTest::newRow("purchase above the limit")
        << "покупка" << -100 << 1 << "Невозможно редактировать заявку на покупку свыше 300 000 000"
        << QStringList{"Reglament", "Limit"};
    QTest::newRow("purchase allowed in stage 1") << "покупка" << 0 << 1 << QString() << rulesAndStage;
    // The answer -102 lies right beside the refusing -101 and is allowed. The rule therefore has
    // to compare with the single codes and not treat each negative answer as a refusal.
    QTest::newRow("purchase, any other answer allows")
        << "покупка" << -102 << 2 << QString() << rulesAndStage;
    QTest::newRow("purchase in stage 3") << "покупка" << 0 << 3 << purchaseClosed << rulesAndStage;
    QTest::newRow("purchase in stage 5") << "покупка" << 0 << 5 << purchaseClosed << rulesAndStage;
    QTest::newRow("purchase in stage 4") << "покупка" << 0 << 4 << kClosed << rulesAndStage;
    // Stage 6 closes sales only, so the same stage lets the purchase through here and refuses the
    // sale further down.
    QTest::newRow("purchase in stage 6") << "покупка" << 0 << 6 << QString() << rulesAndStage;
    // The direction is recognised with a capital letter too. The rules call in the expected list
    // shows that the bid is treated as a purchase from the start.
    QTest::newRow("purchase, capital letter") << "Покупка" << 0 << 3 << purchaseClosed << rulesAndStage;
    // The fake would answer -101, which refuses a purchase. The sale opens because it never asks
    // for the rules.
    QTest::newRow("sale: no rules check")
        << "продажа" << -101 << 3 << QString() << QStringList{"SessionStage"};
    QTest::newRow("sale in stage 2") << "продажа" << 0 << 2 << saleClosed << QStringList{"SessionStage"};
    QTest::newRow("sale in stage 6") << "продажа" << 0 << 6 << saleClosed << QStringList{"SessionStage"};
    QTest::newRow("sale in stage 4") << "продажа" << 0 << 4 << kClosed << QStringList{"SessionStage"};
    QTest::newRow("sale in stage 5") << "продажа" << 0 << 5 << QString() << QStringList{"SessionStage"};
    // An empty direction is neither a purchase nor a sale when the window opens: no rules call is
    // made, and stage 2, which refuses a sale, lets it through. The field checks treat it
    // differently and count it as a sale.
    QTest::newRow("no direction in stage 2") << "" << -101 << 2 << QString() << QStringList{"SessionStage"};
}

void TestBidEdit::opening()
{
    QFETCH(QString, naprav);
    QFETCH(int, reglament);
    QFETCH(int, stage);
    QFETCH(QString, refusal);
    QFETCH(QStringList, calls);

    QStringList made;
    workspace::EditOpeningCalls fake;
    // The shift binds tighter than the comma, so the call's name is appended first and the value
    // after the comma is what the lambda returns. The two fakes below work the same way.
    fake.reglament = [&] { return made << "Reglament", reglament; };
    fake.limit = [&] { return made << "Limit", QStringLiteral("300 000 000"); };
    fake.stage = [&] { return made << "SessionStage", stage; };
    QCOMPARE(workspace::editRefusal(naprav, fake).value_or(QString()), refusal);
    QCOMPARE(made, calls);
}

void TestBidEdit::openingFailure()
{
    // A failing call ends the opening with the error; nothing after it is asked.
    QStringList made;
    workspace::EditOpeningCalls fake;
    // The return type has to be written out. The body only throws, so the compiler would deduce
    // void, which does not fit a call expected to give a number.
    fake.reglament = [&]() -> int { throw soap::TransportError(0, "Не удалось установить соединение"); };
    fake.limit = [&] { return made << "Limit", QString(); };
    fake.stage = [&] { return made << "SessionStage", 1; };
    QVERIFY_THROWS_EXCEPTION(soap::TransportError, workspace::editRefusal("покупка", fake));
    // The failing call does not record itself, so an empty list means that neither the limit nor
    // the stage was asked for after it.
    QVERIFY(made.isEmpty());
}

void TestBidEdit::checksInTheirOrder()
{
    // A window on which every check fails: nothing chosen or typed, every control shown, a
    // warehouse session, both place controls asking for a required place, a budget source
    // with a classifier list. No direction counts as a sale, so the sale checks fail too; the
    // classifier checks wait for the purchase.
    NewBidForm f;
    f.placeCaption = "Адрес склада продавца";
    f.placeTag = 1;
    // The form's own session type. The loop also passes "5" as the main window's type, so both
    // sources agree and the warehouse check applies.
    f.lblSessionType = "5";
    f.financePrFinance = 1;
    f.okrbRowCount = 3;
    // A copy, because the steps also change the stored bid's values while kBid is shared by the
    // other tests.
    EditedBid bid = kBid;
    // With a free-text size in place the step with size 3002 would pass at once, and the size
    // would not be reported a second time.
    bid.sizeFreeText.clear();

    // Unlike the steps for a new bid, these can also mend the stored bid, since the text of size
    // 3002 is taken from there.
    struct Step {
        const char *mended;
        std::function<void(NewBidForm &, EditedBid &)> mend;
        QString next;
    };
    // The steps are cumulative and follow the order of the edit window, which is not that of a new
    // bid: payment terms and delivery period come before quantity and price, and the warehouse
    // number before the location. Size 3002 with an empty text leaves the same message standing
    // until the bid's free text is filled in.
    const QList<Step> steps = {
        {"nothing yet", [](NewBidForm &, EditedBid &) {}, B + "Наименование товара"},
        {"good", [](NewBidForm &f, EditedBid &) { f.good = lookup("7101", "Кокс литейный"); },
         B + "Страна происхождения товара"},
        {"country", [](NewBidForm &f, EditedBid &) { f.country = lookup("643", "Россия"); },
         B + "Предприятие, изготовитель товара"},
        {"manufacturer", [](NewBidForm &f, EditedBid &) { f.firmMade = lookup("8", "ПАО «Кокс»"); },
         B + "Типоразмер"},
        {"size 3002 without its text", [](NewBidForm &f, EditedBid &) { f.size = lookup("3002", ""); },
         B + "Типоразмер"},
        {"free-text size", [](NewBidForm &, EditedBid &b) { b.sizeFreeText = "По чертежу № 7"; },
         B + "Марка"},
        {"grade", [](NewBidForm &f, EditedBid &) { f.marka = lookup("3", "6500"); },
         B + "Стандарты (ГОСТ, ТУ)"},
        {"standard", [](NewBidForm &f, EditedBid &) { f.standart = lookup("5", "ГОСТ 3340-88"); },
         B + "Код ТНВЭД"},
        {"customs code", [](NewBidForm &f, EditedBid &) { f.tnved = lookup("6", "2704001100"); },
         B + "Единица измерения количества товара"},
        {"unit", [](NewBidForm &f, EditedBid &) { f.edIzm = lookup("796", "шт"); }, B + "Условия оплаты"},
        {"payment terms",
         [](NewBidForm &f, EditedBid &) { f.uslOpl = edit("Оплата в течение 5 банковских дней"); },
         B + "Срок поставки"},
        {"delivery period",
         [](NewBidForm &f, EditedBid &) { f.deliveryPeriod = edit("В течение 10 календарных дней"); },
         B + "Количество/объем"},
        {"quantity", [](NewBidForm &f, EditedBid &) { f.lotValue = edit("10"); }, B + "Валюта цены"},
        {"currency", [](NewBidForm &f, EditedBid &) { f.codeVal = lookup("933", "BYN"); },
         B + "Цена без НДС"},
        {"price", [](NewBidForm &f, EditedBid &) { f.price = edit("120"); }, B + "Условия поставки"},
        {"delivery condition", [](NewBidForm &f, EditedBid &) { f.uslPost = lookup("1", "Самовывоз"); },
         B + "Источник финансирования"},
        {"financing", [](NewBidForm &f, EditedBid &) { f.finance = lookup("2", "Бюджет"); },
         A + "Номер склада"},
        {"warehouse 0", [](NewBidForm &f, EditedBid &) { f.wareHouse = edit("0"); }, A + "Номер склада"},
        {"warehouse", [](NewBidForm &f, EditedBid &) { f.wareHouse = edit("17"); },
         B + "Местонахождение товара"},
        {"location", [](NewBidForm &f, EditedBid &) { f.location = lookup("3", "Склад биржи"); },
         B + "Адрес склада продавца"},
        {"place lookup", [](NewBidForm &f, EditedBid &) { f.place = lookup("16", "Минск"); },
         B + "Адрес склада продавца"},
        {"free place", [](NewBidForm &f, EditedBid &) { f.placeText = edit("ул. Заводская, 1"); },
         B + "Коэф. приведения в тонны ед. изм. товара"},
        // The classifier checks come before the sale's: a purchase meets them now.
        {"direction: purchase", [](NewBidForm &f, EditedBid &) { f.naprav = lookup("1", "Покупка"); },
         B + "ОКРБ 007-2012"},
        {"classifier list turns out empty", [](NewBidForm &f, EditedBid &) { f.okrbRowCount = 0; },
         kOkrbMissing},
        {"classifier", [](NewBidForm &f, EditedBid &) { f.okrb = lookup("25", "19.10.10.100"); },
         B + "Коэф. приведения в тонны ед. изм. товара"},
        {"coefficient 0", [](NewBidForm &f, EditedBid &) { f.cefEdIzm = edit("0"); },
         B + "Коэф. приведения в тонны ед. изм. товара"},
        {"coefficient", [](NewBidForm &f, EditedBid &) { f.cefEdIzm = edit("0,025"); }, QString()},
    };
    for (const Step &step : steps) {
        step.mend(f, bid);
        // The empty string stands for "no message" and matches the last step, after which the
        // window has nothing left to report.
        const QString next = workspace::editEmptyFields(f, bid, context("5")).value_or(QString());
        QVERIFY2(next == step.next,
                 qPrintable(QStringLiteral("after %1: %2").arg(QLatin1String(step.mended), next)));
    }
}

void TestBidEdit::fieldRules_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<int>("change");
    QTest::addColumn<QString>("mainSessionType");
    QTest::addColumn<QString>("message"); // empty: the window passes

    QTest::newRow("purchase as filled") << false << 0 << "0" << QString();
    QTest::newRow("sale as filled") << true << 0 << "5" << QString();
    // Editing accepts a quantity of 0, whereas the checks for a new bid refuse "0,0000". Here the
    // field only has to hold some text.
    QTest::newRow("quantity 0 is not empty") << false << 1 << "0" << QString();
    QTest::newRow("tonne needs no coefficient") << false << 2 << "0" << QString();
    QTest::newRow("unit 166 with its 0,001") << false << 3 << "0" << QString();
    // The coefficient is demanded for a unit other than the tonne even though its control is
    // hidden, so hiding it does not switch the check off.
    QTest::newRow("hidden coefficient of another unit")
        << false << 4 << "0" << B + "Коэф. приведения в тонны ед. изм. товара";
    // The lookup text is empty, but kBid brings its own free-text size, and for 3002 that is
    // sufficient.
    QTest::newRow("size lookup of 3002 without a text, free text given") << false << 5 << "0" << QString();
    QTest::newRow("purchase without location") << false << 6 << "0" << QString();
    QTest::newRow("sale without location") << true << 6 << "5" << B + "Местонахождение товара";
    // This row and the next apply the same change, a warehouse number of 0. They differ only in
    // the main window's session type, and that alone decides whether the number is demanded.
    QTest::newRow("warehouse of a sale, warehouse session") << true << 7 << "5" << A + "Номер склада";
    QTest::newRow("warehouse of a sale, ordinary session") << true << 7 << "0" << QString();
    QTest::newRow("optional free place left empty") << true << 8 << "5" << QString();
    QTest::newRow("required free place") << true << 9 << "5" << B + "Пункт отгрузки";
    // Neither a source nor a classifier row is present. The missing source must be reported, and
    // no complaint about the classifier may take its place.
    QTest::newRow("financing without a classifier list")
        << false << 10 << "0" << B + "Источник финансирования";
    QTest::newRow("own money needs no classifier") << false << 11 << "0" << QString();
}

void TestBidEdit::fieldRules()
{
    QFETCH(bool, sale);
    QFETCH(int, change);
    QFETCH(QString, mainSessionType);
    QFETCH(QString, message);
    NewBidForm f = sale ? editSale() : editPurchase();
    EditedBid bid = kBid;
    switch (change) {
    case 1:
        f.lotValue = edit("0");
        break;
    case 2:
        f.edIzm = lookup("168", "т");
        // Unit 168 is the tonne, for which an empty coefficient is accepted. With another unit the
        // same empty field would be reported.
        f.cefEdIzm = edit("");
        break;
    case 3:
        f.edIzm = lookup("166", "кг");
        f.cefEdIzm = edit("0,001");
        break;
    case 4:
        // The false hides the control while the fixture's unit 796 stays chosen, so a coefficient
        // is still needed.
        f.cefEdIzm = {QString(), false};
        break;
    case 5:
        // Size 3002 is the one whose description comes from the stored bid. The empty text here
        // makes sure that the free text is really what lets the form pass.
        f.size = {"3002", "", false, true};
        break;
    case 6:
        f.location = lookup("", "");
        break;
    case 7:
        f.wareHouse = edit("0");
        break;
    case 8:
        f.placeText = edit("");
        break;
    case 9:
        f.placeText = edit("");
        // The tag turns the empty free place into an error. Case 8 leaves out just this line and
        // passes.
        f.placeTag = 1;
        break;
    case 10:
        f.finance = lookup("", "");
        f.okrbRowCount = 0;
        break;
    case 11:
        f.okrb = lookup("", "");
        // The flag is set explicitly, because the empty classifier is acceptable only while the
        // source does not ask for one.
        f.financePrFinance = 0;
        break;
    default:
        break;
    }
    // The main window's type comes from the row, so one form can be tried under two kinds of
    // session.
    QCOMPARE(workspace::editEmptyFields(f, bid, context(mainSessionType)).value_or(QString()), message);
}

void TestBidEdit::saving_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("maxPrice");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<EditOutcome::Status>("status");
    QTest::addColumn<QStringList>("shown");
    // A No to the first question must end the save before the stage is looked up; each of the
    // other rows expects exactly one lookup.
    QTest::addColumn<bool>("stageAsked");
    QTest::addColumn<int>("priceChecks");

    using S = EditOutcome::Status;
    const QString answer = "Заявка № 88123 изменена";
    const QString edited = message(answer);
    // This is the bound of 10^15 written out. The rows that reach it supply price and quantity,
    // and the cost is their product.
    const QString lot = QStringLiteral(
        "Уменьшите цену заявки или объем. Стоимость лота не может быть больше 1 000 000 000 000 000");
    QTest::newRow("No to the first question") << false << 0 << 1 << "0" << QList<bool>{false}
                                              << S::NotConfirmed << QStringList{kConfirm} << false << 0;
    QTest::newRow("purchase edited") << false << 0 << 1 << "0" << QList<bool>{true} << S::Sent
                                     << QStringList{kConfirm, edited} << true << 1;
    QTest::newRow("purchase in stage 2 or 6 is edited")
        << false << 0 << 6 << "0" << QList<bool>{true} << S::Sent << QStringList{kConfirm, edited} << true
        << 1;
    QTest::newRow("sale in stage 3 is edited") << true << 0 << 3 << "0" << QList<bool>{true} << S::Sent
                                               << QStringList{kConfirm, edited} << true << 1;
    // Unlike the refusal of a new bid, this one has neither a caption nor the error icon.
    QTest::newRow("stage 4") << true << 0 << 4 << "0" << QList<bool>{true} << S::StageRefused
                             << QStringList{kConfirm, message(kClosed)} << true << 0;
    QTest::newRow("purchase in stage 3")
        << false << 0 << 3 << "0" << QList<bool>{true} << S::StageRefused
        << QStringList{kConfirm, message("Вы не можете отредактировать заявку на покупку. завершен прием "
                                         "заявок  на покупку")}
        << true << 0;
    QTest::newRow("purchase in stage 5")
        << false << 0 << 5 << "0" << QList<bool>{true} << S::StageRefused
        << QStringList{kConfirm, message("Вы не можете отредактировать заявку на покупку. завершен прием "
                                         "заявок  на покупку")}
        << true << 0;
    QTest::newRow("sale in stage 2") << true << 0 << 2 << "0" << QList<bool>{true} << S::StageRefused
                                     << QStringList{kConfirm,
                                                    message("Вы не можете отредактировать заявку на продажу. "
                                                            "завершен прием заявок  на продажу")}
                                     << true << 0;
    QTest::newRow("sale in stage 6") << true << 0 << 6 << "0" << QList<bool>{true} << S::StageRefused
                                     << QStringList{kConfirm,
                                                    message("Вы не можете отредактировать заявку на продажу. "
                                                            "завершен прием заявок  на продажу")}
                                     << true << 0;
    // The good is empty as well, yet the stage is what gets reported. Editing looks at the stage
    // before the fields, while filing a new bid checks the fields first.
    QTest::newRow("stage refuses before an empty field")
        << false << 1 << 4 << "0" << QList<bool>{true} << S::StageRefused
        << QStringList{kConfirm, message(kClosed)} << true << 0;
    QTest::newRow("1 000 000 × 1 000 000 001 is above the bound")
        << false << 2 << 1 << "0" << QList<bool>{true} << S::LotTooExpensive
        << QStringList{kConfirm, message(lot)} << true << 0;
    QTest::newRow("exactly 10^15 is taken") << false << 3 << 1 << "0" << QList<bool>{true} << S::Sent
                                            << QStringList{kConfirm, edited} << true << 1;
    // The form breaks two rules, the cost bound and the empty good, and only the bound is
    // reported. Together with the row on stage 4 this fixes the order: stage, bound, fields.
    QTest::newRow("the bound is checked before the fields")
        << false << 4 << 1 << "0" << QList<bool>{true} << S::LotTooExpensive
        << QStringList{kConfirm, message(lot)} << true << 0;
    QTest::newRow("field missing") << false << 1 << 1 << "0" << QList<bool>{true} << S::FieldMissing
                                   << QStringList{kConfirm, message(B + "Наименование товара")} << true << 0;
    QTest::newRow("VAT chosen without a rate")
        << false << 5 << 1 << "0" << QList<bool>{true} << S::VatRateMissing
        << QStringList{kConfirm, message("Введите ставку НДС")} << true << 0;
    // The field checks go by the main window's type and let this form pass. A later check goes by
    // the form's own type and stops the save with a status and a text of its own.
    QTest::newRow("warehouse asked again by the window's session type")
        << true << 6 << 1 << "0" << QList<bool>{true} << S::WareHouseMissing
        << QStringList{kConfirm, message("Введите номер склада!!")} << true << 0;
    QTest::newRow("price warning, Yes")
        << false << 0 << 1 << "Цена выше справочной (1 200,00)." << QList<bool>{true, true} << S::Sent
        << QStringList{kConfirm, priceQuestion("Цена выше справочной (1 200,00)."), edited} << true << 1;
    // The price check was made once, but the second answer is No. The update must not be sent, and
    // the window stays open.
    QTest::newRow("price warning, No")
        << false << 0 << 1 << "Цена выше справочной (1 200,00)." << QList<bool>{true, false}
        << S::PriceDeclined << QStringList{kConfirm, priceQuestion("Цена выше справочной (1 200,00).")}
        << true << 1;
    QTest::newRow("empty answer is a warning")
        << false << 0 << 1 << "" << QList<bool>{true, true} << S::Sent
        << QStringList{kConfirm, priceQuestion(""), edited} << true << 1;
}

void TestBidEdit::saving()
{
    QFETCH(bool, sale);
    QFETCH(int, change);
    QFETCH(int, stage);
    QFETCH(QString, maxPrice);
    QFETCH(QList<bool>, answers);
    QFETCH(EditOutcome::Status, status);
    QFETCH(QStringList, shown);
    QFETCH(bool, stageAsked);
    QFETCH(int, priceChecks);

    NewBidForm form = sale ? editSale() : editPurchase();
    // Sales run in a warehouse session and purchases in an ordinary one, so the main window agrees
    // with the fixture unless a case changes it.
    EditContext where = context(sale ? "5" : "0");
    switch (change) {
    case 1:
        form.good.text.clear();
        break;
    case 2:
        form.price = edit(QStringLiteral("1\u00A0000\u00A0000"));
        // The escape takes exactly four hex digits, so the last group is a no-break space followed
        // by 001. The quantity is 1 000 000 001, and times 1 000 000 it gives 10^15 + 10^6, above
        // the bound.
        form.lotValue = edit(QStringLiteral("1\u00A0000\u00A0000\u00A0001"));
        break;
    case 3:
        form.price = edit(QStringLiteral("1\u00A0000\u00A0000"));
        // 1 000 000 times 1 000 000 000 is exactly 10^15, which is still accepted.
        form.lotValue = edit(QStringLiteral("1\u00A0000\u00A0000\u00A0000"));
        break;
    case 4:
        form.good.text.clear();
        // One hundredth more in the price adds 0,01 times 10^9, that is 10^7, to the product of
        // 10^15. The bound is exceeded while the good is empty as well.
        form.price = edit(QStringLiteral("1\u00A0000\u00A0000,01"));
        form.lotValue = edit(QStringLiteral("1\u00A0000\u00A0000\u00A0000"));
        break;
    case 5:
        form.ndsRate.text.clear();
        break;
    case 6:
        // The main window's label reads another type than the window's own: the window's
        // rule with the place lookup shown asks for the number.
        where.mainSessionType = "0";
        form.wareHouse = edit("");
        // The number is asked for again only when this lookup is shown, so the case brings one
        // along instead of relying on the sale fixture.
        form.place = lookup("7", "г. Жлобин");
        break;
    default:
        break;
    }
    ScriptedUi ui;
    ui.answers = answers;
    FakeService service;
    service.maxPrice = maxPrice;
    QList<int> asked;
    const EditOutcome out = workspace::saveEditedBid(form, kBid, where, ui, service, [&](int session) {
        asked << session;
        return stage;
    });

    QCOMPARE(out.status, status);
    QCOMPARE(ui.shown, shown);
    // The lookup has to receive the number from the context, and only once in the whole save.
    QCOMPARE(asked, stageAsked ? QList<int>{4100} : QList<int>{});
    QCOMPARE(service.priceChecks.size(), priceChecks);
    const bool sent = status == EditOutcome::Status::Sent;
    QCOMPARE(service.updated.size(), sent ? 1 : 0);
    // The window closes after a sent bid and also after a refusal by stage, when going on editing
    // would be pointless. With the other outcomes it stays open so that the trader can correct the
    // entries or try again.
    QCOMPARE(out.closesWindow(), sent || status == EditOutcome::Status::StageRefused);
    if (sent) {
        QCOMPARE(out.message, service.answer);
        QCOMPARE(out.record, service.updated[0]);
    }
    // The full lists describe the unchanged purchase. The row at exactly 10^15 is also sent, but
    // with another price and quantity, so it has to be left out.
    if (sent && !sale && change == 0) {
        QCOMPARE(service.updated[0], kEditedPurchase);
        QCOMPARE(service.priceChecks[0], kPurchasePriceCheck);
    }
    if (sent && sale) {
        // The sale of a warehouse session: its location, warehouse number and no VAT.
        QCOMPARE(service.updated[0][5], "2");
        QCOMPARE(service.updated[0][15], "");
        QCOMPARE(service.updated[0][34], "Склад биржи");
        QCOMPARE(service.updated[0][49], "42");
        // The sale has no VAT rate: the record carries an empty element 15, while the price check
        // has to send "0" in its place.
        QCOMPARE(service.priceChecks[0][7], "0");
    }
}

void TestBidEdit::savingFailures_data()
{
    QTest::addColumn<int>("where"); // 0 stage, 1 GetMaxPrice, 2 updateGood
    QTest::addColumn<QString>("error");
    // How many updates have reached the service when the error is shown. Only the fault in the
    // update itself leaves one.
    QTest::addColumn<int>("updated");
    QTest::newRow("stage list unavailable") << 0 << "Набор данных «ClientDataSetSesTobe2» закрыт" << 0;
    QTest::newRow("price check unreachable") << 1 << "Не удалось установить соединение с сервером." << 0;
    QTest::newRow("update faulted") << 2 << "Access violation at address 0040A1B2" << 1;
}

void TestBidEdit::savingFailures()
{
    QFETCH(int, where);
    QFETCH(QString, error);
    QFETCH(int, updated);
    ScriptedUi ui;
    ui.answers = {true};
    FakeService service;
    // The lambdas hold error by reference. It is a local of this slot and outlives the save, so
    // the reference is still valid when the exception is built.
    if (where == 1)
        service.failGetMaxPrice = [&] { throw soap::TransportError(0, error); };
    if (where == 2)
        service.failUpdate = [&] { throw soap::Fault("SOAP-ENV:Server", error); };
    const EditOutcome out = workspace::saveEditedBid(editPurchase(), kBid, context(), ui, service, [&](int) {
        // The stage lookup fails with an exception of its own kind, neither a transport error nor
        // a SOAP fault. The save has to turn all three into the Failed outcome.
        if (where == 0)
            throw tradingservice::DataSetError(error);
        return 1;
    });
    // The window stays open with its contents.
    QCOMPARE(out.status, EditOutcome::Status::Failed);
    QVERIFY(!out.closesWindow());
    // The text of the exception reaches the trader unchanged; this is the one message of the save
    // with the error icon.
    QCOMPARE(ui.shown, (QStringList{kConfirm, "!|" + error + "|error"}));
    QCOMPARE(service.updated.size(), updated);
}

void TestBidEdit::savingThroughTheProxy()
{
    // What the save sends over the trading-service proxy: GetMaxPrice's request with an empty
    // out-parameter, then updateGood's record under its own parameter name.
    QList<soap::Message> requests;
    LocalHttpServer http([&](const HttpRequest &r) {
        // The request is stored before the answer is chosen, and its operation name selects the
        // reply. Anything other than the price check is answered as a successful update.
        requests << soap::readRequest(r.body);
        const QString op = requests.last().operation;
        const QString answer =
            op == u"GetMaxPrice" ? QStringLiteral("0") : QStringLiteral("Заявка № 88123 изменена");
        return HttpReply::answer(200, "OK",
                                 soap::writeResponse(tradingservice::ILOADER_OFFERTS::kNamespace, op,
                                                     {{"return", soap::Value::string(answer)}}));
    });
    QVERIFY(http.isListening());
    soap::Transport transport;
    const tradingservice::ILOADER_OFFERTS proxy(transport, http.url("/soap/ILOADER_OFFERTS"));
    // saveEditedBid expects the IBidEditingService interface, so the generated proxy is wrapped
    // here. The same save code that ran against the fake now runs over HTTP.
    workspace::TradingEditingService service(proxy);

    ScriptedUi ui;
    ui.answers = {true};
    const EditOutcome out =
        workspace::saveEditedBid(editPurchase(), kBid, context(), ui, service, [](int) { return 1; });
    QCOMPARE(out.status, EditOutcome::Status::Sent);
    QCOMPARE(ui.shown, (QStringList{kConfirm, "!|Заявка № 88123 изменена|none"}));
    // Two requests in this order, the price check and then the update. The index-based checks
    // below rely on it.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].operation, "GetMaxPrice");
    QCOMPARE(requests[0].part("send").toStringList(), kPurchasePriceCheck);
    QCOMPARE(requests[0].part("MaxPrice").toString(), "");
    QCOMPARE(requests[1].operation, "updateGood");
    // The whole expected record is compared after its trip through the SOAP encoding, so its empty
    // elements have to arrive in their places too. A dropped one would shift the elements behind
    // it.
    QCOMPARE(requests[1].part("send1").toStringList(), kEditedPurchase);
}

// No window is created, so a QCoreApplication is enough for the test and for its network traffic.
QTEST_GUILESS_MAIN(TestBidEdit)
#include "test_bidedit.moc"
