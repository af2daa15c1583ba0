// The lookup combo box: which user actions count as picking and leaving, and how the chosen
// value follows its list through refetches, filters and closing.
#include "datasettestutil.h"

#include "tradingservice/clientdataset.h"
#include "workspace/common/lookupcombo.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>

using namespace testutil;
using tradingservice::ClientDataSet;
using workspace::LookupComboBox;

namespace {

// Key under which the recording source holds the packet; the tests swap the packet under this same
// name to change what the next fetch brings.
const QString kProvider = QStringLiteral("DataSetProviderCountries");

// Each row must give its values in the order of the three fields. The same country code is there
// twice, as three-character text and as a number, so that a test can choose which of them is the
// key.
DataPacket countries(const QList<QVariantList> &rows)
{
    return packet({field(QStringLiteral("ID_COUNTRY"), FieldKind::String, 3),
                   field(QStringLiteral("NAME_SH"), FieldKind::String),
                   field(QStringLiteral("CODE"), FieldKind::Int)},
                  rows);
}

// Tests refer to these rows by position: "000" is row 0, "112" row 1 and "643" row 2. Code 0
// beside the text "000" is what sets text keys and numeric keys apart.
const QList<QVariantList> kThree = {
    {QStringLiteral("000"), QStringLiteral("Без страны"), 0},
    {QStringLiteral("112"), QStringLiteral("Беларусь"), 112},
    {QStringLiteral("643"), QStringLiteral("Россия"), 643},
};

// A shown combo box over an open list of three countries. Members are destroyed in reverse order,
// so the window goes first and deletes the box, its child, while the list and the source that the
// box and the list point to still exist.
struct Fixture {
    RecordingSource source;
    ClientDataSet list{QStringLiteral("ClientDataSetCountries")};
    QWidget window;
    LookupComboBox *combo = nullptr;

    explicit Fixture(const QString &key = QStringLiteral("ID_COUNTRY"),
                     const QStringList &shown = {QStringLiteral("NAME_SH")})
    {
        // The packet has to be in the source before the list is opened below, since opening is
        // what fetches it.
        source.packets.insert(kProvider, countries(kThree));
        list.setSource(&source);
        list.setProviderName(kProvider);
        combo = new LookupComboBox(&window);
        // Attached while the list is still closed, so the box fills itself when the list opens.
        combo->setList(&list, key, shown);
        list.open();
        window.show();
    }
};

// Sends the event straight to the widget, so the reason is exactly the one given and the result
// doesn't depend on the window system granting focus to a test window.
void focusOut(QWidget *w, Qt::FocusReason reason)
{
    QFocusEvent event(QEvent::FocusOut, reason);
    QApplication::sendEvent(w, &event);
}

// Cyrillic letters as the keyboard sends them (QTest::keyClicks takes Latin-1 only).
void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text) {
        // The key code is 0 and the letter travels only in the event's text, so the widget has to
        // work from the text.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(w, &release);
    }
}

} // namespace

// QtTest runs the private slots in the order declared, and calls a slot once for each row that the
// slot of the same name with _data supplies. Every test builds its own Fixture, so nothing carries
// over between rows.
class TestLookupCombo : public QObject {
    Q_OBJECT

private slots:
    void onlyTheUserPicks_data();
    void onlyTheUserPicks();
    void leavingWithAValue_data();
    void leavingWithAValue();
    void valueFollowsTheList_data();
    void valueFollowsTheList();
    void keptValueIsReplacedOnlyByAChoice();
    void valueWaitsForAClosedList();
    void keysCompareByTheirFieldsType();
    void chosenRowIsTheListsCurrentRow();
    void severalColumnsInTheDropDown();
    void failedRefetchKeepsEverything();
    void longNamesAreReadable_data();
    void longNamesAreReadable();
};

