// The grid widget: header sorting, the value filter drop-down, grouping by dropping a header on
// the group-by box, the column chooser, the search dialog and the filter builder, suspended
// painting, row heights. Screenshots of a filter drop-down open and of a grouped grid.

#include "gridfixture.h"

#include "grid/bidgrid.h"
#include "grid/filterdialogs.h"
#include "screenshot.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

using namespace gridtest;
using namespace grid;

namespace {

// A visible grid over its own dataset. The members are in this order because the grid's
// initialiser takes the address of bids.dataSet, which must be built first and destroyed last.
struct Shown {
    Bids bids;
    BidGrid grid{&bids.dataSet};

    Shown()
    {
        grid.setColumns(bidColumns());
        // Ticked is stored as 0 and unticked as 1, so the fixture's rows, with is_active 1, start
        // unticked.
        grid.setTickColumn("is_active", 0, 1);
        grid.setRowRules(ownBidRules());
        // A fixed size keeps the clicked positions and the screenshots repeatable.
        grid.resize(1000, 320);
        // Showing does not wait for the window to appear, so tests that send mouse events wait for
        // exposure first.
        grid.show();
    }
    QHeaderView *header() const { return grid.view()->header(); }
    QPoint sectionCentre(const QString &field) const
    {
        // The point lies a third of the way into the section, well away from the filter arrow at
        // its right end. In a section 90 pixels wide this is 30 pixels in, while filterArrow gives
        // 81.
        const int c = grid.model()->columnOf(field);
        return QPoint(header()->sectionViewportPosition(c) + header()->sectionSize(c) / 3,
                      header()->height() / 2);
    }
    QPoint filterArrow(const QString &field) const
    {
        // The arrow is hit 9 pixels in from the section's right edge, so this number must follow
        // any change in where the header draws it.
        const int c = grid.model()->columnOf(field);
        return QPoint(header()->sectionViewportPosition(c) + header()->sectionSize(c) - 9,
                      header()->height() / 2);
    }
};

// The grid with its open popup drawn where it stands on the screen.
QImage withPopup(QWidget &grid, QWidget &popup)
{
    // A popup is a window of its own, so rendering the grid does not include it. It is rendered
    // second, to lie on top, at its screen position translated into the grid's coordinates.
    // Whatever falls outside the grid's size is cut off.
    QImage picture(grid.size(), QImage::Format_ARGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    grid.render(&painter);
    popup.render(&painter, grid.mapFromGlobal(popup.mapToGlobal(QPoint(0, 0))));
    return picture;
}

} // namespace

// QTest runs the private slots in the order declared. Each builds its own objects, so sorting,
// filters or hidden columns do not carry over from one test to the next.
class TestBidGrid : public QObject {
    Q_OBJECT
private slots:
    void headerClickSorts();
    void valueFilterDropDown();
    void groupByDroppingHeader();
    void columnChooser();
    void customFilterDialog();
    void filterBuilder();
    void paintingSuspendedDuringWalks();
    void rowsResizeTogether();
};

// Sends real clicks to the header and reads the outcome from the model: the first click sorts
// ascending, the second on the same section reverses it.
void TestBidGrid::headerClickSorts()
{
    Shown s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.grid));
    QTest::mouseClick(s.header()->viewport(), Qt::LeftButton, {}, s.sectionCentre("NAME_GOOD"));
    // By name the rows run арматура, Ёмкость, Жесть, Лист, Труба, Уголок: the lower-case first
    // word is not pushed to the end, and "Ё" comes before "Ж".
    QCOMPARE(s.bids.ids(s.grid.model()->shownRows()), (QList<int>{102, 104, 105, 103, 101, 106}));
    // Section 1 is NAME_GOOD, the second entry of bidColumns.
    QCOMPARE(s.header()->sortIndicatorSection(), 1);
    QTest::mouseClick(s.header()->viewport(), Qt::LeftButton, {}, s.sectionCentre("NAME_GOOD"));
    QCOMPARE(s.bids.ids(s.grid.model()->shownRows()), (QList<int>{106, 101, 103, 105, 104, 102}));
    QCOMPARE(s.header()->sortIndicatorOrder(), Qt::DescendingOrder);
    // The filter arrow does not sort.
    QTest::mouseClick(s.header()->viewport(), Qt::LeftButton, {}, s.filterArrow("MARKA"));
    QCOMPARE(s.grid.model()->sortField(), QStringLiteral("NAME_GOOD"));
    // The click may have left a popup open. It is closed here so that it cannot take the mouse
    // events of the next test.
    if (QWidget *popup = QApplication::activePopupWidget())
        popup->close();
}

