/*
 * Checks how a new bid is validated and filed, without a window or a live trading service.
 * Data-driven slots pass prepared forms, stages and totals to the single checks and compare the
 * returned text or flag exactly. The filing slots run fileBid as a whole: ScriptedUi stands in for
 * the message boxes, FakeService for the remote calls and a lambda for the stage lookup, and what
 * they record is compared after the call. Scripted answers and failures must be set before fileBid
 * runs, because they are used up during it. The last slot replaces FakeService with the real proxy
 * talking to a local HTTP server.
 */
#include "bidformfixtures.h"
#include "localhttpserver.h"

#include "bids/bidchecks.h"
#include "bids/bidrecord.h"
#include "soap/envelope.h"
#include "soap/transport.h"
#include "tradingservice/datasetfilter.h"
#include "tradingservice/loader_offerts_intf.h"

#include <QTest>

#include <functional>
#include <optional>

using fixtures::edit;
using fixtures::lookup;
using workspace::FilingOutcome;
using workspace::IFilingUi;
using workspace::NewBidForm;

// The status is a column type in filing_data(), and QTest keeps and fetches column values through
// the meta-type system, so the enum has to be known there.
Q_DECLARE_METATYPE(FilingOutcome::Status)

namespace {

// The two prompts differ only in their trailing blanks, two here and three in B. Messages are
// compared character for character, so a case built with the wrong prompt fails even though the
// words are the same.
const QString A = QStringLiteral("Заполните поле  ");
const QString B = QStringLiteral("Заполните поле   ");
// This text is complete in itself and takes no field name. It is expected where the classifier is
// needed but cannot be picked: the list has no rows, or the lookup is disabled.
const QString kOkrbMissing =
    QStringLiteral("Не указан код ОКРБ 007 - 2012. Обратитесь в управление торгов металлопродукцией");

// One row of the field test. The change is applied to a fresh fixture form, the sale or the
// purchase one according to the flag, so no case sees what another has altered.
struct FieldCase {
    const char *name;
    bool sale;
    std::function<void(NewBidForm &)> change;
    QString message; // empty: the form passes
};

// Each case breaks one field of a valid form (or two, to show which check comes first).
const QList<FieldCase> &fieldCases()
{
    // The list is static because emptyFields_data() hands out indexes that emptyFields() later
    // resolves in the same list. Being built once, it keeps order and size between the two calls,
    // and the reference returned here stays valid.
    static const QList<FieldCase> cases = {
        {"1 subgroup", false, [](NewBidForm &f) { f.subGroup.text.clear(); }, A + "Наименование подгруппы"},
        {"2 good", false, [](NewBidForm &f) { f.good.text.clear(); }, A + "Наименование товара"},
        {"3 grade", false, [](NewBidForm &f) { f.marka.text.clear(); }, A + "Марка"},
        {"3 grade of coke", false,
         [](NewBidForm &f) {
             f.marka.text.clear();
             // The caption is changed along with the text because the message is expected to end
             // with the caption the form shows. A fixed word for the grade would pass the previous
             // case and fail this one.
             f.markaCaption = "Калорийность минимальная, kДж/кг";
         },
         A + "Калорийность минимальная, kДж/кг"},
        {"4 size", false, [](NewBidForm &f) { f.size.text.clear(); }, A + "Типоразмер"},
        {"4 fraction", false,
         [](NewBidForm &f) {
             f.size.text.clear();
             f.sizeCaption = "Фракция";
         },
         A + "Фракция"},
        {"5 standard", false, [](NewBidForm &f) { f.standart.text.clear(); }, A + "Стандарты (ГОСТ, ТУ)"},
        {"6 customs code", false, [](NewBidForm &f) { f.tnved.text.clear(); }, A + "Код ТНВЭД"},
        {"7 country", false, [](NewBidForm &f) { f.country.text.clear(); }, A + "Страна происхождения"},
        {"8 manufacturer", false, [](NewBidForm &f) { f.firmMade.text.clear(); },
         A + "Предприятие, изготовитель"},
        {"9 unit", false, [](NewBidForm &f) { f.edIzm.text.clear(); }, A + "Единица измерения"},
        {"10 quantity empty", false, [](NewBidForm &f) { f.lotValue.text.clear(); }, A + "Количество/объем"},
        {"10 quantity 0", false, [](NewBidForm &f) { f.lotValue.text = "0,0000"; }, A + "Количество/объем"},
        {"11 currency", false, [](NewBidForm &f) { f.codeVal.text.clear(); }, A + "Валюта цены"},
        {"12 price empty", false, [](NewBidForm &f) { f.price.text.clear(); }, A + "Цена без НДС"},
        {"12 price 0", false, [](NewBidForm &f) { f.price.text = "0"; }, A + "Цена без НДС"},
        {"13 location of a sale", true, [](NewBidForm &f) { f.location.text.clear(); },
         A + "Местонахождение"},
        {"13 purchase needs no location", false, [](NewBidForm &f) { f.location = lookup("", ""); }, {}},
        {"14 delivery condition", false, [](NewBidForm &f) { f.uslPost.text.clear(); },
         B + "Условия поставки"},
        {"15 required free place", true,
         [](NewBidForm &f) {
             // Tag 1 makes the free place mandatory. The next case clears the same text but leaves
             // the fixture's tag alone, and there the form passes.
             f.placeTag = 1;
             f.placeText.text.clear();
         },
         A + "Пункт отгрузки"},
        {"15 optional free place", true, [](NewBidForm &f) { f.placeText.text.clear(); }, {}},
        {"15-16 no place controls shown",
         true,
         [](NewBidForm &f) {
             f.placeTag = 1;
             // The false hides the free-text control. The tag still asks for a place, yet the form
             // is expected to pass, so a control that is not shown must not be demanded.
             f.placeText = {QString(), false};
         },
         {}},
        {"16 required place lookup", false, [](NewBidForm &f) { f.place.text.clear(); },
         A + "Населенный пункт"},
        {"16 optional place lookup",
         false,
         [](NewBidForm &f) {
             f.place.text.clear();
             // The case before clears the same lookup and is refused. Setting the tag to 0 is the
             // single difference, which shows that the tag decides for the lookup as it does for
             // the free place.
             f.placeTag = 0;
         },
         {}},
        {"17 warehouse 0", true, [](NewBidForm &f) { f.wareHouse.text = "0"; }, A + "Номер склада"},
        {"17 warehouse empty", true, [](NewBidForm &f) { f.wareHouse.text.clear(); }, A + "Номер склада"},
        {"17 not a warehouse session",
         true,
         [](NewBidForm &f) {
             f.wareHouse.text.clear();
             // Session type 0 lifts the warehouse check, so even an empty number passes on a sale.
             f.lblSessionType = "0";
         },
         {}},
        {"17 purchase in a warehouse session",
         false,
         [](NewBidForm &f) {
             // With type 5 and the number 0 a sale would be refused. The purchase passes, so the
             // check needs both conditions, a sale and a warehouse session.
             f.lblSessionType = "5";
             f.wareHouse.text = "0";
         },
         {}},
        {"18 payment terms", false, [](NewBidForm &f) { f.uslOpl.text.clear(); }, B + "Условия оплаты"},
        {"19 delivery period", false, [](NewBidForm &f) { f.deliveryPeriod.text.clear(); },
         B + "Срок поставки"},
        {"20 coke sale without information", true,
         [](NewBidForm &f) {
             // The metal group makes the additional information mandatory on a sale: 10 here and 3
             // in the next case. The "20 metal sale" case clears the same text, keeps the
             // fixture's group and passes.
             f.sessionMetallGroup = 10;
             f.addInformation.text.clear();
         },
         B + "Дополнительная информация"},
        {"20 group 3 too", true,
         [](NewBidForm &f) {
             f.sessionMetallGroup = 3;
             f.addInformation.text.clear();
         },
         B + "Дополнительная информация"},
        {"20 coke purchase",
         false,
         [](NewBidForm &f) {
             f.sessionMetallGroup = 4;
             f.addInformation.text.clear();
         },
         {}},
        {"20 metal sale", true, [](NewBidForm &f) { f.addInformation.text.clear(); }, {}},
        {"21 coefficient empty", false,
         [](NewBidForm &f) {
             f.edIzm = lookup("796", "шт");
             f.cefEdIzm = edit("");
         },
         B + "Коэффициент приведения в тонны ед. изм. товара"},
        {"21 coefficient 0", false,
         [](NewBidForm &f) {
             f.edIzm = lookup("796", "шт");
             // The text is not empty but its value is zero, and the prompt is the same as for an
             // empty coefficient. The check therefore has to look at the number and not just at
             // the presence of text.
             f.cefEdIzm = edit("0,000000");
         },
         B + "Коэффициент приведения в тонны ед. изм. товара"},
        {"21 coefficient given",
         false,
         [](NewBidForm &f) {
             f.edIzm = lookup("796", "шт");
             f.cefEdIzm = edit("0,025");
         },
         {}},
        {"21 base unit needs none",
         false,
         [](NewBidForm &f) {
             f.edIzm = lookup("796", "шт");
             f.baseEdIzm = "796";
         },
         {}},
        {"22 client firm", false, [](NewBidForm &f) { f.client = lookup("", ""); }, B + "Фирма-клиент"},
        {"23 financing", false, [](NewBidForm &f) { f.finance = lookup("", ""); },
         B + "Источник финансирования"},
        {"24 classifier for public money", false,
         [](NewBidForm &f) {
             f.finance = lookup("2", "Бюджет");
             f.financePrFinance = 1;
             f.okrb = lookup("", "");
             // Three rows mean the trader has something to choose from, so the ordinary prompt to
             // fill in the field is expected. The next two cases keep the same source and the
             // empty choice but take the possibility to choose away.
             f.okrbRowCount = 3;
         },
         B + "ОКРБ 007-2012"},
        {"25 classifier list empty", false,
         [](NewBidForm &f) {
             f.finance = lookup("2", "Бюджет");
             f.financePrFinance = 1;
             f.okrb = lookup("", "");
             // Without rows there is nothing to pick, so asking the trader to fill in the field
             // would be of no use. The expected text becomes kOkrbMissing.
             f.okrbRowCount = 0;
         },
         kOkrbMissing},
        {"25 classifier locked", false,
         [](NewBidForm &f) {
             f.finance = lookup("2", "Бюджет");
             f.financePrFinance = 1;
             // The list has three rows again, but the lookup is disabled. The trader cannot use
             // it, so the outcome is the same as with an empty list.
             f.okrb = fixtures::disabled();
             f.okrbRowCount = 3;
         },
         kOkrbMissing},
        {"24-25 own money",
         false,
         [](NewBidForm &f) {
             f.finance = lookup("1", "Собственные средства");
             f.okrbRowCount = 3;
             // The classifier is left empty although three rows could be chosen. With this source
             // the form is expected to pass, so an available list alone does not make the field
             // mandatory.
             f.okrb = lookup("", "");
         },
         {}},
        {"24-25 sale",
         true,
         [](NewBidForm &f) {
             f.finance = lookup("2", "Бюджет");
             // The same source and flag demand a classifier on a purchase. A sale passes, which
             // makes this rule depend on the direction as well.
             f.financePrFinance = 1;
         },
         {}},
        {"26 contract", false,
         [](NewBidForm &f) {
             f.client = lookup("9050", "ООО «Клиент»");
             // A chosen client with an empty contract lookup is refused. The contract is the last
             // of the numbered checks, so the rest of the form has to be in order for this message
             // to appear.
             f.clientAgreem = lookup("", "");
         },
         B + "Договор"},
        {"order: good before contract", false,
         [](NewBidForm &f) {
             f.good.text.clear();
             f.clientAgreem = lookup("", "");
         },
         A + "Наименование товара"},
        {"order: location before condition", true,
         [](NewBidForm &f) {
             // The fields are cleared in the opposite order to the expected checks. Location is
             // number 13 and the delivery condition number 14, so only the location may be
             // reported.
             f.uslPost.text.clear();
             f.location.text.clear();
         },
         A + "Местонахождение"},
        {"order: empty form", false, [](NewBidForm &f) { f = NewBidForm(); }, A + "Наименование подгруппы"},
    };
    return cases;
}

// Records every box the filing shows and answers questions from a script.
class ScriptedUi : public IFilingUi {
public:
    QList<bool> answers; // for the questions, in order; a question beyond them is a No
    QStringList shown;   // "?caption|text|icon" for questions, "!caption|text|icon" for messages