void TestLookupCombo::onlyTheUserPicks_data()
{
    QTest::addColumn<QString>("action");
    // Expected number of picked signals: 0 when the program sets the value, 1 when the user does.
    QTest::addColumn<int>("picked");
    QTest::addColumn<QString>("value");

    QTest::newRow("program sets the value") << "setValue" << 0 << "643";
    QTest::newRow("enter in the drop-down") << "popup" << 1 << "112";
    // Nothing is chosen at the start, so the index is -1 and Down moves it to row 0, whose key is
    // "000".
    QTest::newRow("arrow key on the closed box") << "arrow" << 1 << "000";
    QTest::newRow("typing the first letters") << "typing" << 1 << "643";
}

void TestLookupCombo::onlyTheUserPicks()
{
    QFETCH(QString, action);
    QFETCH(int, picked);
    QFETCH(QString, value);

    Fixture f;
    // Both spies are attached before the action, so they count only what the action emits.
    QSignalSpy pickedSpy(f.combo, &LookupComboBox::picked);
    QSignalSpy changedSpy(f.combo, &LookupComboBox::valueChanged);
    if (action == u"setValue") {
        f.combo->setValue(QStringLiteral("643"));
    } else if (action == u"popup") {
        f.combo->showPopup();
        QAbstractItemView *view = f.combo->view();
        // The drop-down may appear with a delay; the macro keeps the event loop running until the
        // view is visible, or fails on timeout.
        QTRY_VERIFY(view->isVisible());
        // Moving the view's current index only highlights row 1; the Enter that follows makes it
        // the choice.
        view->setCurrentIndex(view->model()->index(1, 0));
        QTest::keyClick(view, Qt::Key_Return);
    } else if (action == u"arrow") {
        QTest::keyClick(f.combo, Qt::Key_Down);
    } else {
        // Two keystrokes but one pick: the first letter already lands on "Россия", and the second
        // narrows the search to the same row.
        typeText(f.combo, QStringLiteral("Ро"));
    }
    QCOMPARE(pickedSpy.count(), picked);
    // valueChanged comes once whoever set the value, unlike picked, which tells the user's choice
    // from the program's.
    QCOMPARE(changedSpy.count(), 1);
    QCOMPARE(f.combo->valueText(), value);
}

void TestLookupCombo::leavingWithAValue_data()
{
    QTest::addColumn<bool>("withValue");
    QTest::addColumn<QString>("how");
    // Expected number of leftWithText signals.
    QTest::addColumn<int>("left");

    QTest::newRow("tab to the next control") << true << "tab" << 1;
    QTest::newRow("click elsewhere") << true << "mouse" << 1;
    QTest::newRow("enter") << true << "enter" << 1;
    // Focus passing to the box's own list or to another window is not leaving the field, so these
    // two rows expect no signal even with a value set.
    QTest::newRow("own drop-down opens") << true << "popup" << 0;
    QTest::newRow("another window activated") << true << "window" << 0;
    QTest::newRow("tab without a value") << false << "tab" << 0;
    QTest::newRow("enter without a value") << false << "enter" << 0;
}

void TestLookupCombo::leavingWithAValue()
{
    QFETCH(bool, withValue);
    QFETCH(QString, how);
    QFETCH(int, left);

    Fixture f;
    if (withValue)
        f.combo->setValue(QStringLiteral("112"));
    // Attached after the value is set, so that setting it is not counted.
    QSignalSpy leftSpy(f.combo, &LookupComboBox::leftWithText);
    QSignalSpy pickedSpy(f.combo, &LookupComboBox::picked);
    if (how == u"enter")
        QTest::keyClick(f.combo, Qt::Key_Return);
    else
        focusOut(f.combo, how == u"tab"     ? Qt::TabFocusReason
                          : how == u"mouse" ? Qt::MouseFocusReason
                          : how == u"popup" ? Qt::PopupFocusReason
                                            : Qt::ActiveWindowFocusReason);
    QCOMPARE(leftSpy.count(), left);
    // Leaving and Enter on the closed box confirm the value already there; neither counts as a new
    // pick.
    QCOMPARE(pickedSpy.count(), 0);
    QCOMPARE(f.combo->valueText(), withValue ? QStringLiteral("112") : QString());
}

