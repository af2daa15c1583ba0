/*
 * Checks DataSetModel, the Qt item model over a ClientDataSet: its row and column counts through
 * dataset changes, the texts and raw values it gives, its tick columns and the link between the
 * view's and the dataset's current row. init() leaves the dataset closed, with one local Boolean
 * field added, and each test opens it when it needs to. Several tests attach a
 * QAbstractItemModelTester, which checks the model again whenever it signals a change, so a wrong
 * or missing notification fails the test.
 */
#include "datasettestutil.h"
#include "frameworkpacket.h"

#include "tradingservice/clientdataset.h"
#include "tradingservice/datasetmodel.h"

#include <QAbstractItemModelTester>
#include <QDate>
#include <QItemSelectionModel>
#include <QSignalSpy>
#include <QTest>

using namespace tradingservice;
using namespace testutil;

class TestDataSetModel : public QObject {
    Q_OBJECT

    RecordingSource m_source;
    // Held by pointer so that a test can destroy the dataset while a model still refers to it.
    std::unique_ptr<ClientDataSet> m_ds;

    // Row 1002 has no date and row 1003 neither name nor payment terms, so both date and text
    // columns meet a null. IS_ACTIVE is 1, 0, 1.
    static DataPacket rows()
    {
        return packet({field("ID_GOOD", FieldKind::Int), field("NAME_GOOD", FieldKind::WideString),
                       field("START_PRICE", FieldKind::Float), field("DATE_REG", FieldKind::Date),
                       field("USL_OPL", FieldKind::WideString), field("IS_ACTIVE", FieldKind::Int)},
                      {{1001, "Арматура", 1234.5, QDate(2026, 12, 17), "Предоплата 30%", 1},
                       {1002, "Лист", 100.0, QVariant(), "Оплата по факту", 0},
                       {1003, QVariant(), 0.25, QDate(2026, 1, 2), QVariant(), 1}});
    }

private slots:
    void init()
    {
        m_source = RecordingSource();
        m_source.packets.insert(QStringLiteral("P"), rows());
        m_ds = std::make_unique<ClientDataSet>(QStringLiteral("ClientDataSetOLDZAJAV"));
        m_ds->setSource(&m_source);
        m_ds->setProviderName(QStringLiteral("P"));
        // This field is not in the packet. It follows the six server fields and so becomes column
        // 6 when no column list is set.
        m_ds->addLocalField(QStringLiteral("is_checked"), FieldKind::Bool, false);
    }

    // Runs after the test function has returned, when its local models are already gone. If the
    // test has destroyed the dataset itself, reset() does nothing.
    void cleanup() { m_ds.reset(); }