    bool askYesNo(const QString &caption, const QString &text, Icon icon) override
    {
        // The box is recorded before the answer is worked out, so a question answered with No is
        // in the list as well.
        shown << describe(u'?', caption, text, icon);
        // takeFirst() must not be called on an empty list, hence the test in front of it. Answers
        // are used up: with {true, false} the first question gets Yes, the second No, and a third
        // would find the list empty and get No.
        return !answers.isEmpty() && answers.takeFirst();
    }
    void showMessage(const QString &caption, const QString &text, Icon icon) override
    {
        shown << describe(u'!', caption, text, icon);
    }

    static QString describe(QChar kind, const QString &caption, const QString &text, Icon icon)
    {
        // The icon's numeric value is the index, so these names have to stay in the order of
        // IFilingUi::Icon. A new icon without a name here would read past the end of the array.
        static const char *const icons[] = {"none", "question", "error"};
        // The parts are joined by bars, and an empty caption still leaves its bar. A plain message
        // therefore reads "!|text|none".
        return kind + caption + u'|' + text + u'|' + QLatin1String(icons[int(icon)]);
    }
};

// Takes the place of the trading service. Each call first stores its argument, then runs the
// failure hook if one is set, and otherwise returns the configured answer. The default price
// answer "0" is the one fileBid is expected to accept without a question.
class FakeService : public workspace::IBidFilingService {
public:
    QString maxPrice = "0";
    QString answer = "Заявка принята";
    // An unset hook is false in the tests below and is skipped. A test that wants a failure
    // assigns a lambda that throws; the exception leaves the call before the answer is returned.
    std::function<void()> failGetMaxPrice;
    std::function<void()> failZajav;
    QList<QStringList> priceChecks;
    QList<QStringList> filed;

