// "Сохранить в EXCEL" in the main window against the sandbox: the buttons of "Мои заявки" (the
// grid of the inner page shown) and of the sale registry open the save dialog; the name typed
// there gets ".xls"; the file holds the grid as shown, read back by xlrd.

#include "sandboxprocess.h"
#include "sessiondriver.h"
#include "xlsreaders.h"

#include "grid/bidgrid.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/mainwindow/createoffert.h"
#include "workspace/ownbids/ownbidstab.h"
#include "workspace/registries/registrytab.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace workspace;
using xlstest::Book;
using xlstest::Cell;
using xlstest::compareRows;
using xlstest::Row;

namespace {

// Types `name` into the save dialog as soon as it is shown and presses Enter; keeps what the
// dialog showed.
class SaveDialogDriver {
public:
    // Starts polling at once, so the driver must be built before the click that opens the dialog.
    // The tests read `shown` as soon as the click returns, so the dialog's whole life has to fit
    // inside that click, and the timer fires in the dialog's own event loop.
    explicit SaveDialogDriver(const QString &name) : m_name(name)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // With no modal widget, or one that is not a file dialog, the cast gives null and the
            // next tick tries again 5 ms later.
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            // Stopped before anything is touched: the key press below can run code that spins
            // events, and a second tick would type into the dialog again. This also means one
            // driver serves one dialog.
            m_timer.stop();
            objectName = dialog->objectName();
            title = dialog->windowTitle();
            defaultSuffix = dialog->defaultSuffix();
            // Inverted: the option set means Qt's own widget dialog. The field starts as true, so
            // a driver that never met a dialog fails the test's check for a non-native one.
            native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
            if (auto *box = dialog->findChild<QDialogButtonBox *>())
                for (QAbstractButton *b : box->buttons())
                    buttons << b->text();
            // The name Qt gives the file name field inside its own dialog. A native dialog has no
            // such child, so the lookup gives null there.
            auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            if (!edit) {
                // Closes the dialog so that its event loop ends. The test then fails on `shown`,
                // which stays false, instead of hanging.
                dialog->reject();
                return;
            }
            edit->setText(m_name);
            QTest::keyClick(edit, Qt::Key_Return);
            // Set last, so true means that the name was typed and Enter pressed, not merely that a
            // dialog appeared.
            shown = true;
        });
        m_timer.start();
    }

    // Copies of what the dialog showed, taken while it was open, because the tests look at them
    // only after the click has returned.
    bool shown = false;
    QString objectName;
    QString title;
    QString defaultSuffix;
    bool native = true;
    QStringList buttons;

private:
    QString m_name;
    // A member, so leaving the driver's scope ends the polling together with the `this` that the
    // handler captured.
    QTimer m_timer;
};

// A signed-in main window that can also fill the grids of the "Мои заявки" tab as a user would,
// through its widgets.
struct Workspace : SignedInWorkspace {
    using SignedInWorkspace::SignedInWorkspace;
    // Picks the inner page (0 for the own bids, 1 for the withdrawn ones), enters the session in
    // the combo box, confirms it with Enter and presses the select button. The page is set first,
    // so it is already the current one when the button is pressed, and it decides which grid a
    // later save writes.
    void show(int session, int page)
    {
        OwnBidsTab *tab = window->OwnBids;
        tab->cxPageControl2->setCurrentIndex(page);
        tab->cxLCBSesTobe->setValue(session);
        QTest::keyClick(tab->cxLCBSesTobe, Qt::Key_Return);
        QTest::mouseClick(tab->cxBtnSelectGoodTobe, Qt::LeftButton);
    }
};

// An expected cell of plain text. The literals in this source are UTF-8, hence the explicit
// conversion.
Cell text(const char *t)
{
    return Cell::ofText(QString::fromUtf8(t));
}

// An expected row of captions, all bold. Group rows are bold too but hold a single cell, so they
// are built separately.
Row header(std::initializer_list<const char *> captions)
{
    Row row;
    for (const char *c : captions)
        row << Cell::ofBoldText(QString::fromUtf8(c));
    return row;
}

} // namespace

// The tests share one sandbox and one folder, but each signs in with a workspace of its own and
// saves under names of its own, so neither depends on what the other left.
class TestSaveExcel : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void ownBidsPageShown();
    void saleRegistry();

private:
    // Filled in `initTestCase()` rather than on construction, so that a sandbox that fails to
    // start is reported as a test failure with its error text.
    std::unique_ptr<SandboxProcess> m_sandbox;
    QTemporaryDir m_dir;
};

