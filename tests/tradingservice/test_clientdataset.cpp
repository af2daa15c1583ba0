#include "datasettestutil.h"

#include "tradingservice/clientdataset.h"

#include <QDate>
#include <QDateTime>
#include <QSignalSpy>
#include <QTest>

using namespace tradingservice;
using namespace testutil;

class TestClientDataSet : public QObject {
    Q_OBJECT

    RecordingSource m_source;

    static DataPacket bids(int rows)
    {
        QList<QVariantList> data;
        for (int i = 1; i <= rows; ++i)
            data.append({i * 10, QStringLiteral("Товар %1").arg(i), i * 1.5, QDate(2026, 12, i),
                         i == 2 ? QVariant() : QVariant(i % 2)});
        return packet({field("ID_GOOD", FieldKind::Int), field("NAME_GOOD", FieldKind::WideString),
                       field("LOT_VALUE", FieldKind::Float), field("DATE_REG", FieldKind::Date),
                       field("IS_ACTIVE", FieldKind::Int)},
                      data);
    }

    std::unique_ptr<ClientDataSet> makeDataSet()
    {
        auto ds = std::make_unique<ClientDataSet>(QStringLiteral("ClientDataSetOLDZAJAV"));
        ds->setSource(&m_source);
        ds->setProviderName(QStringLiteral("DataSetProviderOLDZAIAV"));
        return ds;
    }

private slots:
    void init()
    {
        m_source = RecordingSource();
        m_source.packets.insert(QStringLiteral("DataSetProviderOLDZAIAV"), bids(3));
    }

    // Open, refresh and close: rows come with each fetch; a failed open leaves the dataset
    // closed, a failed refresh keeps rows, filter, ticks and current row.
    void lifecycleAndFailures()
    {
        auto ds = makeDataSet();
        QSignalSpy opened(ds.get(), &ClientDataSet::opened);
        QSignalSpy refreshed(ds.get(), &ClientDataSet::refreshed);
        QSignalSpy closed(ds.get(), &ClientDataSet::closed);

        m_source.failNext = true;
        QVERIFY_THROWS_EXCEPTION(soap::TransportError, ds->open());
        QVERIFY(!ds->active());
        QCOMPARE(ds->recordCount(), 0);
        QCOMPARE(opened.count(), 0);

        ds->open();
        QVERIFY(ds->active());
        QCOMPARE(ds->recordCount(), 3);
        QCOMPARE(ds->currentRow(), 0);
        QCOMPARE(opened.count(), 1);

        ds->applyFilter(QStringLiteral("ID_GOOD>10"));
        ds->setCurrentRow(1);
        ds->setValue(QStringLiteral("is_active"), 0);
        m_source.packets.insert(QStringLiteral("DataSetProviderOLDZAIAV"), bids(5));
        m_source.failNext = true;
        QVERIFY_THROWS_EXCEPTION(soap::TransportError, ds->refresh());
        QVERIFY(ds->active());
        QCOMPARE(ds->recordCount(), 2);
        QCOMPARE(ds->currentRow(), 1);
        QCOMPARE(ds->value(QStringLiteral("IS_ACTIVE")), QVariant(0LL));
        QCOMPARE(refreshed.count(), 0);

        ds->refresh();
        QCOMPARE(ds->recordCount(), 4);                                  // the filter applies to the new rows
        QCOMPARE(ds->currentRow(), 1);                                   // the position is kept
        QCOMPARE(ds->value(QStringLiteral("IS_ACTIVE")), QVariant(1LL)); // the tick is dropped
        QCOMPARE(refreshed.count(), 1);

        ds->close();
        QVERIFY(!ds->active());
        QCOMPARE(ds->recordCount(), 0);
        QVERIFY(!ds->value(QStringLiteral("ID_GOOD")).isValid()); // closed lists read as nulls
        QCOMPARE(ds->asString(QStringLiteral("ID_GOOD")), QString());
        QCOMPARE(closed.count(), 1);
        QCOMPARE(m_source.calls.size(), 4);
    }