// Takes the drop-down through a whole cycle on one column: pick a value, reopen it with that value
// marked, switch to the blanks, then clear. The model's rows and the filter panel are checked
// along the way.
void TestBidGrid::valueFilterDropDown()
{
    Shown s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.grid));
    QTest::mouseClick(s.header()->viewport(), Qt::LeftButton, {}, s.filterArrow("MARKA"));
    QWidget *popup = QApplication::activePopupWidget();
    QVERIFY(popup);
    QCOMPARE(popup->objectName(), QStringLiteral("ValueFilterPopup"));
    auto *list = popup->findChild<QListWidget *>("ValueFilterList");
    QVERIFY(list);
    QStringList items;
    for (int i = 0; i < list->count(); ++i)
        items << list->item(i)->text();
    // Four fixed entries come first, then the distinct values in text order. Six rows give only
    // three values: the null and the empty string are left to "(Пустые)", and "ст3" is merged with
    // "Ст3".
    QCOMPARE(items, (QStringList{"(Все)", "(Поиск...)", "(Пустые)", "(Непустые)", "08пс", "А500С", "Ст3"}));
    QVERIFY(saveScreenshot(*popup, "grid_filter_dropdown_list"));
    // The composed picture is written only when this variable names a directory. It has to be
    // taken now, while the popup is still open.
    const QString dir = qEnvironmentVariable("VASKREL_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        QVERIFY(withPopup(s.grid, *popup).save(dir + "/grid_filter_dropdown.png"));

    // Picking a value filters the column; the panel shows the filter.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(6)).center());
    // Row 106 holds "ст3" and is found too, as the comparison ignores case.
    QCOMPARE(s.bids.ids(s.grid.model()->shownRows()), (QList<int>{101, 106}));
    auto *panel = s.grid.findChild<QWidget *>("FilterPanel");
    QVERIFY(panel->isVisible());
    QCOMPARE(s.grid.findChild<QLabel *>("FilterText")->text(), QStringLiteral("Марка равно 'Ст3'"));

    // "(Пустые)", then "(Все)".
    s.grid.openValueFilter("MARKA");
    // The list is looked up again in the popup now active. The pointer from the first popup must
    // not be used after that one has closed.
    list = QApplication::activePopupWidget()->findChild<QListWidget *>("ValueFilterList");
    QCOMPARE(list->currentItem()->text(), QStringLiteral("Ст3")); // the present choice is marked
    // Item 2 is "(Пустые)", which finds both the null of row 103 and the empty string of row 104.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    QCOMPARE(s.bids.ids(s.grid.model()->shownRows()), (QList<int>{103, 104}));
    s.grid.openValueFilter("MARKA");
    list = QApplication::activePopupWidget()->findChild<QListWidget *>("ValueFilterList");
    // Item 0 is "(Все)". It takes the column's filter away, and with no filter left the panel
    // hides again.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QCOMPARE(s.grid.model()->shownCount(), 6);
    QVERIFY(!panel->isVisible());
}