    // The model stays consistent through every change of its dataset.
    void consistentThroughDataSetChanges()
    {
        DataSetModel model(m_ds.get());
        // Attached while the dataset is still closed, so that the change from no columns to seven
        // on open() is checked too.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QCOMPARE(model.rowCount(), 0);

        m_ds->open();
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.columnCount(), 7);
        m_ds->applyFilter(QStringLiteral("IS_ACTIVE=1"));
        QCOMPARE(model.rowCount(), 2);
        // Row 1 of the filtered view is good 1003, the second with IS_ACTIVE=1; column 6 is
        // is_checked.
        QVERIFY(model.setData(model.index(1, 6), Qt::Checked, Qt::CheckStateRole));
        // Same fields but no rows: the refresh has to remove the rows while the filter is still
        // on.
        m_source.packets.insert(QStringLiteral("P"), packet(rows().fields(), {}));
        m_ds->refresh();
        QCOMPARE(model.rowCount(), 0);
        m_source.packets.insert(QStringLiteral("P"), rows());
        m_ds->refresh();
        m_ds->setFiltered(false);
        m_ds->emptyDataSet();
        m_ds->close();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 0);

        // A model outliving its dataset is simply empty.
        m_ds->open();
        // The dataset was opened again just before, so its destruction has to clear a filled model
        // and not one that is already empty.
        m_ds.reset();
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(model.columnCount(), 0);
        QCOMPARE(model.flags(model.index(0, 0)), Qt::NoItemFlags);
    }

    void displayAndRawValues()
    {
        // The decoder receives the dataset and the row, so the text can come from another field:
        // here USL_OPL shows the value of ID_GOOD.
        m_ds->setDisplayDecoder(QStringLiteral("usl_opl"), [](const ClientDataSet &ds, int row) {
            return QStringLiteral("(%1)").arg(ds.asInt(row, QStringLiteral("ID_GOOD")));
        });
        m_ds->open();
        DataSetModel model(m_ds.get());
        // The list sets the order of the columns and matches names in any letter case. NOT_THERE
        // is not in the dataset but still takes a column, which makes five.
        model.setColumns({QStringLiteral("name_good"), QStringLiteral("START_PRICE"),
                          QStringLiteral("DATE_REG"), QStringLiteral("USL_OPL"),
                          QStringLiteral("NOT_THERE")});
        model.setCaption(QStringLiteral("NAME_GOOD"), QStringLiteral("Наименование товара"));
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);

        QCOMPARE(model.columnCount(), 5);
        QCOMPARE(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Наименование товара"));
        QCOMPARE(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("START_PRICE"));
        // The column was asked for as "name_good"; the role returns the dataset's own spelling.
        QCOMPARE(model.headerData(0, Qt::Horizontal, DataSetModel::FieldNameRole).toString(),
                 QStringLiteral("NAME_GOOD"));

        // Shown numbers have a decimal comma, while RawValueRole gives the unformatted double.
        QCOMPARE(model.index(0, 1).data().toString(), QStringLiteral("1234,5"));
        QCOMPARE(model.index(2, 1).data().toString(), QStringLiteral("0,25"));
        QCOMPARE(model.index(0, 1).data(DataSetModel::RawValueRole), QVariant(1234.5));
        QCOMPARE(model.index(0, 2).data().toString(), QStringLiteral("17.12.2026"));
        QCOMPARE(model.index(1, 2).data().toString(), QString());
        // A null shows as empty text, but its edit value is an invalid QVariant, so it can be told
        // from an empty string.
        QVERIFY(!model.index(1, 2).data(Qt::EditRole).isValid());
        // A decoded column shows the short text and keeps the stored one for hints.
        QCOMPARE(model.index(0, 3).data().toString(), QStringLiteral("(1001)"));
        QCOMPARE(model.index(0, 3).data(Qt::ToolTipRole).toString(), QStringLiteral("Предоплата 30%"));
        QCOMPARE(model.index(0, 3).data(Qt::EditRole).toString(), QStringLiteral("Предоплата 30%"));
        // The column without a field shows nothing, and its field number is -1.
        QCOMPARE(model.index(0, 4).data().toString(), QString());
        QCOMPARE(model.fieldOfColumn(4), -1);
    }

    // A memo of a packet written by the framework (SUBTYPE "Text\0") shows its text; a BLOB does not.
    void frameworkMemoShowsText()
    {
        // The packet goes through the binary reader, so the memo and BLOB columns get their kinds
        // from the bytes and not from field() calls.
        m_source.packets.insert(QStringLiteral("P"), readBinaryPacket(frameworkMemoPacket()));
        m_ds->open();
        DataSetModel model(m_ds.get());
        model.setColumns({QStringLiteral("ADD_INFORMATION"), QStringLiteral("SPECIF")});
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Резка в размер\r\nпо чертежу"));
        QCOMPARE(model.index(1, 0).data().toString(), QString());
        QCOMPARE(model.index(1, 1).data().toString(), QStringLiteral("(двоичные данные)"));
    }

    // Boolean local fields are tick boxes; a server field becomes one with its own values.
    void tickColumns()
    {
        m_ds->open();
        DataSetModel model(m_ds.get());
        model.setCheckField(QStringLiteral("is_active"), 0, 1); // ticked is 0, as in own bids
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        const int local = model.columnOfField(QStringLiteral("IS_CHECKED"));
        const int server = model.columnOfField(QStringLiteral("is_active"));

        QVERIFY(model.flags(model.index(0, local)).testFlag(Qt::ItemIsUserCheckable));
        QVERIFY(!model.flags(model.index(0, 0)).testFlag(Qt::ItemIsUserCheckable));
        QCOMPARE(model.index(0, local).data(Qt::CheckStateRole), QVariant(Qt::Unchecked));
        // IS_ACTIVE is 1 in row 0 and 0 in row 1. As 0 is the ticked value, row 0 is clear and row
        // 1 ticked.
        QCOMPARE(model.index(0, server).data(Qt::CheckStateRole), QVariant(Qt::Unchecked));
        QCOMPARE(model.index(1, server).data(Qt::CheckStateRole), QVariant(Qt::Checked));
        // A view draws a tick box wherever this role returns a valid value, so plain columns must
        // return none.
        QVERIFY(!model.index(0, 0).data(Qt::CheckStateRole).isValid());

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        QVERIFY(model.setData(model.index(2, local), Qt::Checked, Qt::CheckStateRole));
        QVERIFY(model.setData(model.index(0, server), Qt::Checked, Qt::CheckStateRole));
        // One signal for each accepted tick, no more.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(m_ds->value(2, local), QVariant(true));
        // Ticking writes the column's ticked value, 0, over the row's 1; the local field above
        // stores true.
        QCOMPARE(m_ds->value(0, server), QVariant(0LL));
        QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("x"), Qt::EditRole));
    }

    // The view's current row and the dataset's current row follow each other.
    void selectionFollowsCurrentRow()
    {
        m_ds->open();
        DataSetModel model(m_ds.get());
        QItemSelectionModel selection(&model);
        model.followSelection(&selection);

        // Column 1 is arbitrary: the dataset takes over only the row.
        selection.setCurrentIndex(model.index(2, 1), QItemSelectionModel::ClearAndSelect);
        QCOMPARE(m_ds->currentRow(), 2);
        // From here on the dataset moves and the view has to follow, through first() and through
        // locate().
        m_ds->first();
        QCOMPARE(selection.currentIndex().row(), 0);
        QVERIFY(m_ds->locate(QStringLiteral("ID_GOOD"), 1002));
        QCOMPARE(selection.currentIndex().row(), 1);
        // After the reload the current row is still 1002 at row 1, with no jump to the top.
        m_ds->refresh();
        QCOMPARE(selection.currentIndex().row(), 1);
    }
};

// No GUI application is needed: QItemSelectionModel and the model tester work without widgets.
QTEST_GUILESS_MAIN(TestDataSetModel)
#include "test_datasetmodel.moc"