    QString GetMaxPrice(const QStringList &send) override
    {
        priceChecks << send;
        if (failGetMaxPrice)
            failGetMaxPrice();
        return maxPrice;
    }
    QString Zajav(const QStringList &send) override
    {
        // Stored before the hook runs, so a filing that fails on the server still counts as sent.
        // filingFailures() relies on this when it expects one record for a fault in Zajav.
        filed << send;
        if (failZajav)
            failZajav();
        return answer;
    }
};

const QString kConfirm = QStringLiteral("?Подать заявку|Вы действительно хотите подать заявку?|question");

// The service's answer is put in front of the question unchanged and followed by one blank. The
// answer "0 " therefore gives two blanks in a row, and an empty answer leaves the text starting
// with a blank.
QString priceQuestion(const QString &answer)
{
    return "?Подать заявку|" + answer + " Вы действительно хотите сохранить заявку с такой ценой?|none";
}

} // namespace

// QTest runs the private slots as tests. A slot ending in _data fills the table for the slot with
// the same name in front of the suffix, so the two have to be renamed together.
class TestBidChecks : public QObject {
    Q_OBJECT
private slots:
    void validFormsPass();
    void emptyFields_data();
    void emptyFields();
    void checksInTheirOrder();
    void stageRefusal_data();
    void stageRefusal();
    void lotBound_data();
    void lotBound();
    void filing_data();
    void filing();
    void filingFailures_data();
    void filingFailures();
    void filingThroughTheProxy();
};