// Delivers the drag events straight to the group-by box, so no real drag loop has to run, and then
// follows the grouping through the model, the view and the box.
void TestBidGrid::groupByDroppingHeader()
{
    Shown s;
    auto *box = s.grid.findChild<QWidget *>("GroupByBox");
    QVERIFY(box);
    QCOMPARE(s.grid.findChild<QLabel *>("GroupByBoxText")->text(),
             QStringLiteral("Здесь размещаются столбцы для группировки"));
    QMimeData mime;
    // The dragged column travels as its field name under the grid's own mime type.
    mime.setData("application/x-vaskrel-grid-field", "SES");
    QDragEnterEvent enter(QPoint(40, 5), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(box, &enter);
    // In a real drag Qt delivers the drop only to a widget that has accepted the drag, so
    // acceptance is checked before the drop is sent.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(40, 5), Qt::MoveAction, &mime, Qt::LeftButton, {});
    QApplication::sendEvent(box, &drop);
    QCOMPARE(s.grid.model()->groupFields(), QStringList{"SES"});
    QTreeView *view = s.grid.view();
    // The top level now holds one row for each session, 5100, 5101 and 5102, although the SES
    // column itself is hidden.
    QCOMPARE(view->model()->rowCount(), 3);
    for (int g = 0; g < 3; ++g)
        QVERIFY(view->isExpanded(view->model()->index(g, 0)));
    // The button and the hint text may change only after control returns to the event loop, which
    // qWaitFor keeps running until the condition holds or its time is up.
    QVERIFY(QTest::qWaitFor([&] {
        auto *button = s.grid.findChild<QWidget *>("GroupButton_SES");
        return button && button->isVisible();
    }));
    QVERIFY(QTest::qWaitFor([&] { return !s.grid.findChild<QLabel *>("GroupByBoxText")->isVisible(); }));
    // Sorting afterwards keeps every group open.
    s.grid.model()->sortBy("START_PRICE", Qt::DescendingOrder);
    // Sorting can rearrange the rows beneath the view, so the expanded state is read afresh
    // through new indexes.
    for (int g = 0; g < 3; ++g)
        QVERIFY(view->isExpanded(view->model()->index(g, 0)));
    QVERIFY(saveScreenshot(s.grid, "grid_grouped"));
    // The field is given in lower case, though it was grouped as "SES": names match without regard
    // to case.
    s.grid.ungroup("ses");
    QCOMPARE(view->model()->rowCount(), 6);
}

// Checks which columns the chooser offers, then shows and hides columns through the menu's
// actions, as a user would.
void TestBidGrid::columnChooser()
{
    Shown s;
    // Captionless and unavailable columns are not offered; hidden ones are, unchecked.
    QCOMPARE(s.grid.chooserFields(),
             (QStringList{"NAME_GOOD", "MARKA", "START_PRICE", "ves", "d_on", "R_CODE", "SES"}));
    QVERIFY(!s.grid.isColumnVisible("SES"));
    QVERIFY(!s.grid.isColumnVisible("pr"));
    QMenu *menu = s.grid.columnChooserMenu();
    // The menu is never popped up here, so the signal that opening it would send is emitted by
    // hand before its actions are looked up. Each action is found by its field name.
    emit menu->aboutToShow();
    QAction *ses = menu->findChild<QAction *>("SES");
    QVERIFY(ses);
    QCOMPARE(ses->text(), QStringLiteral("Сессия"));
    QVERIFY(!ses->isChecked());
    // Changing the check mark is enough to show the column; no further confirmation is needed.
    ses->setChecked(true);
    QVERIFY(s.grid.isColumnVisible("SES"));
    menu->findChild<QAction *>("MARKA")->setChecked(false);
    QVERIFY(!s.grid.isColumnVisible("MARKA"));
    // The choice outlives a reload; unavailable columns cannot be shown.
    s.bids.dataSet.refresh();
    // A refresh fetches the rows again, and the columns must not fall back to the visibility given
    // in bidColumns, where SES is hidden and MARKA is shown.
    QVERIFY(s.grid.isColumnVisible("SES"));
    QVERIFY(!s.grid.isColumnVisible("MARKA"));
    s.grid.setColumnVisible("pr", true);
    QVERIFY(!s.grid.isColumnVisible("pr"));
}

// Drives the dialog without a grid: its result goes into a model by hand, and the model's filter
// goes back into a second dialog.
void TestBidGrid::customFilterDialog()
{
    Bids bids;
    GridModel model(&bids.dataSet);
    model.setColumns(bidColumns());
    // With no filter to start from, the dialog proposes "равно" in the first row and leaves the
    // second row without an operator.
    CustomFilterDialog dialog("NAME_GOOD", "Наименование товара", model.distinctValues("NAME_GOOD"),
                              std::nullopt);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Поиск"));
    auto *op1 = dialog.findChild<QComboBox *>("Operator1");
    auto *op2 = dialog.findChild<QComboBox *>("Operator2");
    QStringList ops;
    for (int i = 0; i < op1->count(); ++i)
        ops << op1->itemText(i);
    // The empty first entry means that the row adds no condition. The tests find the other
    // operators by their text, so a changed wording breaks them as well.
    QCOMPARE(ops, (QStringList{"", "равно", "не равно", "меньше", "меньше либо равно", "больше",
                               "больше либо равно", "подобно", "не подобно", "пусто", "не пусто"}));
    QCOMPARE(op1->currentText(), QStringLiteral("равно"));
    QCOMPARE(op2->currentText(), QString());
    QStringList labels;
    for (QLabel *l : dialog.findChildren<QLabel *>())
        labels << l->text();
    QVERIFY(labels.contains("Показать строки, где:"));
    QVERIFY(labels.contains("Исп-те _ для задания единичного символа"));
    QVERIFY(labels.contains("Исп-те % для задания группы символов"));

    op1->setCurrentIndex(op1->findText("подобно"));
    dialog.findChild<QComboBox *>("Value1")->setEditText("%сталь%");
    op2->setCurrentIndex(op2->findText("равно"));
    dialog.findChild<QComboBox *>("Value2")->setEditText("Жесть белая");
    dialog.findChild<QRadioButton *>("OrButton")->setChecked(true);
    const auto result = dialog.result();
    QVERIFY(result);
    model.setColumnFilter("NAME_GOOD", result);
    // "%сталь%" finds "Труба стальная" and "Ёмкость стальная", and the second condition adds
    // "Жесть белая". Joined with "и" instead, the two conditions would leave no row.
    QCOMPARE(bids.ids(model.shownRows()), (QList<int>{101, 104, 105}));
    QCOMPARE(
        model.filterText(),
        QStringLiteral("Наименование товара подобно '%сталь%' или Наименование товара равно 'Жесть белая'"));

    // Reopened, the dialog shows the column's filter; emptied, it removes it.
    CustomFilterDialog again("NAME_GOOD", "Наименование товара", {}, model.columnFilter("NAME_GOOD"));
    QCOMPARE(again.findChild<QComboBox *>("Operator1")->currentText(), QStringLiteral("подобно"));
    QCOMPARE(again.findChild<QComboBox *>("Value2")->currentText(), QStringLiteral("Жесть белая"));
    QVERIFY(again.findChild<QRadioButton *>("OrButton")->isChecked());
    // Only the operators are emptied and the value boxes are left alone: a condition without an
    // operator does not count, and with neither set result holds nothing.
    again.findChild<QComboBox *>("Operator1")->setCurrentIndex(0);
    again.findChild<QComboBox *>("Operator2")->setCurrentIndex(0);
    QVERIFY(!again.result());
}

// Builds a filter step by step in the tree. A place in the tree is given as a path of child
// positions: {} is the root group and {1} is the root's second child.
void TestBidGrid::filterBuilder()
{
    Bids bids;
    GridModel model(&bids.dataSet);
    model.setColumns(bidColumns());
    FilterBuilderDialog builder(&model);
    QCOMPARE(builder.windowTitle(), QStringLiteral("Конструктор фильтров"));
    QStringList buttons;
    for (QPushButton *b : builder.findChildren<QPushButton *>())
        buttons << b->text();
    QCOMPARE(buttons, (QStringList{"Открыть", "Сохранить как...", "OK", "Отмена", "Применить"}));
    auto *tree = builder.findChild<QTreeWidget *>("FilterTree");
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("<Условия для поиска отсутствуют>"));

    builder.addCondition({}); // Наименование товара равно …
    // The editors are child widgets of the tree, so they can be counted. One new condition with a
    // single value brings exactly one.
    auto edits = tree->findChildren<QLineEdit *>();
    QCOMPARE(edits.size(), 1);
    QCOMPARE(edits.first()->placeholderText(), QStringLiteral("<пусто>"));
    edits.first()->insert(QStringLiteral("Лист оцинкованный")); // as typed
    builder.addGroup({});
    // The root now holds the condition at 0 and the new group at 1, so this condition goes inside
    // the group and the root still has two children.
    builder.addCondition({1});
    QCOMPARE(builder.filter().children.size(), 2);
    // The inner condition: choose the mark column and "не пусто".
    FilterNode filter = builder.filter();
    filter.groupOp = GroupOp::Or;
    filter.children[1].children[0] =
        FilterNode::condition("MARKA", FilterOp::Equal, {QStringLiteral("08ПС")});
    builder.setFilter(filter);
    QVERIFY(builder.apply());
    // Row 103 matches by name. Row 105 holds "08пс" and matches '08ПС' because case is ignored.
    QCOMPARE(bids.ids(model.shownRows()), (QList<int>{103, 105}));
    // The inner group has just one condition and is written without brackets.
    QCOMPARE(model.filterText(),
             QStringLiteral("Наименование товара равно 'Лист оцинкованный' или Марка равно '08ПС'"));
    // Clearing works on the dialog's tree; apply then hands the empty filter to the model, which
    // shows the six rows again.
    builder.clearAll();
    QVERIFY(builder.apply());
    QCOMPARE(model.shownCount(), 6);
}