void TestLookupCombo::valueFollowsTheList_data()
{
    QTest::addColumn<QList<QVariantList>>("rows");
    // An empty filter means that the row tests a refetch; otherwise the filter is applied to the
    // list already fetched.
    QTest::addColumn<QString>("filter");
    QTest::addColumn<QString>("text");
    // Expected number of rowLost signals: 1 when the key was showing and its row disappears.
    QTest::addColumn<int>("lost");

    // The key also moves from row 2 to row 0, so a box that merely kept its index would show the
    // wrong country.
    QTest::newRow("refetch keeps the key, text follows")
        << QList<QVariantList>{{QStringLiteral("643"), QStringLiteral("Российская Федерация"), 643},
                               {QStringLiteral("112"), QStringLiteral("Беларусь"), 112}}
        << ""
        << "Российская Федерация" << 0;
    QTest::newRow("refetch without the key keeps it without a text")
        << QList<QVariantList>{{QStringLiteral("112"), QStringLiteral("Беларусь"), 112}} << ""
        << "" << 1;
    // Hiding "000" moves "643" from row 2 to row 1, so the index has to follow the key here too.
    QTest::newRow("filter that keeps the key") << kThree << "ID_COUNTRY<>000"
                                               << "Россия" << 0;
    QTest::newRow("filter that hides the key") << kThree << "ID_COUNTRY<>643"
                                               << "" << 1;
}

void TestLookupCombo::valueFollowsTheList()
{
    QFETCH(QList<QVariantList>, rows);
    QFETCH(QString, filter);
    QFETCH(QString, text);
    QFETCH(int, lost);

    Fixture f;
    f.combo->setValue(QStringLiteral("643"));
    QSignalSpy changedSpy(f.combo, &LookupComboBox::valueChanged);
    QSignalSpy pickedSpy(f.combo, &LookupComboBox::picked);
    QSignalSpy lostSpy(f.combo, &LookupComboBox::rowLost);
    // Swapping the packet changes nothing by itself; the list sees the new rows at its next fetch.
    f.source.packets.insert(kProvider, countries(rows));
    if (filter.isEmpty())
        f.list.refresh();
    else
        f.list.applyFilter(filter);
    // The value is the box's, whatever the list holds; only the text follows the list.
    QCOMPARE(f.combo->valueText(), QStringLiteral("643"));
    QCOMPARE(f.combo->text(), text);
    QCOMPARE(f.combo->hasText(), !text.isEmpty());
    QCOMPARE(f.combo->hasRow(), !text.isEmpty());
    // With the key absent rowOf gives -1, so this one comparison covers both a moved row and a
    // lost one. The number 643 finds the text key "643".
    QCOMPARE(f.combo->currentIndex(), f.combo->rowOf(643));
    QCOMPARE(changedSpy.count(), 0);
    QCOMPARE(pickedSpy.count(), 0);
    QCOMPARE(lostSpy.count(), lost);
    if (text.isEmpty()) {
        // The form must not read a stale row through a key the list lacks.
        QVERIFY(!f.combo->syncDataSetToValue());
        // The tip would otherwise still name the country that is no longer in the list.
        QVERIFY(f.combo->toolTip().isEmpty());
        // A further refetch without it loses nothing more; one with it shows it again.
        f.list.refresh();
        // A loss is reported when the row disappears, not again on each fetch that still lacks it.
        QCOMPARE(lostSpy.count(), 1);
        // Needed for the row that hides the key by a filter: without this the full packet fetched
        // next would still have "643" filtered out.
        f.list.setFiltered(false);
        f.source.packets.insert(kProvider, countries(kThree));
        f.list.refresh();
        QCOMPARE(f.combo->text(), QStringLiteral("Россия"));
        // The list's own cursor returns to the key as well, so fields read from the list belong to
        // the value shown.
        QCOMPARE(f.list.asString(QStringLiteral("ID_COUNTRY")), QStringLiteral("643"));
        QCOMPARE(changedSpy.count(), 0);
    }
}