    // Reopening is closing and opening as the watchers see it, the first row current and the
    // filter kept; but the rows are fetched first, so a failed reopen leaves the list as it was.
    void reopenFetchesFirst()
    {
        auto ds = makeDataSet();
        ds->open();
        ds->applyFilter(QStringLiteral("ID_GOOD>10"));
        ds->setCurrentRow(1);
        QSignalSpy opened(ds.get(), &ClientDataSet::opened);
        QSignalSpy closed(ds.get(), &ClientDataSet::closed);
        QSignalSpy refreshed(ds.get(), &ClientDataSet::refreshed);

        m_source.packets.insert(QStringLiteral("DataSetProviderOLDZAIAV"), bids(5));
        m_source.failNext = true;
        QVERIFY_THROWS_EXCEPTION(soap::TransportError, ds->reopen());
        QVERIFY(ds->active());
        QCOMPARE(ds->recordCount(), 2);
        QCOMPARE(ds->currentRow(), 1);
        QCOMPARE(ds->value(QStringLiteral("ID_GOOD")), QVariant(30LL));
        QCOMPARE(closed.count() + opened.count(), 0);

        ds->reopen();
        QCOMPARE(ds->recordCount(), 4); // 20, 30, 40, 50
        QCOMPARE(ds->currentRow(), 0);
        QCOMPARE(ds->value(QStringLiteral("ID_GOOD")), QVariant(20LL));
        QCOMPARE(closed.count(), 1);
        QCOMPARE(opened.count(), 1);
        QCOMPARE(refreshed.count(), 0);

        // A closed list is simply opened.
        ds->close();
        ds->reopen();
        QCOMPARE(ds->recordCount(), 4);
        QCOMPARE(opened.count(), 2);
    }

    // The owner data is built just before each fetch, from whatever the builder reads then;
    // std::nullopt sends none.
    void ownerDataBuiltBeforeEachFetch()
    {
        auto ds = makeDataSet();
        QString session = QStringLiteral("101");
        int builds = 0;
        ds->setOwnerDataBuilder([&]() -> std::optional<QString> {
            ++builds;
            if (session.isEmpty())
                return std::nullopt;
            return QStringLiteral("7;") + session;
        });
        ds->open();
        session = QStringLiteral("102");
        ds->refresh();
        ds->close();
        session.clear();
        ds->open();
        ds->setProviderName(QStringLiteral("DataSetProviderOther"));
        session = QStringLiteral("103");
        ds->refresh();

        QCOMPARE(builds, 4);
        QCOMPARE(m_source.calls.size(), 4);
        QCOMPARE(m_source.calls.at(0).ownerData, std::optional<QString>(QStringLiteral("7;101")));
        QCOMPARE(m_source.calls.at(1).ownerData, std::optional<QString>(QStringLiteral("7;102")));
        QCOMPARE(m_source.calls.at(2).ownerData, std::nullopt);
        QCOMPARE(m_source.calls.at(3).ownerData, std::optional<QString>(QStringLiteral("7;103")));
        QCOMPARE(m_source.calls.at(3).provider, QStringLiteral("DataSetProviderOther"));
    }