// Covers a program loop over the dataset between beginUpdate and endUpdate, and then the link
// between the dataset's current record and the focused row, in both directions.
void TestBidGrid::paintingSuspendedDuringWalks()
{
    Shown s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.grid));
    s.grid.model()->sortBy("NAME_GOOD");
    s.grid.beginUpdate();
    QVERIFY(!s.grid.view()->updatesEnabled());
    // A walk to the last row of the dataset; the focused row does not follow step by step.
    const QModelIndex before = s.grid.view()->currentIndex();
    // The loop moves the current record and writes a value at each step. Either could make the
    // view follow, which the comparison after the loop rules out.
    for (s.bids.dataSet.first(); !s.bids.dataSet.eof(); s.bids.dataSet.next())
        s.bids.dataSet.setValue("is_active", 0);
    // The order does not change during the walk, so the index saved before it can be compared
    // directly.
    QCOMPARE(s.grid.view()->currentIndex(), before);
    s.grid.endUpdate();
    QVERIFY(s.grid.view()->updatesEnabled());
    // The focused row is the dataset's, found in the sorted grid (106 is last in the dataset).
    QCOMPARE(s.grid.model()->dataSetRow(s.grid.view()->currentIndex()), s.bids.rowOf(106));
    // Row 106, "Уголок 50x50", is also last by name, so it stands at view row 5.
    QCOMPARE(s.grid.view()->currentIndex().row(), 5);
    // And clicking a row moves the dataset.
    const QModelIndex third = s.grid.view()->model()->index(2, 1);
    QTest::mouseClick(s.grid.view()->viewport(), Qt::LeftButton, {},
                      s.grid.view()->visualRect(third).center());
    QCOMPARE(s.bids.dataSet.asInt("ID_GOOD"), 105);
}

// Dragging the lower edge of one row must change the height of the others as well.
void TestBidGrid::rowsResizeTogether()
{
    Shown s;
    QVERIFY(QTest::qWaitForWindowExposed(&s.grid));
    QTreeView *view = s.grid.view();
    const int height = s.grid.rowHeight();
    const QRect first = view->visualRect(view->model()->index(0, 1));
    // QRect::bottom is the last pixel inside the row, so the press lands on the row's own edge and
    // not on the row below.
    const QPoint edge(first.center().x(), first.bottom());
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, edge);
    QTest::mouseMove(view->viewport(), edge + QPoint(0, 15));
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, edge + QPoint(0, 15));
    QCOMPARE(s.grid.rowHeight(), height + 15);
    // Row 3 was not touched and still gets the new height.
    QCOMPARE(view->visualRect(view->model()->index(3, 1)).height(), height + 15);
}

// Supplies main with an application object. The moc file included after it is needed because the
// Q_OBJECT class is declared in this .cpp and not in a header.
QTEST_MAIN(TestBidGrid)
#include "test_bidgrid.moc"