void TestBidChecks::validFormsPass()
{
    // An absent message is turned into "passes" and not into an empty string, so a check that
    // returned an empty message would still fail here.
    QCOMPARE(workspace::EmptyFields(fixtures::purchaseForm()).value_or("passes"), "passes");
    QCOMPARE(workspace::EmptyFields(fixtures::saleForm()).value_or("passes"), "passes");
}

void TestBidChecks::emptyFields_data()
{
    // Only the index goes into the table. A FieldCase holds a std::function and is not registered
    // as a meta type, so the test looks the case up again by its position.
    QTest::addColumn<int>("index");
    for (int i = 0; i < fieldCases().size(); ++i)
        QTest::newRow(fieldCases()[i].name) << i;
}

void TestBidChecks::emptyFields()
{
    QFETCH(int, index);
    const FieldCase &c = fieldCases()[index];
    NewBidForm form = c.sale ? fixtures::saleForm() : fixtures::purchaseForm();
    c.change(form);
    // No message becomes an empty string, which is how FieldCase marks a form that passes.
    QCOMPARE(workspace::EmptyFields(form).value_or(QString()), c.message);
}

void TestBidChecks::checksInTheirOrder()
{
    // A form on which every check fails: nothing chosen or typed, every control shown, a
    // coke session of warehouse type, both place controls asking for a required place, a
    // budget source with a classifier list. No direction counts as a sale, so the sale-only
    // checks fail too; the classifier checks wait for the purchase.
    NewBidForm f;
    f.markaCaption = "Калорийность минимальная, kДж/кг";
    f.sizeCaption = "Фракция";
    // Both place checks use this one caption, so steps 15 and 16 expect the same text. The
    // repetition shows that each of the two controls is demanded, not which of them is looked at
    // first.
    f.placeCaption = "Адрес склада продавца";
    f.placeTag = 1;
    f.sessionMetallGroup = 3;
    f.lblSessionType = "5";
    // The unit chosen in step 9 is 796. Since it differs from this base unit, the coefficient
    // check of step 21 still has something to complain about.
    f.baseEdIzm = "168";
    f.financePrFinance = 1;
    f.okrbRowCount = 3;

    // The trader mends the field of each message in turn and is told of the next one.
    struct Step {
        // The name of the step is used only in the failure text; next is the message expected once
        // mend has been applied.
        const char *mended;
        std::function<void(NewBidForm &)> mend;
        QString next;
    };
    // The steps build on each other and cannot be reordered freely. After the price of 120 is
    // entered, for example, the location must be the next complaint; if two checks changed places,
    // the step between them would report the wrong field.
    const QList<Step> steps = {
        {"nothing yet", [](NewBidForm &) {}, A + "Наименование подгруппы"},
        {"1 subgroup", [](NewBidForm &f) { f.subGroup = lookup("71", "Кокс"); }, A + "Наименование товара"},
        {"2 good", [](NewBidForm &f) { f.good = lookup("7101", "Кокс литейный"); },
         A + "Калорийность минимальная, kДж/кг"},
        {"3 grade", [](NewBidForm &f) { f.marka = lookup("3", "6500"); }, A + "Фракция"},
        {"4 size", [](NewBidForm &f) { f.size = lookup("4", "40-80"); }, A + "Стандарты (ГОСТ, ТУ)"},
        {"5 standard", [](NewBidForm &f) { f.standart = lookup("5", "ГОСТ 3340-88"); }, A + "Код ТНВЭД"},
        {"6 customs code", [](NewBidForm &f) { f.tnved = lookup("6", "2704001100"); },
         A + "Страна происхождения"},
        {"7 country", [](NewBidForm &f) { f.country = lookup("643", "Россия"); },
         A + "Предприятие, изготовитель"},
        {"8 manufacturer", [](NewBidForm &f) { f.firmMade = lookup("8", "ПАО «Кокс»"); },
         A + "Единица измерения"},
        {"9 unit", [](NewBidForm &f) { f.edIzm = lookup("796", "шт"); }, A + "Количество/объем"},
        {"10 quantity", [](NewBidForm &f) { f.lotValue = edit("10"); }, A + "Валюта цены"},
        {"11 currency", [](NewBidForm &f) { f.codeVal = lookup("933", "BYN"); }, A + "Цена без НДС"},
        {"12 price", [](NewBidForm &f) { f.price = edit("120"); }, A + "Местонахождение"},
        {"13 location", [](NewBidForm &f) { f.location = lookup("3", "Склад биржи"); },
         B + "Условия поставки"},
        {"14 delivery condition", [](NewBidForm &f) { f.uslPost = lookup("1", "Самовывоз"); },
         A + "Адрес склада продавца"},
        {"15 free place", [](NewBidForm &f) { f.placeText = edit("ул. Заводская, 1"); },
         A + "Адрес склада продавца"},
        {"16 place lookup", [](NewBidForm &f) { f.place = lookup("16", "Минск"); }, A + "Номер склада"},
        {"17 warehouse number", [](NewBidForm &f) { f.wareHouse = edit("17"); }, B + "Условия оплаты"},
        {"18 payment terms", [](NewBidForm &f) { f.uslOpl = edit("Оплата в течение 5 банковских дней"); },
         B + "Срок поставки"},
        {"19 delivery period",
         [](NewBidForm &f) { f.deliveryPeriod = edit("В течение 10 календарных дней"); },
         B + "Дополнительная информация"},
        {"20 additional information", [](NewBidForm &f) { f.addInformation = edit("Зольность, Max%= 12"); },
         B + "Коэффициент приведения в тонны ед. изм. товара"},
        // The sale-only checks are behind: the direction changes nothing before them.
        {"direction: purchase", [](NewBidForm &f) { f.naprav = lookup("1", "покупка"); },
         B + "Коэффициент приведения в тонны ед. изм. товара"},
        {"21 coefficient", [](NewBidForm &f) { f.cefEdIzm = edit("0,025"); }, B + "Фирма-клиент"},
        {"22 client firm", [](NewBidForm &f) { f.client = lookup("22", "ООО «Клиент»"); },
         B + "Источник финансирования"},
        {"23 financing", [](NewBidForm &f) { f.finance = lookup("2", "Бюджет"); }, B + "ОКРБ 007-2012"},
        {"24 classifier list turns out empty", [](NewBidForm &f) { f.okrbRowCount = 0; }, kOkrbMissing},
        {"25 classifier", [](NewBidForm &f) { f.okrb = lookup("25", "19.10.10.100"); }, B + "Договор"},
        {"26 contract", [](NewBidForm &f) { f.clientAgreem = lookup("26", "Договор 26"); }, QString()},
    };
    for (const Step &step : steps) {
        step.mend(f);
        // The loop has no data rows to tell the steps apart, so the failure text names the last
        // mended field and the message actually returned.
        QVERIFY2(
            workspace::EmptyFields(f).value_or(QString()) == step.next,
            qPrintable(QStringLiteral("after %1: %2")
                           .arg(QLatin1String(step.mended), workspace::EmptyFields(f).value_or("passes"))));
    }
}