    void navigation()
    {
        auto ds = makeDataSet();
        ds->open();
        QSignalSpy moved(ds.get(), &ClientDataSet::currentRowChanged);

        QList<qint64> walked;
        for (ds->first(); !ds->eof(); ds->next())
            walked.append(ds->asInt(QStringLiteral("id_good")));
        QCOMPARE(walked, (QList<qint64>{10, 20, 30}));
        QCOMPARE(ds->currentRow(), 2);
        QVERIFY(!ds->bof());

        ds->prior();
        QCOMPARE(ds->currentRow(), 1);
        QVERIFY(!ds->eof());
        ds->prior();
        ds->prior();
        QVERIFY(ds->bof());
        QCOMPARE(ds->currentRow(), 0);
        ds->last();
        QVERIFY(ds->eof());
        QCOMPARE(ds->currentRow(), 2);
        QCOMPARE(moved.count(), 5); // next, next, prior, prior, last
        QCOMPARE(moved.last().first().toInt(), 2);

        m_source.packets.insert(QStringLiteral("DataSetProviderOLDZAIAV"), bids(0));
        ds->refresh();
        QVERIFY(ds->isEmpty());
        QCOMPARE(ds->currentRow(), -1);
        QVERIFY(ds->bof() && ds->eof());
        ds->next();
        QCOMPARE(ds->currentRow(), -1);
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds->setCurrentRow(0));
    }

    void locate_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("key");
        QTest::addColumn<int>("options");
        QTest::addColumn<int>("row");

        QTest::newRow("int by int") << "ID_GOOD" << QVariant(20) << 0 << 1;
        QTest::newRow("int by text") << "id_good" << QVariant(QStringLiteral("30")) << 0 << 2;
        QTest::newRow("int by whole double") << "ID_GOOD" << QVariant(10.0) << 0 << 0;
        QTest::newRow("int by fraction") << "ID_GOOD" << QVariant(10.5) << 0 << -1;
        QTest::newRow("int by non-number") << "ID_GOOD" << QVariant(QStringLiteral("abc")) << 0 << -1;
        QTest::newRow("float by text with comma") << "LOT_VALUE" << QVariant(QStringLiteral("4,5")) << 0 << 2;
        QTest::newRow("text exact") << "NAME_GOOD" << QVariant(QStringLiteral("Товар 2")) << 0 << 1;
        QTest::newRow("text other case") << "NAME_GOOD" << QVariant(QStringLiteral("товар 2")) << 0 << -1;
        QTest::newRow("text case-insensitive")
            << "NAME_GOOD" << QVariant(QStringLiteral("ТОВАР 3")) << int(ClientDataSet::CaseInsensitive) << 2;
        QTest::newRow("text partial")
            << "NAME_GOOD" << QVariant(QStringLiteral("Товар")) << int(ClientDataSet::PartialKey) << 0;
        QTest::newRow("date by text") << "DATE_REG" << QVariant(QStringLiteral("02.12.2026")) << 0 << 1;
        QTest::newRow("null") << "IS_ACTIVE" << QVariant() << 0 << 1;
    }

    void locate()
    {
        QFETCH(QString, field);
        QFETCH(QVariant, key);
        QFETCH(int, options);
        QFETCH(int, row);
        auto ds = makeDataSet();
        ds->open();
        ds->last();
        const bool found = ds->locate(field, key, ClientDataSet::LocateOptions(options));
        QCOMPARE(found, row >= 0);
        QCOMPARE(ds->currentRow(), row >= 0 ? row : 2);
    }

    void locateUnknownFieldThrows()
    {
        auto ds = makeDataSet();
        ds->open();
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds->locate(QStringLiteral("NO_SUCH"), 1));
    }

    // A local tick field: addressed like the others, kept per row across filter changes,
    // reset to its initial value by a fetch.
    void localTickSurvivesFiltering()
    {
        auto ds = makeDataSet();
        ds->addLocalField(QStringLiteral("is_ticked"), FieldKind::Bool, false);
        ds->open();
        const int tick = ds->fieldByName(QStringLiteral("IS_TICKED"));
        QVERIFY(ds->isLocalField(tick));
        QCOMPARE(ds->fieldDef(tick).kind, FieldKind::Bool);
        QCOMPARE(ds->value(2, tick), QVariant(false));

        QSignalSpy changed(ds.get(), &ClientDataSet::valueChanged);
        ds->setValue(2, tick, true);
        QCOMPARE(changed.count(), 1);

        ds->applyFilter(QStringLiteral("ID_GOOD=30"));
        QCOMPARE(ds->recordCount(), 1);
        QCOMPARE(ds->value(0, tick), QVariant(true));
        ds->setValue(0, tick, QStringLiteral("false"));
        ds->setValue(0, tick, QStringLiteral("true"));
        ds->applyFilter(QStringLiteral("is_ticked=TRUE"));
        QCOMPARE(ds->recordCount(), 1);
        QCOMPARE(ds->asInt(0, QStringLiteral("ID_GOOD")), 30);

        ds->setFiltered(false);
        QCOMPARE(ds->value(2, tick), QVariant(true));
        QCOMPARE(ds->value(0, tick), QVariant(false));
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds->setValue(0, tick, QStringLiteral("maybe")));

        ds->refresh();
        QCOMPARE(ds->value(2, tick), QVariant(false));
    }

    // A local field named like a packet field gives way to it: the server's value is the
    // initial one, still editable here.
    void packetFieldWinsOverLocalField()
    {
        auto ds = makeDataSet();
        ds->addLocalField(QStringLiteral("is_active"), FieldKind::Int, 7);
        ds->open();
        QCOMPARE(ds->fieldCount(), 5);
        QVERIFY(!ds->isLocalField(ds->fieldByName(QStringLiteral("is_active"))));
        QCOMPARE(ds->asInt(0, QStringLiteral("is_active")), 1);
        ds->setValue(0, ds->fieldByName(QStringLiteral("is_active")), 0);
        QCOMPARE(ds->value(0, QStringLiteral("IS_ACTIVE")), QVariant(0LL));
    }

    void valueTexts()
    {
        DataPacket p = packet(
            {field("F", FieldKind::Float), field("D", FieldKind::Date), field("DT", FieldKind::DateTime),
             field("S", FieldKind::String), field("B", FieldKind::Bool)},
            {{8.0, QDate(2026, 1, 5), QDateTime(QDate(2026, 1, 5), QTime(0, 0)), " 42 ", true},
             {12.5, QVariant(), QDateTime(QDate(2026, 1, 5), QTime(9, 5, 7)), "x", false}});
        m_source.packets.insert(QStringLiteral("X"), p);
        ClientDataSet ds(QStringLiteral("ClientDataSetX"));
        ds.setSource(&m_source);
        ds.setProviderName(QStringLiteral("X"));
        ds.open();

        QCOMPARE(ds.asString(0, QStringLiteral("f")), QStringLiteral("8"));
        QCOMPARE(ds.asString(1, QStringLiteral("f")), QStringLiteral("12.5"));
        QCOMPARE(ds.asInt(1, QStringLiteral("f")), 13); // rounded, as the forms expect
        QCOMPARE(ds.asDouble(1, QStringLiteral("F")), 12.5);
        QCOMPARE(ds.asString(0, QStringLiteral("D")), QStringLiteral("05.01.2026"));
        QCOMPARE(ds.asString(1, QStringLiteral("D")), QString());
        QCOMPARE(ds.asInt(1, QStringLiteral("D")), 0);
        QCOMPARE(ds.asString(0, QStringLiteral("DT")), QStringLiteral("05.01.2026"));
        QCOMPARE(ds.asString(1, QStringLiteral("DT")), QStringLiteral("05.01.2026 9:05:07"));
        QCOMPARE(ds.asInt(0, QStringLiteral("S")), 42);
        QCOMPARE(ds.asInt(0, QStringLiteral("B")), 1);
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.asInt(1, QStringLiteral("S")));
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.asString(0, QStringLiteral("NO_SUCH")));
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds.value(5, 0));
    }

    void fetchPreconditions()
    {
        ClientDataSet noSource(QStringLiteral("ClientDataSetA"));
        noSource.setProviderName(QStringLiteral("P"));
        QVERIFY_THROWS_EXCEPTION(DataSetError, noSource.open());
        ClientDataSet noProvider(QStringLiteral("ClientDataSetB"));
        noProvider.setSource(&m_source);
        QVERIFY_THROWS_EXCEPTION(DataSetError, noProvider.open());
        QVERIFY(m_source.calls.isEmpty());
    }

    void emptyDataSetStaysOpen()
    {
        auto ds = makeDataSet();
        ds->open();
        ds->emptyDataSet();
        QVERIFY(ds->active());
        QCOMPARE(ds->recordCount(), 0);
        QCOMPARE(ds->fieldCount(), 5);
        QCOMPARE(ds->currentRow(), -1);
    }

    // Many rows at once (ticks of a whole list): one report, the values kept under the filter,
    // edits marked per field, a wrong row or value refused before anything changes.
    void setValuesInOneStep()
    {
        m_source.packets.insert(QStringLiteral("DataSetProviderOLDZAIAV"), bids(5));
        auto ds = makeDataSet();
        ds->open();
        ds->applyFilter(QStringLiteral("ID_GOOD>10")); // rows 20, 30, 40, 50
        const int active = ds->fieldByName(QStringLiteral("IS_ACTIVE"));
        QSignalSpy many(ds.get(), &ClientDataSet::valuesChanged);
        QSignalSpy one(ds.get(), &ClientDataSet::valueChanged);
        QVERIFY(!ds->fieldEdited(active));
        ds->setValues({0, 2}, active, 7);
        QCOMPARE(many.count(), 1);
        QCOMPARE(many.at(0).at(0).toInt(), active);
        QCOMPARE(one.count(), 0);
        QVERIFY(ds->fieldEdited(active));
        QVERIFY(!ds->fieldEdited(ds->fieldByName(QStringLiteral("LOT_VALUE"))));
        ds->setFiltered(false);
        QList<QVariant> values;
        for (int row = 0; row < ds->recordCount(); ++row)
            values << ds->value(row, active);
        QCOMPARE(values, (QList<QVariant>{1LL, 7LL, 1LL, 7LL, 1LL}));
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds->setValues({1, 9}, active, 3));
        QVERIFY_THROWS_EXCEPTION(DataSetError, ds->setValues({1}, active, QStringLiteral("много")));
        QCOMPARE(ds->value(1, active), QVariant(7LL));
        QCOMPARE(many.count(), 1);
        ds->refresh(); // a fetch drops the edits
        QVERIFY(!ds->fieldEdited(active));
        QCOMPARE(ds->value(1, active), QVariant());
    }
};

QTEST_GUILESS_MAIN(TestClientDataSet)
#include "test_clientdataset.moc"