void TestLookupCombo::keptValueIsReplacedOnlyByAChoice()
{
    Fixture f;
    f.combo->setValue(QStringLiteral("643"));
    // Drops "643", so the box now holds a value that has no row.
    f.source.packets.insert(kProvider, countries({kThree[0], kThree[1]}));
    f.list.refresh();
    QSignalSpy changedSpy(f.combo, &LookupComboBox::valueChanged);

    // Set again, in another form of the same key: no change.
    f.combo->setValue(643);
    QCOMPARE(changedSpy.count(), 0);
    // The program sets a key the list lacks: it becomes the value, without a text.
    f.combo->setValue(QStringLiteral("398"));
    QCOMPARE(changedSpy.count(), 1);
    QCOMPARE(f.combo->valueText(), QStringLiteral("398"));
    QVERIFY(!f.combo->hasText());
    // The user chooses a row: it replaces the kept value.
    QTest::keyClick(f.combo, Qt::Key_Down);
    // With a kept value that has no row the index is -1, so Down picks row 0, as in an empty box.
    QCOMPARE(changedSpy.count(), 2);
    QCOMPARE(f.combo->valueText(), QStringLiteral("000"));
    QCOMPARE(f.combo->text(), QStringLiteral("Без страны"));
    // An empty text is no value; clearing replaces a kept one as well.
    f.combo->setValue(QStringLiteral("398"));
    // A lone space counts as empty, so the value becomes an invalid QVariant and not a key of one
    // space.
    f.combo->setValue(QStringLiteral(" "));
    QVERIFY(!f.combo->value().isValid());
    QCOMPARE(f.combo->valueText(), QString());
    f.combo->setValue(QStringLiteral("398"));
    f.combo->clearValue();
    QVERIFY(!f.combo->value().isValid());
    // Two changes so far, then four more: "398" set, blanked by the space, "398" set again, and
    // cleared.
    QCOMPARE(changedSpy.count(), 6);
    f.source.packets.insert(kProvider, countries(kThree));
    f.list.refresh();
    // Once cleared, the box must not return to "643" when that row is back in the list.
    QCOMPARE(f.combo->currentIndex(), -1);
}

void TestLookupCombo::valueWaitsForAClosedList()
{
    Fixture f;
    f.combo->setValue(QStringLiteral("112"));
    f.list.close();
    // Closing the list takes away the text and the row but not the value, which is why reopening
    // alone brings the name back.
    QCOMPARE(f.combo->text(), QString());
    QCOMPARE(f.combo->currentIndex(), -1);
    f.list.open();
    QCOMPARE(f.combo->text(), QStringLiteral("Беларусь"));

    // A preset before the list has ever been fetched is the value, and shows once it is.
    f.list.close();
    // This spy stays for the rest of the test, so its count runs across the three reopenings
    // below.
    QSignalSpy lostSpy(f.combo, &LookupComboBox::rowLost);
    f.combo->setValue(QStringLiteral("643"));
    QCOMPARE(f.combo->valueText(), QStringLiteral("643"));
    QVERIFY(!f.combo->hasText());
    f.list.open();
    QCOMPARE(f.combo->text(), QStringLiteral("Россия"));

    // A key the fetched list lacks is kept, and shows once a fetch holds it; the list never
    // showed it, so it lost no row.
    f.list.close();
    f.combo->setValue(QStringLiteral("999"));
    f.list.open();
    QCOMPARE(f.combo->currentIndex(), -1);
    QCOMPARE(f.combo->valueText(), QStringLiteral("999"));
    QCOMPARE(lostSpy.count(), 0);
    f.source.packets.insert(kProvider, countries({{QStringLiteral("999"), QStringLiteral("Новая"), 999}}));
    f.list.refresh();
    QCOMPARE(f.combo->text(), QStringLiteral("Новая"));

    // Shown, closed and fetched without it: the row is lost once the list is open again.
    f.list.close();
    // Closing is not a loss in itself, since the next fetch may hold the key again.
    QCOMPARE(lostSpy.count(), 0);
    f.source.packets.insert(kProvider, countries(kThree));
    f.list.open();
    QCOMPARE(lostSpy.count(), 1);
    QCOMPARE(f.combo->valueText(), QStringLiteral("999"));
}