void TestBidChecks::stageRefusal_data()
{
    QTest::addColumn<int>("stage");
    QTest::addColumn<bool>("purchase");
    QTest::addColumn<QString>("refusal");
    const QString closed = "Ваша заявка не принята. Прием заявок завершен.";
    const QString noPurchase = "Ваша заявка не принята. Прием заявок на ПОКУПКУ завершен.";
    // This text has two blanks before «на ПРОДАЖУ», while the purchase text has one. The
    // comparison is exact, so the difference has to be kept.
    const QString noSale = "Ваша заявка не принята. Прием заявок  на ПРОДАЖУ завершен.";
    // In these stages neither direction is refused. The unusual numbers are listed so that an
    // unexpected stage is not taken for a closed one.
    for (int stage : {0, 1, 7, 8, 9, 10, 22, 23}) {
        QTest::addRow("stage %d purchase", stage) << stage << true << QString();
        QTest::addRow("stage %d sale", stage) << stage << false << QString();
    }
    QTest::newRow("stage 4 purchase") << 4 << true << closed;
    QTest::newRow("stage 4 sale") << 4 << false << closed;
    // Stages 3 and 5 close purchases only, and stages 2 and 6 below close sales only. Testing both
    // directions for each stage catches a swapped condition.
    for (int stage : {3, 5}) {
        QTest::addRow("stage %d purchase", stage) << stage << true << noPurchase;
        QTest::addRow("stage %d sale", stage) << stage << false << QString();
    }
    for (int stage : {2, 6}) {
        QTest::addRow("stage %d purchase", stage) << stage << true << QString();
        QTest::addRow("stage %d sale", stage) << stage << false << noSale;
    }
}