void TestSaveExcel::initTestCase()
{
    m_sandbox = std::make_unique<SandboxProcess>();
    // A failure here makes Qt Test skip the test functions, which would otherwise use a sandbox
    // that is not running.
    QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
}

// Saves two inner pages in turn through the same button and expects a different sheet each time:
// grouped rows without a footer for page 1, plain rows with a footer for page 0.
void TestSaveExcel::ownBidsPageShown()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    ws.window->resize(1231, 749);
    ws.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(ws.window.get()));
    OwnBidsTab *tab = ws.window->OwnBids;

    // The withdrawn bids (the inner page "Снятые заявки"), grouped by session.
    ws.show(5101, 1);
    // Nothing waits between the select button and this check, so the page must be filled and the
    // save button enabled by the time `show()` returns.
    QVERIFY(tab->cxBtnSaveExcelTobe->isEnabled());
    {
        // The typed extension is replaced, not added to: "снятые.xlsx" has to end up as
        // "снятые.xls".
        SaveDialogDriver driver(m_dir.filePath(QStringLiteral("снятые.xlsx")));
        QTest::mouseClick(tab->cxBtnSaveExcelTobe, Qt::LeftButton);
        QVERIFY(driver.shown);
        QCOMPARE(driver.objectName, QStringLiteral("ExcelSaveDialog"));
        QCOMPARE(driver.title, QStringLiteral("Сохранить в EXCEL"));
        QVERIFY(!driver.native);
        // With no default suffix the dialog adds nothing to the name, so the ".xls" comes from the
        // code behind the button.
        QCOMPARE(driver.defaultSuffix, QString());
        QVERIFY2(driver.buttons.contains(QStringLiteral("Сохранить")), qPrintable(driver.buttons.join(u',')));
        QVERIFY2(driver.buttons.contains(QStringLiteral("Отмена")), qPrintable(driver.buttons.join(u',')));
    }
    QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("снятые.xlsx"))));
    Book book = xlstest::readWithXlrd(m_dir.filePath(QStringLiteral("снятые.xls")));
    QVERIFY2(book.ok(), qPrintable(book.error));
    QCOMPARE(book.warnings, QStringList());
    const QString upToTwo = QStringLiteral("#,##0.##");
    const QString upToFour = QStringLiteral("#,##0.####");
    // The group row is one bold cell ending in the number of its bids, 2. Prices follow from the
    // data: 60 × 2190 = 131400, plus 20% is 157680; the second bid has no VAT, so 22 × 2750 =
    // 60500 stands as it is. The first bid lists 16 cells under 17 captions because its last one,
    // the reason for rejection, is empty.
    const QList<Row> withdrawn = {
        header({"Наименование товара", "Стандарт", "Марка", "Типоразмер", "Цена без НДС",
                "Стоимость с учета НДС", "Количество товара", "Ед.изм.", "НДС", "Валюта", "Статус заявки",
                "Направление заявки", "Наименование клиента", "Местонахождение", "Источник финансирования",
                "ОКРБ 007-2012", "Причина отклонения"}),
        {Cell::ofBoldText(QStringLiteral("SES : Сессия № 5101 от 22.12.2026 (2)"))},
        {text("Арматура А500С"), text("СТБ 1704-2012 Арматура ненапрягаемая для железобетонных конструкций"),
         text("А500С"), text("16 мм"), Cell::ofNumber(2190, upToTwo), Cell::ofNumber(157680, upToTwo),
         Cell::ofNumber(60, upToFour), text("т"), text("20"), text("BYN"), text("Снята участником"),
         text("продажа"), text("ООО «Металлоторг-Демо»"), text("Республика Беларусь, г. Жлобин"),
         Cell::empty(), text("24.10.62.100")},
        {text("Лист горячекатаный"), text("ГОСТ 19903-2015 Прокат листовой горячекатаный. Сортамент"),
         text("09Г2С"), text("10х1500х6000"), Cell::ofNumber(2750, upToTwo), Cell::ofNumber(60500, upToTwo),
         Cell::ofNumber(22, upToFour), text("т"), text("-"), text("BYN"), text("Отклонена биржей"),
         text("покупка"), text("ООО «Металлоторг-Демо»"), Cell::empty(), text("Собственные средства"),
         text("24.10.31.000"), text("Не указан номер договора с клиентом")},
    };
    // `value(0)` gives an empty sheet when the book has none, so a missing sheet shows up as a
    // difference instead of an assertion.
    QString difference = compareRows(book.sheets.value(0).cells, withdrawn);
    QVERIFY2(difference.isEmpty(), qPrintable(difference));

    // The own bids (the inner page "Мои заявки"): a name without an extension.
    ws.show(5101, 0);
    {
        SaveDialogDriver driver(m_dir.filePath(QStringLiteral("мои")));
        QTest::mouseClick(tab->cxBtnSaveExcelTobe, Qt::LeftButton);
        QVERIFY(driver.shown);
    }
    book = xlstest::readWithXlrd(m_dir.filePath(QStringLiteral("мои.xls")));
    QVERIFY2(book.ok(), qPrintable(book.error));
    const QList<Row> own = book.sheets.value(0).cells;
    // The header, one row for each record of the data set, and the footer.
    QCOMPARE(own.size(), 1 + ws.dm.ClientDataSetOLDZAJAV->recordCount() + 1);
    // The fixed number, 1 + 10 + 1, keeps the check above from passing when the data set and the
    // sheet are both short of bids.
    QCOMPARE(own.size(), 12);
    difference = compareRows(own.mid(0, 1), {header({"Дата подачи заявки",
                                                     "Наименование товара",
                                                     "Стандарт",
                                                     "Марка",
                                                     "Типоразмер",
                                                     "Количество/объем",
                                                     "Ед.изм.",
                                                     "Цена без НДС",
                                                     "Сумма НДС",
                                                     "Стоимость с учетом НДС",
                                                     "Ставка НДС",
                                                     "Валюта",
                                                     "Срок поставки",
                                                     "Условия поставки",
                                                     "Условия оплаты",
                                                     "Направление",
                                                     "Наименование клиента",
                                                     "Структурное подразделение",
                                                     "Местонахождение",
                                                     "Страна поисхождения",
                                                     "Предприятие",
                                                     "Вес в тоннах",
                                                     "Наличие спецификации",
                                                     "Источник финансирования",
                                                     "ОКРБ 007-2012"})});
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    // Bid 700002, filed 14.12.2026 10:32, and the footer: 10 bids, their weight.
    const QString general = QStringLiteral("General");
    const QString money = QStringLiteral("#,##0.00");
    // Row 0 is the header, so 2 is the second bid and 11 the footer. The date is Excel's day
    // number plus the part of the day: 632 minutes of 1440. The sums: 45.5 × 2890 = 131495, VAT
    // 26299, together 157794. In the footer the count stands under the second column and the
    // weight under the 22nd, so the empty cells between them hold the positions.
    difference =
        compareRows({own.value(2), own.value(11)},
                    {{Cell::ofDate(46370 + (10 * 60 + 32) / 1440.0, QStringLiteral("dd.mm.yyyy hh:mm:ss")),
                      text("Труба стальная электросварная"),
                      text("ГОСТ 10705-80 Трубы стальные электросварные. Технические условия"),
                      text("Ст3сп"),
                      text("108х4"),
                      Cell::ofNumber(45.5, general),
                      text("т"),
                      Cell::ofNumber(2890, money),
                      Cell::ofNumber(26299, general),
                      Cell::ofNumber(157794, money),
                      text("20"),
                      text("BYN"),
                      text("(Рд+30)"),
                      text("Франко-склад покупателя г. Минск, ул. Тимирязева, 65"),
                      text("()/{100+30}"),
                      text("покупка"),
                      text("ООО «Металлоторг-Демо»"),
                      text("Гомельский филиал ООО «Металлоторг-Демо»"),
                      Cell::empty(),
                      text("Любая страна"),
                      text("-"),
                      Cell::ofNumber(45.5, general),
                      text("нет"),
                      text("Собственные средства"),
                      text("24.20.34.000")},
                     {Cell::empty(), Cell::ofNumber(10, general),
                      Cell::empty(), Cell::empty(),
                      Cell::empty(), Cell::empty(),
                      Cell::empty(), Cell::empty(),
                      Cell::empty(), Cell::empty(),
                      Cell::empty(), Cell::empty(),
                      Cell::empty(), Cell::empty(),
                      Cell::empty(), Cell::empty(),
                      Cell::empty(), Cell::empty(),
                      Cell::empty(), Cell::empty(),
                      Cell::empty(), Cell::ofNumber(150406.9, QStringLiteral("#,##0.###"))}});
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// The same path through the dialog from another tab, this time checking the whole sheet, and that
// the save button is disabled until a list has been shown.
void TestSaveExcel::saleRegistry()
{
    Workspace ws(m_sandbox->baseUrl(), 1001, 2001);
    QVERIFY(ws.load(5101));
    RegistryTab *sale = ws.window->SaleRegistry;
    // "Показать заявки на продажу" for the subgroup "Арматура" (102): bids 700211 and 700216.
    QVERIFY(!sale->saveButton->isEnabled());
    sale->subGroup->setValue(102);
    QTest::keyClick(sale->subGroup, Qt::Key_Return);
    QTest::mouseClick(sale->showButton, Qt::LeftButton);
    // Checked right after the click, so the list must have arrived by then.
    QVERIFY(sale->saveButton->isEnabled());
    {
        SaveDialogDriver driver(m_dir.filePath(QStringLiteral("реестр")));
        QTest::mouseClick(sale->saveButton, Qt::LeftButton);
        QVERIFY(driver.shown);
    }
    const Book book = xlstest::readWithXlrd(m_dir.filePath(QStringLiteral("реестр.xls")));
    QVERIFY2(book.ok(), qPrintable(book.error));
    QCOMPARE(book.warnings, QStringList());
    // Used here for the VAT sum and also for the VAT rate, which is a number in this grid but text
    // in the own bids.
    const QString general = QStringLiteral("General");
    const QString quantity = QStringLiteral("#,##0.####");
    const QString money = QStringLiteral("#,##0.00");
    // Exactly three rows: a bid of another subgroup, a group row or a footer would be a
    // difference. The size comes before the grade here, the reverse of the own bids. The sums of
    // the first bid: 500 × 2095 = 1047500, VAT 209500, total 1257000; of the second: 90 × 2140 =
    // 192600, 38520 and 231120. Empty cells inside a row must be listed to keep the later ones in
    // their columns.
    const QString difference = compareRows(
        book.sheets.value(0).cells,
        {header({"Наименование товара",
                 "Стандарт",
                 "Типоразмер",
                 "Марка",
                 "Количество/объем",
                 "Ед.изм.",
                 "Цена без НДС",
                 "Сумма НДС",
                 "Стоимость с учетом НДС",
                 "Ставка НДС",
                 "Валюта",
                 "Условия оплаты",
                 "Условия поставки",
                 "Срок поставки",
                 "Местонахождение",
                 "Страна происхождения",
                 "Предприятие, изготовитель",
                 "Дополнительная информация",
                 "Наличие спецификации",
                 "Источник финансирования",
                 "ОКРБ 007-2012"}),
         {text("Арматура А500С"),
          text("СТБ 1704-2012 Арматура ненапрягаемая для железобетонных конструкций"),
          text("12 мм"),
          text("А500С"),
          Cell::ofNumber(500, quantity),
          text("т"),
          Cell::ofNumber(2095, money),
          Cell::ofNumber(209500, general),
          Cell::ofNumber(1257000, money),
          Cell::ofNumber(20, general),
          text("BYN"),
          text("Предоплата 100% в течение 5 банковских дней с момента регистрации договора на бирже"),
          text("Поставка по месту нахождения товара г. Жлобин"),
          text("В течение 10 календарных дней с момента поступления предоплаты"),
          text("Склад ОАО «БМЗ» (г. Жлобин, ул. Промышленная, 37)"),
          text("Беларусь"),
          text("ОАО «БМЗ — управляющая компания холдинга «БМК»»"),
          text("Поставка автотранспортом продавца"),
          text("нет"),
          Cell::empty(),
          text("24.10.62.100")},
         {text("Арматура А500С"),
          text("СТБ 1704-2012 Арматура ненапрягаемая для железобетонных конструкций"),
          text("см. спецификацию"),
          text("А500С"),
          Cell::ofNumber(90, quantity),
          text("т"),
          Cell::ofNumber(2140, money),
          Cell::ofNumber(38520, general),
          Cell::ofNumber(231120, money),
          Cell::ofNumber(20, general),
          text("BYN"),
          text("Предоплата 100% в течение 5 банковских дней с момента регистрации договора на бирже"),
          text("Поставка по месту нахождения товара г. Жлобин"),
          text("В течение 10 календарных дней с момента поступления предоплаты"),
          text("Республика Беларусь, г. Жлобин"),
          text("Беларусь"),
          text("ОАО «БМЗ — управляющая компания холдинга «БМК»»"),
          Cell::empty(),
          text("нет"),
          Cell::empty(),
          text("24.10.62.100")}});
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// Creates a full QApplication, which the widgets and the driver's search for the active modal
// window need.
QTEST_MAIN(TestSaveExcel)
#include "test_saveexcel.moc"