void TestLookupCombo::keysCompareByTheirFieldsType()
{
    Fixture texts;
    // Text keys match as text after trimming: " 112 " finds row 1 and the number 112 is read as
    // "112", but "0" is not "000".
    QCOMPARE(texts.combo->rowOf(QStringLiteral("000")), 0);
    QCOMPARE(texts.combo->rowOf(QStringLiteral(" 112 ")), 1);
    QCOMPARE(texts.combo->rowOf(QStringLiteral("0")), -1);
    QCOMPARE(texts.combo->rowOf(112), 1);

    // The same box keyed by the integer field: "000" is read as 0 and finds row 0, 643.0 equals
    // 643, and "64" finds nothing because a beginning of a key is no match.
    Fixture numbers(QStringLiteral("CODE"));
    QCOMPARE(numbers.combo->rowOf(QStringLiteral("643")), 2);
    QCOMPARE(numbers.combo->rowOf(QStringLiteral("000")), 0);
    QCOMPARE(numbers.combo->rowOf(643.0), 2);
    QCOMPARE(numbers.combo->rowOf(QStringLiteral("64")), -1);
    numbers.combo->setValue(QStringLiteral("112"));
    QCOMPARE(numbers.combo->valueText(), QStringLiteral("112"));
    QCOMPARE(numbers.combo->value().toLongLong(), 112);
}

void TestLookupCombo::chosenRowIsTheListsCurrentRow()
{
    Fixture f;
    f.combo->setValue(QStringLiteral("643"));
    QCOMPARE(f.list.asString(QStringLiteral("NAME_SH")), QStringLiteral("Россия"));
    // Up moves from row 2 to row 1, and the list's cursor must go along with the user's choice.
    QTest::keyClick(f.combo, Qt::Key_Up);
    QCOMPARE(f.list.asString(QStringLiteral("ID_COUNTRY")), QStringLiteral("112"));
    // A refetch puts the list back on the chosen row, not on the row it stood at.
    f.source.packets.insert(kProvider, countries({kThree[2], kThree[0], kThree[1]}));
    f.list.refresh();
    // The new order is "643", "000", "112", so the chosen key has moved from row 1 to row 2 and
    // the cursor with it.
    QCOMPARE(f.list.currentRow(), 2);
    QCOMPARE(f.list.asString(QStringLiteral("ID_COUNTRY")), QStringLiteral("112"));
}

void TestLookupCombo::severalColumnsInTheDropDown()
{
    Fixture f(QStringLiteral("CODE"), {QStringLiteral("ID_COUNTRY"), QStringLiteral("NAME_SH")});
    // With more than one shown column the drop-down is a table.
    auto *table = qobject_cast<QTableView *>(f.combo->view());
    QVERIFY(table);
    QCOMPARE(table->model()->columnCount(), 2);
    QCOMPARE(table->model()->index(1, 1).data().toString(), QStringLiteral("Беларусь"));
    f.combo->setValue(112);
    // text() comes from the first shown column, here ID_COUNTRY, and not from the name beside it.
    QCOMPARE(f.combo->text(), QStringLiteral("112"));

    // A new list for the same box starts with nothing chosen.
    f.combo->setList(&f.list, QStringLiteral("ID_COUNTRY"), {QStringLiteral("NAME_SH")});
    QVERIFY(!f.combo->value().isValid());
    f.combo->setValue(QStringLiteral("643"));
    QCOMPARE(f.combo->text(), QStringLiteral("Россия"));
}