void TestBidChecks::stageRefusal()
{
    QFETCH(int, stage);
    QFETCH(bool, purchase);
    QFETCH(QString, refusal);
    QCOMPARE(workspace::stageRefusal(stage, purchase).value_or(QString()), refusal);
}

void TestBidChecks::lotBound_data()
{
    QTest::addColumn<QString>("total");
    QTest::addColumn<bool>("refused");
    // The bound itself is still allowed; only a larger total is refused. The groups are separated
    // by no-break spaces here and by ordinary blanks in the next row, so the parser has to cope
    // with both.
    QTest::newRow("exactly 10^15") << QStringLiteral("1\u00A0000\u00A0000\u00A0000\u00A0000\u00A0000,00")
                                   << false;
    // Near 10^15 neighbouring doubles are 0.125 apart, so 10^15 + 0,01 would round back to 10^15
    // and pass. The row can only succeed with decimal arithmetic.
    QTest::newRow("one cent more") << "1 000 000 000 000 000,01" << true;
    // Doubles cannot tell 10^15 + 0,05 from 10^15.
    QTest::newRow("five hundredths more") << "1000000000000000,05" << true;
    QTest::newRow("one cent less") << "999 999 999 999 999,99" << false;
    QTest::newRow("no total yet") << "" << false;
}

void TestBidChecks::lotBound()
{
    QFETCH(QString, total);
    QFETCH(bool, refused);
    QCOMPARE(workspace::lotCostExceedsBound(workspace::Decimal::parseOrZero(total)), refused);

    NewBidForm form = fixtures::purchaseForm();
    // Only the total is replaced; price and quantity keep the fixture's values. The refusal below
    // therefore follows from the total shown on the form and not from a new multiplication.
    form.total.text = total;
    ScriptedUi ui;
    // One Yes is enough, as the fake's default price answer raises no second question. Stage 1,
    // given by the lambda, refuses neither direction.
    ui.answers = {true};
    FakeService service;
    const FilingOutcome out = workspace::fileBid(form, ui, service, [](int) { return 1; });
    QCOMPARE(out.status, refused ? FilingOutcome::Status::LotTooExpensive : FilingOutcome::Status::Filed);
    QCOMPARE(service.filed.size(), refused ? 0 : 1);
    if (refused)
        QCOMPARE(ui.shown.last(), "!|" + workspace::kLotBoundMessage + "|none");
}

void TestBidChecks::filing_data()
{
    QTest::addColumn<bool>("sale");
    QTest::addColumn<int>("change"); // 0 none, 1 empty good, 2 no VAT rate
    QTest::addColumn<int>("stage");
    QTest::addColumn<QString>("maxPrice");
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<FilingOutcome::Status>("status");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("priceChecks");

    using S = FilingOutcome::Status;
    // The surrounding blanks and the line break are deliberate test data: the reply must reach the
    // box and the outcome untrimmed. filing() sets the same literal on the service, so the two
    // have to be changed together.
    const QString answer = "  Заявка № 1024 принята.\nНомер лота: 7 ";
    const QString filed = "!|" + answer + "|none";
    QTest::newRow("No to the first question")
        << false << 0 << 1 << "0" << QList<bool>{false} << S::NotConfirmed << QStringList{kConfirm} << 0;
    QTest::newRow("price accepted") << false << 0 << 1 << "0" << QList<bool>{true} << S::Filed
                                    << QStringList{kConfirm, filed} << 1;
    QTest::newRow("sale in stage 3") << true << 0 << 3 << "0" << QList<bool>{true} << S::Filed
                                     << QStringList{kConfirm, filed} << 1;
    QTest::newRow("purchase in stage 8 is not refused")
        << false << 0 << 8 << "0" << QList<bool>{true} << S::Filed << QStringList{kConfirm, filed} << 1;
    QTest::newRow("sale in stage 9 is not refused")
        << true << 0 << 9 << "0" << QList<bool>{true} << S::Filed << QStringList{kConfirm, filed} << 1;
    // Only the exact text "0" accepts the price. A trailing blank already makes the answer a
    // warning, which costs a second question and so needs a second scripted Yes.
    QTest::newRow("'0 ' is a warning, Yes") << false << 0 << 1 << "0 " << QList<bool>{true, true} << S::Filed
                                            << QStringList{kConfirm, priceQuestion("0 "), filed} << 1;
    QTest::newRow("empty answer is a warning") << false << 0 << 1 << "" << QList<bool>{true, true} << S::Filed
                                               << QStringList{kConfirm, priceQuestion(""), filed} << 1;
    // The price has been checked once, but the No to the second question ends the filing. filing()
    // then expects no filed record.
    QTest::newRow("warning, No") << false << 0 << 1 << "Цена выше справочной (1 200,00)."
                                 << QList<bool>{true, false} << S::PriceDeclined
                                 << QStringList{kConfirm, priceQuestion("Цена выше справочной (1 200,00).")}
                                 << 1;
    QTest::newRow("field missing") << false << 1 << 1 << "0" << QList<bool>{true} << S::FieldMissing
                                   << QStringList{kConfirm, "!|" + A + "Наименование товара|none"} << 0;
    QTest::newRow("stage 4")
        << false << 0 << 4 << "0" << QList<bool>{true} << S::StageRefused
        << QStringList{kConfirm, "!Подача новой заявки|Ваша заявка не принята. Прием заявок завершен.|error"}
        << 0;
    QTest::newRow("purchase in stage 5")
        << false << 0 << 5 << "0" << QList<bool>{true} << S::StageRefused
        << QStringList{kConfirm,
                       "!Подача новой заявки|Ваша заявка не принята. Прием заявок на ПОКУПКУ завершен.|error"}
        << 0;
    QTest::newRow("sale in stage 6") << true << 0 << 6 << "0" << QList<bool>{true} << S::StageRefused
                                     << QStringList{kConfirm, "!Подача новой заявки|Ваша заявка не принята. "
                                                              "Прием заявок  на ПРОДАЖУ завершен.|error"}
                                     << 0;
    QTest::newRow("VAT chosen without a rate")
        << false << 2 << 1 << "0" << QList<bool>{true} << S::VatRateMissing
        << QStringList{kConfirm, "!|Введите ставку НДС|none"} << 0;
    // Both the stage and the VAT rate are wrong here, and only the stage is reported. This fixes
    // the order of the two checks.
    QTest::newRow("stage checked before the VAT rate")
        << false << 2 << 4 << "0" << QList<bool>{true} << S::StageRefused
        << QStringList{kConfirm, "!Подача новой заявки|Ваша заявка не принята. Прием заявок завершен.|error"}
        << 0;
}

void TestBidChecks::filing()
{
    QFETCH(bool, sale);
    QFETCH(int, change);
    QFETCH(int, stage);
    QFETCH(QString, maxPrice);
    QFETCH(QList<bool>, answers);
    QFETCH(FilingOutcome::Status, status);
    QFETCH(QStringList, shown);
    QFETCH(int, priceChecks);

    NewBidForm form = sale ? fixtures::saleForm() : fixtures::purchaseForm();
    if (change == 1)
        form.good.text.clear();
    if (change == 2)
        form.ndsRate.text.clear();
    ScriptedUi ui;
    ui.answers = answers;
    FakeService service;
    service.maxPrice = maxPrice;
    service.answer = "  Заявка № 1024 принята.\nНомер лота: 7 ";
    QList<int> stageAsked;
    const FilingOutcome out = workspace::fileBid(form, ui, service, [&](int session) {
        stageAsked << session;
        return stage;
    });

    QCOMPARE(out.status, status);
    QCOMPARE(ui.shown, shown);
    QCOMPARE(service.priceChecks.size(), priceChecks);
    const bool filed = status == FilingOutcome::Status::Filed;
    QCOMPARE(service.filed.size(), filed ? 1 : 0);
    // The stage is looked up after the confirmation and the field checks. A No or an empty field
    // must therefore end the filing without a lookup, while the later refusals still show one.
    const bool checked =
        status != FilingOutcome::Status::NotConfirmed && status != FilingOutcome::Status::FieldMissing;
    // The lookup must receive the fixture form's own session, 4321, and must be made exactly once.
    QCOMPARE(stageAsked, checked ? QList<int>{4321} : QList<int>{});
    if (priceChecks) {
        // The expected list is derived from the bid record of the same form, so this checks that
        // fileBid sends what PriceCheckRecord builds. The layout of that list is not checked here.
        QCOMPARE(service.priceChecks[0],
                 workspace::PriceCheckRecord(workspace::BidRecord(form), "17.12.2026"));
    }
    if (filed) {
        QCOMPARE(service.filed[0], workspace::BidRecord(form));
        QCOMPARE(out.record, service.filed[0]);
        QCOMPARE(out.message, service.answer);
    }
}