void TestLookupCombo::failedRefetchKeepsEverything()
{
    Fixture f;
    f.combo->setValue(QStringLiteral("112"));
    QSignalSpy failedSpy(f.combo, &LookupComboBox::failed);
    QSignalSpy changedSpy(f.combo, &LookupComboBox::valueChanged);
    // Makes the source refuse one fetch only; the last line of this test relies on the following
    // one succeeding.
    f.source.failNext = true;
    QVERIFY(!f.combo->refetch());
    QCOMPARE(failedSpy.count(), 1);
    // The signal's first argument is the error message, which must give the user something to
    // read.
    QVERIFY(!failedSpy.at(0).at(0).toString().isEmpty());
    QCOMPARE(f.combo->text(), QStringLiteral("Беларусь"));
    QCOMPARE(f.combo->count(), 3);
    QCOMPARE(changedSpy.count(), 0);
    QVERIFY(f.combo->refetch());
}

void TestLookupCombo::longNamesAreReadable_data()
{
    QTest::addColumn<QStringList>("shown");
    QTest::newRow("one column") << QStringList{QStringLiteral("NAME_SH")};
    QTest::newRow("two columns") << QStringList{QStringLiteral("ID_COUNTRY"), QStringLiteral("NAME_SH")};
}

void TestLookupCombo::longNamesAreReadable()
{
    QFETCH(QStringList, shown);
    const QString longName =
        QStringLiteral("Склад ООО «Металлоторг-Демо» (г. Минск, ул. Селицкого, 21, корпус 2, помещение 14)");
    Fixture f(QStringLiteral("ID_COUNTRY"), shown);
    f.source.packets.insert(kProvider,
                            countries({kThree[0], {QStringLiteral("999"), longName, 999}, kThree[2]}));
    // Fixture has already opened the list with the short names, so the long one needs a refetch to
    // arrive.
    f.list.refresh();
    // Narrower than the name, as on the form.
    f.combo->setMinimumContentsLength(4);
    f.combo->resize(120, f.combo->sizeHint().height());
    // The name is the last shown column in both data rows: column 0 when alone, column 1 after the
    // key.
    const int column = shown.size() - 1;

    // The closed box clips the name; its tip shows it whole, and follows the value.
    QVERIFY(f.combo->toolTip().isEmpty());
    f.combo->setValue(QStringLiteral("999"));
    // With several columns the tip joins the row's texts with a space.
    QCOMPARE(f.combo->toolTip(), shown.size() == 1 ? longName : "999 " + longName);
    QTest::keyClick(f.combo, Qt::Key_Down);
    QCOMPARE(f.combo->toolTip(), shown.size() == 1 ? QStringLiteral("Россия") : QStringLiteral("643 Россия"));
    f.combo->clearValue();
    QCOMPARE(f.combo->toolTip(), QString());

    // The drop-down is as wide as its longest item, whatever the box's width.
    f.combo->showPopup();
    QAbstractItemView *view = f.combo->view();
    QTRY_VERIFY(view->isVisible());
    const int longest = view->fontMetrics().horizontalAdvance(longName);
    const QRect item = view->visualRect(view->model()->index(1, column));
    // Strictly wider than the text, because the cell needs room for its margins too; an equal
    // width would cut the name short.
    QVERIFY2(item.width() > longest, qPrintable(QStringLiteral("%1 < %2").arg(item.width()).arg(longest)));
    // A wide enough cell isn't sufficient: its right edge must also lie inside the viewport, or
    // the end of the name could be seen only by scrolling.
    QVERIFY2(item.right() < view->viewport()->width(),
             qPrintable(QStringLiteral("%1 >= %2").arg(item.right()).arg(view->viewport()->width())));
    f.combo->hidePopup();
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(TestLookupCombo)
#include "test_lookupcombo.moc"