void TestBidChecks::filingFailures_data()
{
    QTest::addColumn<int>("where"); // 0 stage, 1 GetMaxPrice, 2 Zajav
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("filed");
    QTest::newRow("stage list unavailable") << 0 << "Набор данных «ClientDataSetSesTobe2» закрыт" << 0;
    QTest::newRow("price check unreachable") << 1 << "Не удалось установить соединение с сервером." << 0;
    // The fault arises after the record has gone out, so one filed record is expected together
    // with the Failed status. The two earlier failures must prevent the filing.
    QTest::newRow("filing faulted") << 2 << "Access violation at address 0040A1B2" << 1;
}

void TestBidChecks::filingFailures()
{
    QFETCH(int, where);
    QFETCH(QString, error);
    QFETCH(int, filed);
    ScriptedUi ui;
    ui.answers = {true};
    FakeService service;
    // The hooks throw the kinds of exception the real calls can raise. fileBid has to turn each
    // into a Failed outcome; an exception escaping from it would end the test.
    if (where == 1)
        service.failGetMaxPrice = [&] { throw soap::TransportError(0, error); };
    if (where == 2)
        service.failZajav = [&] { throw soap::Fault("SOAP-ENV:Server", error); };
    const FilingOutcome out = workspace::fileBid(fixtures::purchaseForm(), ui, service, [&](int) {
        if (where == 0)
            throw tradingservice::DataSetError(error);
        return 1;
    });
    QCOMPARE(out.status, FilingOutcome::Status::Failed);
    // The exception's text is shown unchanged, with no caption and with the error icon, after the
    // confirmation.
    QCOMPARE(ui.shown, (QStringList{kConfirm, "!|" + error + "|error"}));
    QCOMPARE(service.filed.size(), filed);
}

void TestBidChecks::filingThroughTheProxy()
{
    // The proxy's own wire format is tested with the proxy; here: what filing sends and shows.
    QList<soap::Message> requests;
    // The handler keeps each decoded request and answers by its operation name: "0" for the price
    // check, so that no second question arises, and an acceptance text for anything else.
    LocalHttpServer http([&](const HttpRequest &r) {
        requests << soap::readRequest(r.body);
        const QString op = requests.last().operation;
        const QString answer =
            op == u"GetMaxPrice" ? QStringLiteral("0") : QStringLiteral("Заявка № 77 принята");
        return HttpReply::answer(200, "OK",
                                 soap::writeResponse(tradingservice::ILOADER_OFFERTS::kNamespace, op,
                                                     {{"return", soap::Value::string(answer)}}));
    });
    QVERIFY(http.isListening());
    soap::Transport transport;
    const tradingservice::ILOADER_OFFERTS service(transport, http.url("/soap/ILOADER_OFFERTS"));

    ScriptedUi ui;
    ui.answers = {true};
    const NewBidForm form = fixtures::saleForm();
    const FilingOutcome out = workspace::fileBid(form, ui, service, [](int) { return 1; });

    QCOMPARE(out.status, FilingOutcome::Status::Filed);
    QCOMPARE(ui.shown, (QStringList{kConfirm, "!|Заявка № 77 принята|none"}));
    // One filing makes exactly two calls, the price check and then the filing itself. The checks
    // below depend on that order.
    QCOMPARE(requests.size(), 2);
    QCOMPARE(requests[0].operation, "GetMaxPrice");
    QCOMPARE(requests[0].part("send").toStringList(), workspace::PriceCheckRecord(out.record, "17.12.2026"));
    QCOMPARE(requests[0].part("MaxPrice").toString(), "");
    QCOMPARE(requests[1].operation, "Zajav");
    QCOMPARE(requests[1].part("send").toStringList(), workspace::BidRecord(form));
}

// The guiless main creates a QCoreApplication, so the tests need no display while the network
// classes still have an event loop to work with.
QTEST_GUILESS_MAIN(TestBidChecks)
#include "test_bidchecks.moc"
