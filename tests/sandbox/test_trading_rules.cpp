// The rules of the sandbox's trading service, called directly on a freshly seeded database:
// what is accepted, refused, stored, flipped, copied and computed, and that malformed
// requests end in a fault.

#include "sandbox/database.h"
#include "sandbox/providers.h"
#include "sandbox/tradingservice.h"

#include "soap/errors.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <iterator>
#include <memory>

using soap::Parameter;
using soap::Value;

namespace {

// Feeds SOAP messages straight into the function that handles trading calls and compares the reply
// and the stored rows with the rules. No server process or network is involved; init() gives each
// data row a newly seeded database and cleanup() throws it away. A typical row takes a valid
// record, changes a few elements of it, calls one operation and then looks into the bids table to
// see that exactly the promised change happened, or none. The expected numbers rest on the seeded
// demo firms, sessions and bids, so a change of the seed has to be followed here.
const QString kTypesNs = QStringLiteral("urn:LOADER_OFFERTSIntf");

// Element index → text, applied over a base record.
using Changes = QList<QPair<int, QString>>;

// Wraps the texts as the typed string array that the record parameters have on the wire. The
// length is taken as it comes, so the malformed rows can send records of the wrong size.
Value record(const QStringList &items)
{
    return Value::stringArray({kTypesNs, QStringLiteral("ArrayofWString")}, items);
}

Parameter text(const QString &name, const QString &v)
{
    return {name, Value::string(v)};
}

// Takes 64 bits, so that a row can also send a number too large for a 32-bit parameter.
Parameter integer(const QString &name, qint64 v)
{
    return {name, Value::integer(v)};
}

// A purchase bid of the demo firm 1001 (trader 2001) for session 5101 (stage 1): ten
// tonnes of electric-welded tube at 3000 BYN plus 20 % VAT; reference price 3200.
QStringList purchaseBid()
{
    // Elements left unset stay null strings, for example 34 and 49. Rows that need such an element
    // fill it in themselves.
    QStringList r(50);
    r[1] = QStringLiteral("10");
    r[2] = QStringLiteral("1");
    r[3] = QStringLiteral("5101");
    r[4] = QStringLiteral("1001");
    r[5] = QStringLiteral("1");
    // The direction: 1 is a purchase and 2 a sale. Rows turn this bid into a sale by changing just
    // this element, sometimes together with 34.
    r[6] = QStringLiteral("168");
    r[7] = QStringLiteral("Труба стальная электросварная");
    r[9] = QStringLiteral("3000");
    r[12] = QStringLiteral("57х3,5");
    r[15] = QStringLiteral("20");
    // The trader. Together with 18, the filing firm, and 4, the client, it decides who files for
    // whom; a firm bidding for itself has the same number in 4 and 18.
    r[17] = QStringLiteral("2001");
    r[18] = QStringLiteral("1001");
    r[19] = QStringLiteral("30");
    r[20] = QStringLiteral("0");
    r[21] = QStringLiteral("1");
    // The number of the bid an edit is aimed at. A new filing has none yet, so it is 0 here, while
    // editRecord puts the real number in this place.
    r[22] = QStringLiteral("0");
    r[24] = QStringLiteral("1");
    r[25] = QStringLiteral("В течение 30 календарных дней с момента регистрации договора на бирже");
    r[26] = QStringLiteral("933");
    r[27] = QStringLiteral("г. Минск");
    r[29] = QStringLiteral("0");
    r[30] = QStringLiteral("0");
    r[32] = QStringLiteral("30");
    r[36] = QStringLiteral("Оплата в течение 30 банковских дней по факту поставки");
    r[37] = QStringLiteral("1");
    r[38] = QStringLiteral("101");
    r[39] = QStringLiteral("10101");
    r[40] = QStringLiteral("1001");
    r[41] = QStringLiteral("101");
    r[42] = QStringLiteral("5002");
    r[43] = QStringLiteral("1");
    r[44] = QStringLiteral("0");
    r[45] = QStringLiteral("000");
    r[46] = QStringLiteral("3");
    r[48] = QStringLiteral("0");
    return r;
}

// Takes the record by value, so the caller's base stays as it was. An index has to lie inside the
// record, and a later change of the same element wins.
QStringList changed(QStringList r, const Changes &changes)
{
    for (const auto &[index, v] : changes)
        r[index] = v;
    return r;
}

// True as soon as one letter between А and я occurs, which is enough to tell a Russian message
// from a purely Latin one. The letter ё lies outside this range.
bool hasCyrillic(const QString &s)
{
    return std::any_of(s.begin(), s.end(),
                       [](QChar c) { return c.unicode() >= 0x0410 && c.unicode() <= 0x044F; });
}

} // namespace

// Rows cannot influence one another, because Qt Test runs init() and cleanup() around each of
// them. A setup statement that moves a deadline or deletes a specification therefore needs no
// undoing.
class TestTradingRules : public QObject {
    Q_OBJECT

private:
    // The folder of the database in use. It has to outlive the connection, so cleanup() resets it
    // last.
    std::unique_ptr<QTemporaryDir> m_dir;
    QSqlDatabase m_db;
    // Counts the runs to give each connection a name of its own.
    int m_run = 0;

    // The single door to the code under test. A soap::Fault passes through it to the caller, where
    // the tests for malformed requests catch it.
    QList<Parameter> call(const QString &operation, const QList<Parameter> &parts)
    {
        return sandbox::handleTradingCall(m_db, soap::Message{sandbox::kTradingNs, operation, parts});
    }

    // For operations that answer with a text. An answer without a leading part called return
    // breaks the protocol and not just one rule, so it aborts the whole run.
    QString answer(const QString &operation, const QList<Parameter> &parts)
    {
        const QList<Parameter> result = call(operation, parts);
        if (result.isEmpty() || result.first().name != QLatin1String("return"))
            qFatal("%s: no return part", qPrintable(operation));
        return result.first().value.toString();
    }

    // An invalid variant stands for a failed statement as well as for no row. Callers either test
    // isValid() to prove that a row is absent, or convert, where an invalid variant turns into 0.
    QVariant scalar(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery q(m_db);
        q.prepare(sql);
        for (const QVariant &b : binds)
            q.addBindValue(b);
        if (!q.exec() || !q.next())
            return {};
        return q.value(0);
    }

    // Runs a row's setup statement. An empty one is skipped, so rows without a special setup just
    // pass an empty string.
    void exec(const QString &sql)
    {
        if (!sql.isEmpty())
            QVERIFY2(QSqlQuery(m_db).exec(sql), qPrintable(sql));
    }

    // The first column of all rows, in the order of the query. A test that compares the list with
    // more than one entry has to sort in its SQL.
    QList<qint64> ids(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery q(m_db);
        q.prepare(sql);
        for (const QVariant &b : binds)
            q.addBindValue(b);
        q.exec();
        QList<qint64> out;
        while (q.next())
            out << q.value(0).toLongLong();
        return out;
    }

    // Counts withdrawn bids too, so withdrawing does not change it, while a filing or a copy adds
    // one.
    qint64 bidCount() { return scalar(QStringLiteral("SELECT COUNT(*) FROM bids")).toLongLong(); }

    // The edit record the client builds from a stored bid.
    QStringList editRecord(qint64 id)
    {
        QSqlQuery q(m_db);
        q.prepare(QStringLiteral(
            "SELECT lot_value, id_session, id_firm_client, id_naprav, ed_izm, name_good, code_tnved, "
            "start_price, "
            "add_information, marka, size_good, standart, firm_made, COALESCE(nds, ''), oksmt_made, "
            "id_trader, "
            "id_saler, delivery_days, id_place, delivery_day_from, delivery_period, code_val, add_usl_post, "
            "prepay_percent, prepay_days, remain_days, location, delivery_condition, usl_opl, "
            "stat_koef_edizm, "
            "code_subgroup, code_good, code_size, code_marka, code_standart, code_ctnved, code_firm_made, "
            "code_countries, id_usl_post, code_pref FROM bids WHERE id_good = ?"));
        q.addBindValue(id);
        // The rows use seeded bids, so a missing one means that the seed has changed; the run
        // stops instead of going on with an empty record.
        if (!q.exec() || !q.next())
            qFatal("no bid %lld", id);
        // Runs parallel to the SELECT list: column i goes to element at[i]. The start price, for
        // instance, is column 7 and lands in element 9. A column added or moved in the query needs
        // the same change here.
        const int at[] = {1,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                          25, 26, 27, 29, 30, 32, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 48};
        QStringList r(50);
        for (int i = 0; i < int(std::size(at)); ++i)
            r[at[i]] = q.value(i).toString();
        r[2] = QStringLiteral("1");
        // Names the bid to be edited. The row for an unknown bid overwrites this element.
        r[22] = QString::number(id);
        return r;
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        // Creates and seeds the database files; the connection is opened after that and finds them
        // ready.
        sandbox::prepareDatabase(m_dir->path());
        // A fresh name for each run, so that one run cannot pick up the connection of the run
        // before.
        m_db = sandbox::openConnection(m_dir->path(), QStringLiteral("trading-rules-%1").arg(++m_run));
    }

    void cleanup()
    {
        // Read first, because the name can no longer be asked for once m_db has been replaced.
        const QString name = m_db.connectionName();
        m_db.close();
        // Drops the last handle. Otherwise removeDatabase would warn that the connection is still
        // in use and leave its queries unusable.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        m_dir.reset();
    }

    void zajavStoresTheBid_data()
    {
        QTest::addColumn<Changes>("changes");
        QTest::addColumn<int>("pr");
        // The expected pr and prrrr are the status columns of the stored bid: pr is 1 for a
        // correct bid and another code for a doubtful one, prrrr is 0 when the price is above the
        // reference.
        QTest::addColumn<int>("prrrr");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<double>("lotValue");

        // The base bid costs 10 × 3000 plus 20 % = 36 000, far below the limit, and its price is
        // below the reference of 3200.
        QTest::newRow("purchase within everything") << Changes{} << 1 << 1 << QString() << 10.0;
        // The grouping space goes and the comma becomes the decimal point: "1 010,5" is stored as
        // 1010.5.
        QTest::newRow("decimal comma and grouped digits")
            << Changes{{1, QStringLiteral("1 010,5")}} << 1 << 1 << QString() << 1010.5;
        // 3500 against a reference of 3200. The bid is accepted all the same: prrrr turns 0 while
        // pr stays 1, so the two checks are independent.
        QTest::newRow("price above the reference")
            << Changes{{9, QStringLiteral("3500")}} << 1 << 0
            << QStringLiteral(". Цена выше справочной, заявка не попала в ценовой коридор") << 10.0;
        // 100 000 × 3000 plus 20 % is 360 000 000, above the limit of 300 000 000. The bid is
        // stored, but with status -100.
        QTest::newRow("purchase above the limit")
            << Changes{{1, QStringLiteral("100000")}} << -100 << 1
            << QStringLiteral(". Статус: Заявка на покупку свыше лимита") << 100000.0;
        // A size that refers to a specification is accepted before the specification is there;
        // status 500 marks it until one is added.
        QTest::newRow("size by specification")
            << Changes{{40, QStringLiteral("93002")}, {12, QStringLiteral("см. спецификацию № 4")}} << 500
            << 1 << QStringLiteral(". Статус: Нет спецификации") << 10.0;
        // A prepayment of 30 % within 5 days does not go with element 20 left at 0, which counts
        // the delivery from registration. The bid is stored with status 10.
        QTest::newRow("prepayment but delivery from registration")
            << Changes{{29, QStringLiteral("30")}, {30, QStringLiteral("5")}} << 10 << 1
            << QStringLiteral(". Статус: Требует корректировки условий оплаты и сроков поставки") << 10.0;
        QTest::newRow("sale") << Changes{{5, QStringLiteral("2")}, {34, QStringLiteral("г. Минск, склад 2")}}
                              << 1 << 1 << QString() << 10.0;
        // The trader, the firm and the client change together. With one of them left alone, the
        // bid would be refused, as the rows of zajavRefuses show.
        QTest::newRow("broker for its client") << Changes{{4, QStringLiteral("1101")},
                                                          {17, QStringLiteral("2002")},
                                                          {18, QStringLiteral("1002")}}
                                               << 1 << 1 << QString() << 10.0;
    }

    void zajavStoresTheBid()
    {
        QFETCH(Changes, changes);
        QFETCH(int, pr);
        QFETCH(int, prrrr);
        QFETCH(QString, suffix);
        QFETCH(double, lotValue);
        const QStringList bid = changed(purchaseBid(), changes);
        // The count before and after proves that one filing adds one row. The highest number then
        // belongs to the new bid, as the table had nobody else writing to it.
        const qint64 before = bidCount();

        const QString reply = answer(QStringLiteral("Zajav"), {{QStringLiteral("send"), record(bid)}});

        QCOMPARE(bidCount(), before + 1);
        const qint64 id = scalar(QStringLiteral("SELECT MAX(id_good) FROM bids")).toLongLong();
        // The answer is compared in full, so the suffix column also proves that an untroubled bid
        // gets no remark.
        QCOMPARE(reply, QStringLiteral("Заявка № %1 принята").arg(id) + suffix);
        QSqlQuery q(m_db);
        q.prepare(
            QStringLiteral("SELECT id_session, id_naprav, id_saler, id_trader, id_firm_client, pr, prrrr, "
                           "lot_value, is_off, code_size FROM bids WHERE id_good = ?"));
        q.addBindValue(id);
        QVERIFY(q.exec() && q.next());
        QCOMPARE(q.value(0).toLongLong(), 5101);
        // Compared as texts with the record that was sent, so one set of checks serves the sale
        // and the broker rows as well.
        QCOMPARE(q.value(1).toString(), bid[5]);
        QCOMPARE(q.value(2).toString(), bid[18]);
        QCOMPARE(q.value(3).toString(), bid[17]);
        QCOMPARE(q.value(4).toString(), bid[4]);
        QCOMPARE(q.value(5).toInt(), pr);
        QCOMPARE(q.value(6).toInt(), prrrr);
        QCOMPARE(q.value(7).toDouble(), lotValue);
        // 93002 is the key of the size lookup and 3002 the size code behind it. Other size codes
        // are stored as they were sent.
        QCOMPARE(q.value(8).toInt(), 0);
        // The size lookup's key is stored as the size code.
        QCOMPARE(q.value(9).toLongLong(), bid[40] == QLatin1String("93002") ? 3002 : bid[40].toLongLong());

        // The filed bid is in the firm's own list of the dataset connection.
        const tradingservice::DataPacket own = sandbox::fetchProvider(
            m_db, QStringLiteral("DataSetProviderOLDZAIAV"), bid[17] + QStringLiteral(";0;0;5101;"));
        // The column is looked up by name, and a negative index fails the test before it could be
        // used on a row.
        const int field = own.fieldIndex(QStringLiteral("ID_GOOD"));
        QVERIFY(field >= 0);
        bool listed = false;
        // Searches the whole list, since the seeded bids of the same trader are in it as well.
        for (int row = 0; row < own.rowCount(); ++row)
            listed = listed || own.value(row, field).toLongLong() == id;
        QVERIFY(listed);
    }

    // Other writers leave out a trailing member that is null: 49 items of the 50 declared
    // are still a 50-element record, its last element empty.
    void zajavReadsARecordWithItsLastMemberLeftOut()
    {
        const QStringList bid = purchaseBid();
        // Built by hand rather than by the proxy's writer, because the point is a request with
        // fewer items than its declared size.
        QByteArray items;
        // Stops before element 49, which is empty in the base bid, so the record means the same as
        // a complete one. Escaping keeps the texts valid XML.
        for (int i = 0; i < 49; ++i)
            items += "<item>" + bid[i].toHtmlEscaped().toUtf8() + "</item>";
        const QByteArray envelope =
            R"(<?xml version="1.0"?><SOAP-ENV:Envelope xmlns:SOAP-ENV="http://schemas.xmlsoap.org/soap/envelope/")"
            R"( xmlns:xsd="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance")"
            R"( xmlns:SOAP-ENC="http://schemas.xmlsoap.org/soap/encoding/"><SOAP-ENV:Body>)"
            R"(<NS1:Zajav xmlns:NS1="urn:LOADER_OFFERTSIntf-ILOADER_OFFERTS" xmlns:NS2="urn:LOADER_OFFERTSIntf">)"
            R"(<send xsi:type="NS2:ArrayofWString" SOAP-ENC:arrayType="xsd:string[50]">)" +
            items + "</send></NS1:Zajav></SOAP-ENV:Body></SOAP-ENV:Envelope>";
        const qint64 before = bidCount();
        QString reply;
        // Reading the request and handling it both happen in the try block, so an error in either
        // is reported with its message instead of ending the test as an unexpected exception.
        try {
            reply =
                call(QStringLiteral("Zajav"), soap::readRequest(envelope).parts).value(0).value.toString();
        } catch (const soap::Error &e) {
            QFAIL(qPrintable(e.message()));
        }
        QCOMPARE(bidCount(), before + 1);
        const qint64 id = scalar(QStringLiteral("SELECT MAX(id_good) FROM bids")).toLongLong();
        QCOMPARE(reply, QStringLiteral("Заявка № %1 принята").arg(id));
    }

    void zajavRefuses_data()
    {
        QTest::addColumn<Changes>("changes");
        QTest::addColumn<QString>("reply");

        // Starts a list of refusals by rule. These come back as an ordinary answer in words;
        // requests that cannot be understood end in a fault and are listed in
        // malformedRequestsFault_data.
        QTest::newRow("stage 4") << Changes{{3, QStringLiteral("5104")}}
                                 << QStringLiteral("Ваша заявка не принята. Прием заявок завершен.");
        // In stage 3 purchases are closed, in stage 2 sales are, so the refusal depends on the
        // session and the direction together.
        QTest::newRow("purchase in stage 3")
            << Changes{{3, QStringLiteral("5103")}}
            << QStringLiteral("Ваша заявка не принята. Прием заявок на ПОКУПКУ завершен.");
        QTest::newRow("sale in stage 2")
            << Changes{{3, QStringLiteral("5102")}, {5, QStringLiteral("2")}}
            << QStringLiteral("Ваша заявка не принята. Прием заявок  на ПРОДАЖУ завершен.");
        QTest::newRow("unknown session")
            << Changes{{3, QStringLiteral("9999")}}
            << QStringLiteral("Ваша заявка не принята. Торговая сессия № 9999 не найдена.");
        // Element 18 keeps firm 1001, while trader 2002 belongs to firm 1002.
        QTest::newRow("trader of another firm")
            << Changes{{17, QStringLiteral("2002")}}
            << QStringLiteral("Ваша заявка не принята. Трейдер № 2002 не представляет фирму № 1001.");
        QTest::newRow("expired documents")
            << Changes{{4, QStringLiteral("1004")},
                       {17, QStringLiteral("2004")},
                       {18, QStringLiteral("1004")}}
            << QStringLiteral("Ваша заявка не принята. У фирмы истек срок действия документов.");
        // Firm 1001 bids for itself and has no clients. Client 1101 is accepted from firm 1002, as
        // the broker row of zajavStoresTheBid shows.
        QTest::newRow("client of a firm trading for itself")
            << Changes{{4, QStringLiteral("1101")}}
            << QStringLiteral("Ваша заявка не принята. Фирма № 1101 не является клиентом вашей фирмы.");
        // Trader 2002 may file for client 1101 but not for 1102, although both are clients of firm
        // 1002: a client can be tied to one trader.
        QTest::newRow("client kept for another trader")
            << Changes{{4, QStringLiteral("1102")},
                       {17, QStringLiteral("2002")},
                       {18, QStringLiteral("1002")}}
            << QStringLiteral("Ваша заявка не принята. Фирма № 1102 не является клиентом вашей фирмы.");
        // Good and subgroup have to agree: 10101 exists, but in subgroup 101.
        QTest::newRow("good of another subgroup")
            << Changes{{38, QStringLiteral("102")}}
            << QStringLiteral("Ваша заявка не принята. Товар № 10101 не найден в подгруппе № 102.");
        QTest::newRow("unknown size")
            << Changes{{40, QStringLiteral("424242")}}
            << QStringLiteral("Ваша заявка не принята. Типоразмер № 424242 не найден в справочнике.");
        QTest::newRow("unknown currency")
            << Changes{{26, QStringLiteral("999")}}
            << QStringLiteral("Ваша заявка не принята. Код валюты № 999 не найден в справочнике.");
        QTest::newRow("zero quantity")
            << Changes{{1, QStringLiteral("0")}}
            << QStringLiteral("Ваша заявка не принята. Количество должно быть больше нуля.");
        QTest::newRow("negative price")
            << Changes{{9, QStringLiteral("-5")}}
            << QStringLiteral("Ваша заявка не принята. Цена должна быть больше нуля.");
        // Unlike a session number that is not a number, which ends in a fault, a bad quantity is
        // answered with a refusal that quotes the text.
        QTest::newRow("quantity not a number")
            << Changes{{1, QStringLiteral("десять")}}
            << QStringLiteral("Ваша заявка не принята. Количество указано неверно: «десять».");
        QTest::newRow("VAT rate above 100") << Changes{{15, QStringLiteral("120")}}
                                            << QStringLiteral("Ваша заявка не принята. Неверная ставка НДС.");
        // 1 000 000 001 × 1 000 000 is a million above 10^15. The VAT element is emptied, so the
        // product alone crosses the bound. The answer is this refusal and not the remark about the
        // purchase limit.
        QTest::newRow("lot above 10^15")
            << Changes{{1, QStringLiteral("1000000001")}, {9, QStringLiteral("1000000")}, {15, QString()}}
            << QStringLiteral("Уменьшите цену заявки или объем. Стоимость лота не может быть больше 1 000 "
                              "000 000 000 000");
        QTest::newRow("sale at a warehouse without its number")
            << Changes{{3, QStringLiteral("5112")}, {5, QStringLiteral("2")}}
            << QStringLiteral("Ваша заявка не принята. Не указан номер склада.");
    }

    void zajavRefuses()
    {
        QFETCH(Changes, changes);
        QFETCH(QString, reply);
        const qint64 before = bidCount();
        QCOMPARE(answer(QStringLiteral("Zajav"),
                        {{QStringLiteral("send"), record(changed(purchaseBid(), changes))}}),
                 reply);
        // A refusal must leave no row behind, not even one marked as withdrawn, since bidCount()
        // counts those too.
        QCOMPARE(bidCount(), before);
    }

    void updateGood_data()
    {
        QTest::addColumn<qint64>("bid");
        // SQL to run before the call, for states the seed does not have, such as a deadline that
        // has passed.
        QTest::addColumn<QString>("setup");
        QTest::addColumn<Changes>("changes");
        QTest::addColumn<QString>("reply");
        // The price stored after the call. In the refused rows it is the old price, which proves
        // that nothing was written.
        QTest::addColumn<double>("price");

        QTest::newRow("new price") << qint64(700002) << QString() << Changes{{9, QStringLiteral("2950,5")}}
                                   << QStringLiteral("Заявка № 700002 изменена") << 2950.5;
        // 100 000 at the stored price of 2890 plus 20 % VAT is 346 800 000. The edit is carried
        // out and the remark added, just as for a new filing.
        QTest::newRow("purchase over the limit by editing")
            << qint64(700002) << QString() << Changes{{1, QStringLiteral("100000")}}
            << QStringLiteral("Заявка № 700002 изменена. Статус: Заявка на покупку свыше лимита") << 2890.0;
        // The record of a foreign bid with the trader and the firm replaced by the editor's own:
        // the owner is taken from the stored bid and not from what the record claims.
        QTest::newRow("bid of another firm")
            << qint64(700201) << QString()
            << Changes{{17, QStringLiteral("2001")}, {18, QStringLiteral("1001")}}
            << QStringLiteral("Заявка № 700201 не изменена. Заявка подана другой фирмой.") << 3000.0;
        QTest::newRow("withdrawn bid")
            << qint64(700011) << QString() << Changes{{9, QStringLiteral("2000")}}
            << QStringLiteral("Заявка № 700011 не изменена. Заявка снята с торгов.") << 2190.0;
        // Moves the deadline of the session back, which closes it for edits of purchases although
        // its stage still accepts them.
        QTest::newRow("purchase after its deadline")
            << qint64(700002)
            << QStringLiteral(
                   "UPDATE sessions SET date_end_purchase = '2026-12-16T17:00:00' WHERE id_session = 5101")
            << Changes{{9, QStringLiteral("2000")}}
            << QStringLiteral("Заявка № 700002 не изменена. Истек срок редактирования заявок на покупку.")
            << 2890.0;
        // The direction is changed by the edit itself. The rule looks at the new direction, so a
        // purchase cannot be turned into a sale while sales are closed.
        QTest::newRow("sale in a session closed for sale")
            << qint64(700013) << QString() << Changes{{5, QStringLiteral("2")}, {9, QStringLiteral("2000")}}
            << QStringLiteral("Заявка № 700013 не изменена. Прием заявок  на ПРОДАЖУ завершен.") << 3100.0;
        // The record comes from 700002 and is then aimed at bid 123. The price check afterwards
        // still reads 700002 and finds it untouched.
        QTest::newRow("unknown bid") << qint64(700002) << QString() << Changes{{22, QStringLiteral("123")}}
                                     << QStringLiteral("Заявка № 123 не найдена.") << 2890.0;
    }

    void updateGood()
    {
        QFETCH(qint64, bid);
        QFETCH(QString, setup);
        QFETCH(Changes, changes);
        QFETCH(QString, reply);
        QFETCH(double, price);
        // Has to run before the call, as the rules read the session's dates from the database.
        exec(setup);
        const qint64 before = bidCount();
        // The edit record is built from the stored row, so elements the row does not change are
        // written back with their old values.
        QCOMPARE(answer(QStringLiteral("updateGood"),
                        {{QStringLiteral("send1"), record(changed(editRecord(bid), changes))}}),
                 reply);
        // An edit replaces the bid in place; a new row here would mean that it had been filed a
        // second time.
        QCOMPARE(bidCount(), before);
        QCOMPARE(scalar(QStringLiteral("SELECT start_price FROM bids WHERE id_good = ?"), {bid}).toDouble(),
                 price);
    }

    void getMaxPrice_data()
    {
        QTest::addColumn<QString>("good");
        QTest::addColumn<QString>("price");
        QTest::addColumn<QString>("currency");
        QTest::addColumn<QString>("reply");

        QTest::newRow("below") << "10101"
                               << "3100"
                               << "933"
                               << "0";
        // The bound belongs to the permitted side: a price equal to the reference gives no
        // warning.
        QTest::newRow("exactly the reference") << "10101"
                                               << "3200,00"
                                               << "933"
                                               << "0";
        // 3500 / 3200 = 1.09375, so the excess is 9.375 % and is shown rounded as 9,38.
        QTest::newRow("above")
            << "10101"
            << "3500"
            << "933"
            << "Цена 3 500,00 превышает справочную цену 3 200,00 по товару «Труба стальная "
               "электросварная» на 9,38 %.";
        // 5.75 is read with a decimal point although the answer writes commas. 5.75 / 5.20 gives
        // 10.577 %, shown as 10,58.
        QTest::newRow("above, fractional reference")
            << "10501"
            << "5.75"
            << "933"
            << "Цена 5,75 превышает справочную цену 5,20 по товару «Гвозди "
               "строительные» на 10,58 %.";
        // The good has a reference price in 933 but none in 840. With nothing to compare against,
        // even 9000 passes without a warning.
        QTest::newRow("no reference in that currency") << "10101"
                                                       << "9000"
                                                       << "840"
                                                       << "0";
    }

    void getMaxPrice()
    {
        QFETCH(QString, good);
        QFETCH(QString, price);
        QFETCH(QString, currency);
        QFETCH(QString, reply);
        // The price check takes 13 elements, unlike the 50 of a bid. The varying parts are the
        // good in 1, the price in 8 and the currency in 10.
        QStringList r(13);
        r[1] = good;
        r[2] = QStringLiteral("101");
        r[3] = QStringLiteral("1001");
        r[8] = price;
        r[9] = QStringLiteral("10");
        r[10] = currency;
        r[11] = QStringLiteral("168");
        r[12] = QStringLiteral("2026-12-22");
        QCOMPARE(answer(QStringLiteral("GetMaxPrice"),
                        {{QStringLiteral("send"), record(r)}, text("MaxPrice", {})}),
                 reply);
    }

    void reglament_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<Changes>("changes");
        // The codes expected below: 0 lets the bid pass, -100 is a purchase above the limit, -101
        // a purchase that is too late, -501 a session that takes no bids.
        QTest::addColumn<int>("code");

        const QString early = QStringLiteral(
            "UPDATE sessions SET date_end_purchase = '2026-12-17T17:00:00' WHERE id_session = 5102");
        // 100000 t at 2500 with the stored bid's 20 % VAT: exactly the limit of 300 000 000.
        QTest::newRow("purchase within the limit") << QString() << Changes{} << 0;
        // The bound itself is still allowed; one hundredth on the price in the next row brings the
        // sum to 300 001 200 and the code to -100.
        QTest::newRow("purchase exactly at the limit")
            << QString() << Changes{{1, QStringLiteral("100000")}, {9, QStringLiteral("2500")}} << 0;
        QTest::newRow("purchase above the limit")
            << QString() << Changes{{1, QStringLiteral("100000")}, {9, QStringLiteral("2500,01")}} << -100;
        // 260 000 000 without VAT would pass; with 20 % it is 312 000 000. The record has no rate
        // in it, so this shows that the stored one is used.
        QTest::newRow("over the limit only with VAT")
            << QString() << Changes{{1, QStringLiteral("100000")}, {9, QStringLiteral("2600")}} << -100;
        // 900 000 000 even before VAT, yet accepted: the limit is a rule for purchases.
        QTest::newRow("sale above the limit")
            << QString()
            << Changes{{1, QStringLiteral("100000")}, {9, QStringLiteral("9000")}, {5, QStringLiteral("2")}}
            << 0;
        QTest::newRow("stage 2, deadline ahead") << QString() << Changes{{3, QStringLiteral("5102")}} << 0;
        // The same session as in the row above, with its deadline moved back, so the date and not
        // the stage makes the difference.
        QTest::newRow("stage 2, deadline passed") << early << Changes{{3, QStringLiteral("5102")}} << -101;
        QTest::newRow("stage 3") << QString() << Changes{{3, QStringLiteral("5103")}} << -101;
        QTest::newRow("stage 8") << QString() << Changes{{3, QStringLiteral("5108")}} << -101;
        // This row and the next concern purchases as well, but a session closed altogether is told
        // by -501 rather than by -101.
        QTest::newRow("stage 4") << QString() << Changes{{3, QStringLiteral("5104")}} << -501;
        QTest::newRow("stage 10") << QString() << Changes{{3, QStringLiteral("5110")}} << -501;
        QTest::newRow("stage 22, sale")
            << QString() << Changes{{3, QStringLiteral("5115")}, {5, QStringLiteral("2")}} << 0;
    }

    void reglament()
    {
        QFETCH(QString, setup);
        QFETCH(Changes, changes);
        QFETCH(int, code);
        exec(setup);
        // The rules record of stored bid 700002 (purchase, 20 % VAT): quantity 1, session 3,
        // direction 5, price 9, place in 20, bid 22.
        QStringList r(50);
        r[1] = QStringLiteral("45.5");
        r[3] = QStringLiteral("5101");
        r[4] = QStringLiteral("1001");
        r[5] = QStringLiteral("1");
        r[9] = QStringLiteral("2890");
        r[20] = QStringLiteral("0");
        // Without this number the VAT rate could not be found, since element 15 stays empty here.
        r[22] = QStringLiteral("700002");
        const QList<Parameter> result =
            call(QStringLiteral("Reglament"), {{QStringLiteral("send"), record(changed(r, changes))}});
        // The answer is a single integer part, read with toInt() and not through answer(), which
        // is meant for texts.
        QCOMPARE(result.size(), 1);
        QCOMPARE(result.first().value.toInt(), code);
    }

    void limitIsDisplayText()
    {
        QCOMPARE(answer(QStringLiteral("Limit"), {}), QStringLiteral("300 000 000"));
        // Changed between two calls on the same connection, so the limit has to be read from the
        // settings on each call and grouped for display afterwards.
        exec(QStringLiteral("UPDATE settings SET value = '1000000' WHERE key = 'purchase_limit'"));
        QCOMPARE(answer(QStringLiteral("Limit"), {}), QStringLiteral("1 000 000"));
    }

    void withdrawAndRestore_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<qint64>("bid");
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("reply");
        // The expected is_off after the call: 1 withdrawn, 0 live, and -1 for a bid that does not
        // exist.
        QTest::addColumn<int>("isOff");

        const QString doff = QStringLiteral("goodsDoff");
        const QString restore = QStringLiteral("goodsDoffN");
        QTest::newRow("sale withdrawn")
            << doff << qint64(700001) << QString() << "Заявка № 700001 снята" << 1;
        // Purchase and sale can be withdrawn in stages that no longer accept new ones of that
        // direction in every case; here a purchase in stage 2, below a sale in stage 3.
        QTest::newRow("purchase withdrawn in stage 2")
            << doff << qint64(700013) << QString() << "Заявка № 700013 снята" << 1;
        QTest::newRow("sale withdrawn in stage 3")
            << doff << qint64(700014) << QString() << "Заявка № 700014 снята" << 1;
        // Withdrawing twice is answered with a remark of its own and changes nothing; the bid
        // stays at 1.
        QTest::newRow("already withdrawn")
            << doff << qint64(700011) << QString() << "Заявка № 700011 уже снята." << 1;
        // The amount in the answer is the limit in display form, the same text that Limit returns.
        QTest::newRow("purchase above the limit")
            << doff << qint64(700004) << QString()
            << "Заявка № 700004 не снята. Заявка на покупку свыше 300 000 000 рублей." << 0;
        // The doubled backslashes are escapes: the answer itself contains single ones between the
        // three verbs.
        QTest::newRow("purchase after the deadline")
            << doff << qint64(700002)
            << QStringLiteral(
                   "UPDATE sessions SET date_end_purchase = '2026-12-16T17:00:00' WHERE id_session = 5101")
            << "Заявка № 700002 не снята. Истек срок подачи\\снятия\\редактирования заявок на покупку." << 0;
        QTest::newRow("final registry")
            << doff << qint64(700231) << QString() << "Заявка № 700231 не снята. Прием заявок завершен." << 0;
        QTest::newRow("restored") << restore << qint64(700011) << QString() << "Заявка № 700011 восстановлена"
                                  << 0;
        // Both bids are withdrawn, but this one was turned down by the exchange, and its trader
        // cannot bring it back.
        QTest::newRow("rejected by the exchange stays withdrawn")
            << restore << qint64(700012) << QString()
            << "Заявка № 700012 не восстановлена. Заявка отклонена отделом." << 1;
        QTest::newRow("restoring a live bid") << restore << qint64(700001) << QString()
                                              << "Заявка № 700001 не снята и не требует восстановления." << 0;
        QTest::newRow("unknown bid") << doff << qint64(1) << QString() << "Заявка № 1 не найдена." << -1;
    }

    void withdrawAndRestore()
    {
        QFETCH(QString, operation);
        QFETCH(qint64, bid);
        QFETCH(QString, setup);
        QFETCH(QString, reply);
        QFETCH(int, isOff);
        exec(setup);
        // The bid number travels as a text here, in contrast to the integer parameters of the firm
        // queries.
        QCOMPARE(answer(operation, {text("idgood", QString::number(bid))}), reply);
        const QVariant stored = scalar(QStringLiteral("SELECT is_off FROM bids WHERE id_good = ?"), {bid});
        // A converted missing row would read as 0 and look like a live bid, so absence is mapped
        // to -1 first.
        QCOMPARE(stored.isValid() ? stored.toInt() : -1, isOff);
    }

    void withdrawAllOfASession()
    {
        // Firm 1001 in session 5101: ten live bids, one of them (700004) above the limit.
        QCOMPARE(answer(QStringLiteral("goodsDoffALL"),
                        {text("idsession", "5101"), text("idtrader", "2001"), integer("priznak", 0)}),
                 QStringLiteral("Снято заявок: 9, не снято: 1"));
        // The bid left over must be the one above the limit: withdrawing all skips what cannot be
        // withdrawn one by one and goes on with the others.
        QCOMPARE(ids(QStringLiteral(
                     "SELECT id_good FROM bids WHERE id_session = 5101 AND id_saler = 1001 AND is_off = 0")),
                 QList<qint64>{700004});
    }

    void transfers_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QList<Parameter>>("parts");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<qint64>("target");
        // The numbers of the originals whose copies must be found in the target session, in
        // ascending order; empty when nothing may be copied.
        QTest::addColumn<QList<qint64>>("copiedFrom");
        QTest::addColumn<QString>("setup");

        // Parameters for copying many bids into 5101. Both "0" and an empty text leave the
        // subgroup or the good unrestricted.
        auto all = [](const char *from, const char *subgroup, const char *good) {
            return QList<Parameter>{text("idsessionnew", "5101"),   text("idsession", from),
                                    text("idtrader", "2001"),       text("date1", "22.12.2026"),
                                    text("CodeSubGroup", subgroup), text("CodeGood", good)};
        };
        // Parameters for copying one bid into 5101; the last one names the session the bid is
        // supposed to come from.
        auto one = [](const char *bid, const char *from) {
            return QList<Parameter>{text("idgood", bid), text("idsession", "5101"), text("idtrader", "2001"),
                                    text("idsessionOff", from)};
        };
        // Session 5001 holds six live bids of firm 1001: 700101 and 700103 are correct; the
        // others are incorrect (0, 700), above the limit or sized by a specification.
        QTest::newRow("archive, all")
            << "inserIsOffAll" << all("5001", "0", "0")
            << "На сессию № 5101 скопировано заявок: 2. Не скопировано: 4 (некорректные, "
               "свыше лимита, со спецификацией или не принимаемые на этой стадии)"
            << qint64(5101) << QList<qint64>{700101, 700103} << QString();
        // Of the two correct bids of session 5001, only 700103 belongs to subgroup 105. The row
        // for a good below picks the other one, 700101.
        QTest::newRow("archive, all of a subgroup")
            << "inserIsOffAll" << all("5001", "105", "") << "На сессию № 5101 скопировано заявок: 1"
            << qint64(5101) << QList<qint64>{700103} << QString();
        QTest::newRow("archive, all of a good")
            << "inserIsOffAll" << all("5001", "0", "10201") << "На сессию № 5101 скопировано заявок: 1"
            << qint64(5101) << QList<qint64>{700101} << QString();
        // Despite its name, the operation leaves the original in session 5102 and adds a copy,
        // which the checks on the originals confirm.
        QTest::newRow("own bids, all")
            << "transfer_goodAll" << all("5102", "0", "0") << "На сессию № 5101 скопировано заявок: 1"
            << qint64(5101) << QList<qint64>{700013} << QString();
        QTest::newRow("archive, one")
            << "inserIsOff" << one("700101", "5001") << "Заявка № 700101 скопирована" << qint64(5101)
            << QList<qint64>{700101} << QString();
        QTest::newRow("archive, incorrect bid")
            << "inserIsOff" << one("700102", "5001")
            << "Заявка № 700102 не скопирована. Некорректная заявка (Некорректная заявка)." << qint64(5101)
            << QList<qint64>{} << QString();
        QTest::newRow("bid with a specification")
            << "inserIsOff"
            << QList<Parameter>{text("idgood", "700010"), text("idsession", "5102"), text("idtrader", "2001"),
                                text("idsessionOff", "5101")}
            << "Заявка № 700010 не скопирована. Заявки со спецификацией не копируются." << qint64(5102)
            << QList<qint64>{} << QString();
        // 700101 is a bid of session 5001. The stated source is checked against the stored one,
        // and a mismatch stops the copy.
        QTest::newRow("archive, wrong source session")
            << "inserIsOff" << one("700101", "5002") << "Заявка № 700101 не относится к сессии № 5002."
            << qint64(5101) << QList<qint64>{} << QString();
        // 700101 is a sale, and session 5102 is in the stage that takes no sales; the target's
        // rules apply to a copy as to a new filing.
        QTest::newRow("archive, sale into a purchase stage")
            << "inserIsOff"
            << QList<Parameter>{text("idgood", "700101"), text("idsession", "5102"), text("idtrader", "2001"),
                                text("idsessionOff", "5001")}
            << "Заявка № 700101 не скопирована. Прием заявок  на ПРОДАЖУ завершен." << qint64(5102)
            << QList<qint64>{} << QString();
        // A live bid of an open session is moved by this operation, as transferMovesALiveBid
        // shows. From a closed session it is copied, and the original remains in the registry.
        QTest::newRow("own bid of a closed session is copied")
            << "transfer_good" << QList<Parameter>{text("id_good", "700231"), text("id_session", "5101")}
            << "Заявка № 700231 скопирована" << qint64(5101) << QList<qint64>{700231} << QString();
        // The specification is deleted beforehand and the answer stays the same, so the refusal
        // does not depend on a stored file.
        QTest::newRow("size by specification without one")
            << "inserIsOff"
            << QList<Parameter>{text("idgood", "700010"), text("idsession", "5102"), text("idtrader", "2001"),
                                text("idsessionOff", "5101")}
            << "Заявка № 700010 не скопирована. Заявки со спецификацией не копируются." << qint64(5102)
            << QList<qint64>{} << QStringLiteral("DELETE FROM specifications WHERE id_good = 700010");
    }

    void transfers()
    {
        QFETCH(QString, operation);
        QFETCH(QList<Parameter>, parts);
        QFETCH(QString, reply);
        QFETCH(qint64, target);
        QFETCH(QList<qint64>, copiedFrom);
        QFETCH(QString, setup);
        exec(setup);
        const QString got = answer(operation, parts);
        // Compares the beginning only, so a remark added after the expected words does not fail
        // the row.
        QVERIFY2(got.startsWith(reply), qPrintable(got));

        // Reads whatever was copied into the target and not just the expected bids, so a copy too
        // many is found as well.
        const QList<qint64> copies = ids(
            QStringLiteral("SELECT copied_from FROM bids WHERE id_session = ? AND copied_from IS NOT NULL "
                           "ORDER BY copied_from"),
            {target});
        QCOMPARE(copies, copiedFrom);
        // Originals stay where they were; each copy is a new live bid of the target session.
        for (const qint64 original : copiedFrom) {
            // Written as a comparison with false: the original must still be in a session other
            // than the target.
            QCOMPARE(scalar(QStringLiteral("SELECT id_session FROM bids WHERE id_good = ?"), {original})
                             .toLongLong() == target,
                     false);
            // scalar() would give 0 for a missing row too, but the list compared above has already
            // proved that the copy exists.
            QCOMPARE(
                scalar(QStringLiteral("SELECT is_off FROM bids WHERE copied_from = ?"), {original}).toInt(),
                0);
        }
    }

    // A live bid in an open session changes its session and keeps its number. Repeating the call
    // finds the bid already there and is refused, so a doubled request does no harm.
    void transferMovesALiveBid()
    {
        QCOMPARE(
            answer(QStringLiteral("transfer_good"), {text("id_good", "700013"), text("id_session", "5101")}),
            QStringLiteral("Заявка № 700013 перенесена на сессию № 5101"));
        QCOMPARE(scalar(QStringLiteral("SELECT id_session FROM bids WHERE id_good = 700013")).toLongLong(),
                 5101);
        QCOMPARE(
            answer(QStringLiteral("transfer_good"), {text("id_good", "700013"), text("id_session", "5101")}),
            QStringLiteral("Заявка № 700013 не скопирована. Заявка уже относится к сессии № 5101."));
    }

    void specifications_data()
    {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<bool>("accepted");

        // Spaces, Cyrillic letters and the № sign are allowed in a file name; the rows below are
        // names that could act as a path or break a line of text.
        QTest::newRow("plain name") << QStringLiteral("СПЕЦИФИКАЦИЯ № 12.doc") << true;
        QTest::newRow("parent folder") << QStringLiteral("../x") << false;
        QTest::newRow("absolute path") << QStringLiteral("/etc/passwd") << false;
        QTest::newRow("drive path") << QStringLiteral("C:\\spec.pdf") << false;
        QTest::newRow("backslash folder") << QStringLiteral("spec\\a.pdf") << false;
        QTest::newRow("dot dot") << QStringLiteral("..") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("control character") << QStringLiteral("a\nb.pdf") << false;
        // One character more than 200.
        QTest::newRow("too long") << QString(201, QLatin1Char('x')) << false;
    }

    void specifications()
    {
        QFETCH(QString, fileName);
        QFETCH(bool, accepted);
        // 700006: a purchase sized "см. спецификацию", status 500 until it has one.
        const QByteArray bytes("%PDF-1.4 спецификация\n\x00\x01", 28);
        QString base64 = QString::fromLatin1(bytes.toBase64());
        // Puts a line break into the Base64 text, between two groups of four characters, as
        // encoders that wrap their lines do. The stored bytes must come out unchanged.
        base64.insert(8, QStringLiteral("\r\n"));
        const QList<Parameter> parts{text("specif", base64), text("id_good", "700006"),
                                     text("fileName", fileName)};
        if (!accepted) {
            // The content and the bid are the same as in the accepted row, so the fault can come
            // from the file name alone.
            QVERIFY_THROWS_EXCEPTION(soap::Fault, call(QStringLiteral("addspecif"), parts));
            // Reads a constant and tests for a row, because an invalid variant is how scalar()
            // reports that nothing was found.
            QVERIFY(!scalar(QStringLiteral("SELECT 1 FROM specifications WHERE id_good = 700006")).isValid());
            return;
        }
        QCOMPARE(answer(QStringLiteral("addspecif"), parts),
                 QStringLiteral("Спецификация «%1» добавлена к заявке № 700006").arg(fileName));
        QCOMPARE(
            scalar(QStringLiteral("SELECT specif FROM specifications WHERE id_good = 700006")).toByteArray(),
            bytes);
        QCOMPARE(
            scalar(QStringLiteral("SELECT filename FROM specifications WHERE id_good = 700006")).toString(),
            fileName);
        // The specification was all the bid lacked, so adding it lifts the status from 500 to 1,
        // and the deletion below puts 500 back.
        QCOMPARE(scalar(QStringLiteral("SELECT pr FROM bids WHERE id_good = 700006")).toInt(), 1);

        QCOMPARE(answer(QStringLiteral("Deletespecif"), {text("id_good", "700006")}),
                 QStringLiteral("Спецификация к заявке № 700006 удалена"));
        QVERIFY(!scalar(QStringLiteral("SELECT 1 FROM specifications WHERE id_good = 700006")).isValid());
        QCOMPARE(scalar(QStringLiteral("SELECT pr FROM bids WHERE id_good = 700006")).toInt(), 500);
        // Deleting a second time is answered in words and not with a fault, as there is nothing
        // wrong with the request itself.
        QCOMPARE(answer(QStringLiteral("Deletespecif"), {text("id_good", "700006")}),
                 QStringLiteral("У заявки № 700006 нет спецификации."));
    }

    void specificationContentIsChecked_data()
    {
        QTest::addColumn<QString>("content");
        QTest::newRow("not Base64") << QStringLiteral("@@@###");
        QTest::newRow("empty") << QString();
        // Not empty as a text, yet nothing is left once the line breaks are dropped, so the check
        // has to look at the decoded content.
        QTest::newRow("only line breaks") << QStringLiteral("\r\n\r\n");
    }

    void specificationContentIsChecked()
    {
        QFETCH(QString, content);
        // The file name and the bid are valid here, which leaves the content as the reason for the
        // fault.
        QVERIFY_THROWS_EXCEPTION(soap::Fault, call(QStringLiteral("addspecif"),
                                                   {text("specif", content), text("id_good", "700006"),
                                                    text("fileName", "spec.pdf")}));
        QVERIFY(!scalar(QStringLiteral("SELECT 1 FROM specifications WHERE id_good = 700006")).isValid());
    }

    void deposit_data()
    {
        QTest::addColumn<int>("firm");
        QTest::addColumn<int>("trader");
        QTest::addColumn<int>("docFirm");
        // Inner lists are columns, so a client is read across them: the second entries together
        // describe client 1102. The first column holds the number of rows and is padded with empty
        // texts to the same length.
        QTest::addColumn<QList<QStringList>>("table");

        // Broker 1002 in 5101: client 1101 has 240 t at 2240 (+20 %) = 645 120, client 1102
        // 75 t at 2300 (+20 %) = 207 000; 5 % of each, within the bounds 500 .. 500 000.
        QTest::newRow("broker, two clients") << 1002 << 2002 << 2
                                             << QList<QStringList>{{"2", ""},
                                                                   {"500.00", "500.00"},
                                                                   {"500000.00", "500000.00"},
                                                                   {"933", "933"},
                                                                   {"BYN", "BYN"},
                                                                   {"ОАО «МЗКТ»", "ОАО «Стройтрест № 4»"},
                                                                   {"1101", "1102"},
                                                                   {"310000.00", "27000.00"},
                                                                   {"88000.00", "0.00"},
                                                                   {"32256.00", "10350.00"}};
        // Firm 1001 itself: its live bids come to 411 803 502 with VAT; 5 % is above the
        // maximum deposit.
        QTest::newRow("own firm, capped at the maximum")
            << 1001 << 2001 << 1
            << QList<QStringList>{
                   {"1"},    {"500.00"},    {"500000.00"}, {"933"},      {"BYN"}, {"ООО «Металлоторг-Демо»"},
                   {"1001"}, {"185000.00"}, {"42350.50"},  {"500000.00"}};
        // The same firm as in the first row. With DocFirm 1 its own bids are asked for instead of
        // its clients', and there are none; the ten columns are still there, each with one empty
        // entry beside the zero count.
        QTest::newRow("broker for itself: no rows")
            << 1002 << 2002 << 1
            << QList<QStringList>{{"0"}, {""}, {""}, {""}, {""}, {""}, {""}, {""}, {""}, {""}};
    }

    void deposit()
    {
        QFETCH(int, firm);
        QFETCH(int, trader);
        QFETCH(int, docFirm);
        QFETCH(QList<QStringList>, table);
        // The Deposit parameter goes in as nil, since it carries the result: the table comes back
        // under the same name as the second part of the answer.
        const QList<Parameter> result =
            call(QStringLiteral("Deposit"), {integer("id_session", 5101),
                                             integer("id_firm", firm),
                                             integer("id_trader", trader),
                                             integer("DocFirm", docFirm),
                                             {QStringLiteral("Deposit"), Value::nil()}});
        QCOMPARE(result.size(), 2);
        QCOMPARE(result[0].name, QStringLiteral("return"));
        QCOMPARE(result[1].name, QStringLiteral("Deposit"));
        const Value columns = result[1].value;
        QCOMPARE(columns.kind(), Value::Kind::Array);
        // The client reads the table by its declared type, so the type's name is part of the
        // answer and not just the values.
        QCOMPARE(columns.type(), (soap::QName{kTypesNs, QStringLiteral("ArrayofDeposit")}));
        QList<QStringList> got;
        for (const Value &column : columns.items())
            got << column.toStringList();
        // The amounts are texts with two decimals, so their format is compared along with their
        // value.
        QCOMPARE(got, table);
        // The number of rows is given twice, as the result and as the first cell of the table, and
        // both must agree.
        QCOMPARE(result[0].value.toInt(), table[0][0].toInt());
    }

    void firmQueries_data()
    {
        QTest::addColumn<int>("firm");
        QTest::addColumn<int>("trader");
        QTest::addColumn<int>("firmDoc");
        QTest::addColumn<int>("typeRez");
        QTest::addColumn<int>("codePref");
        QTest::addColumn<int>("depositType");

        // The four numbers stand for the firm's stored columns; this firm gives "1111" in the seed
        // check, the broker in the next row "2101".
        QTest::newRow("for itself, producer") << 1001 << 2001 << 1 << 1 << 1 << 1;
        QTest::newRow("broker") << 1002 << 2002 << 2 << 1 << 0 << 1;
        QTest::newRow("broker without deposit") << 1003 << 2003 << 3 << 1 << 0 << 0;
        QTest::newRow("documents expired") << 1004 << 2004 << 0 << 2 << 0 << 0;
        QTest::newRow("non-resident") << 1008 << 2009 << 1 << 2 << 0 << 0;
    }

    void firmQueries()
    {
        QFETCH(int, firm);
        QFETCH(int, trader);
        QFETCH(int, firmDoc);
        QFETCH(int, typeRez);
        QFETCH(int, codePref);
        QFETCH(int, depositType);
        // The expectations restate the demo firms; a changed seed shows here first.
        QCOMPARE(
            scalar("SELECT firm_doc || id_rezident || code_pref || deposit_type FROM firms WHERE id_firm = ?",
                   {firm})
                .toString(),
            QStringLiteral("%1%2%3%4").arg(firmDoc).arg(typeRez).arg(codePref).arg(depositType));

        // The firm and the trader have to belong together; a foreign trader ends in a fault, as
        // unknownFirmsAndOddOperations shows.
        QCOMPARE(call(QStringLiteral("FirmDoc"), {integer("id_firm", firm), integer("id_trader", trader)})[0]
                     .value.toInt(),
                 firmDoc);
        // TypeRez is sent as 0 and comes back filled in, so the answer has two parts: whether the
        // firm was found, and the value itself.
        const QList<Parameter> rez =
            call(QStringLiteral("GetFirmRez"), {integer("Idfirm", firm), integer("TypeRez", 0)});
        QCOMPARE(rez.size(), 2);
        QVERIFY(rez[0].value.toBool());
        QCOMPARE(rez[1].name, QStringLiteral("TypeRez"));
        QCOMPARE(rez[1].value.toInt(), typeRez);
        QCOMPARE(call(QStringLiteral("code_pref"), {integer("id_firm", firm)})[0].value.toInt(), codePref);
        QCOMPARE(call(QStringLiteral("Deposit_type"), {integer("id_firm", firm)})[0].value.toInt(),
                 depositType);
    }

    void unknownFirmsAndOddOperations()
    {
        // Sent as 7 to show that an unknown firm resets the value to 0 instead of handing the
        // caller's number back.
        const QList<Parameter> rez =
            call(QStringLiteral("GetFirmRez"), {integer("Idfirm", 4242), integer("TypeRez", 7)});
        QVERIFY(!rez[0].value.toBool());
        QCOMPARE(rez[1].value.toInt(), 0);
        // Both numbers exist in the seed, but trader 2002 belongs to firm 1002. The pair is
        // refused with a fault and not with 0, which would mean expired documents.
        QVERIFY_THROWS_EXCEPTION(soap::Fault, call(QStringLiteral("FirmDoc"),
                                                   {integer("id_firm", 1001), integer("id_trader", 2002)}));
        QCOMPARE(answer(QStringLiteral("echoStr"), {text("value", "Проверка связи")}),
                 QStringLiteral("Проверка связи"));
        // The sentence is put together from the numbers: 10 gives the length of the period, and
        // the two dates may be nil for this kind of delivery.
        QCOMPARE(
            answer(QStringLiteral("GetDeliveryPeriod"), {integer("KindDelivery", 1),
                                                         integer("DeliveryDays", 10),
                                                         integer("DeliveryDayType", 1),
                                                         integer("DeliveryDayFrom", 2),
                                                         {QStringLiteral("DeliveryDateFrom"), Value::nil()},
                                                         {QStringLiteral("DeliveryDateTo"), Value::nil()}}),
            QStringLiteral("В течение 10 календарных дней с момента поступления предоплаты"));
        const QList<Parameter> connect = call(
            QStringLiteral("ConnectToTS"), {text("User", "demo"), text("Password", "x"), text("IdComp", "1"),
                                            text("Version", ""), text("Resp", ""), text("ErrorMes", "")});
        QVERIFY(connect[0].value.toBool());
        // The return part and three more, so the parameters that carry results come back while the
        // rest of the six are not echoed.
        QCOMPARE(connect.size(), 4);
    }

    void malformedRequestsFault_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QList<Parameter>>("parts");

        // Here the array itself has 49 items and nothing declares a fiftieth, so it is refused,
        // unlike the request in zajavReadsARecordWithItsLastMemberLeftOut.
        QStringList short49 = purchaseBid();
        short49.removeLast();
        QTest::newRow("49-element bid")
            << "Zajav" << QList<Parameter>{{QStringLiteral("send"), record(short49)}};
        QTest::newRow("no bid record") << "Zajav" << QList<Parameter>{};
        QTest::newRow("bid record as a text") << "Zajav" << QList<Parameter>{text("send", "1;2;3")};
        QTest::newRow("non-numeric session")
            << "Zajav"
            << QList<Parameter>{{QStringLiteral("send"), record(changed(purchaseBid(), {{3, "пятая"}}))}};
        QTest::newRow("direction 3") << "Zajav"
                                     << QList<Parameter>{{QStringLiteral("send"),
                                                          record(changed(purchaseBid(), {{5, "3"}}))}};
        // Fifty items, so the length is right and the wrong kind of the elements is what has to be
        // noticed.
        QTest::newRow("nested array in a record")
            << "updateGood"
            << QList<Parameter>{{QStringLiteral("send1"),
                                 Value::array({}, {}, QList<Value>(50, record({QStringLiteral("x")})))}};
        // A full-length bid record in place of the 13 elements of a price check: a record that is
        // too long is refused like one that is too short.
        QTest::newRow("price check of 50 elements")
            << "GetMaxPrice" << QList<Parameter>{{QStringLiteral("send"), record(QStringList(50))}};
        // Has a direction but leaves element 3 empty. An empty session number is treated as
        // malformed and not as session 0.
        QTest::newRow("rules record without a session")
            << "Reglament"
            << QList<Parameter>{{QStringLiteral("send"), record(changed(QStringList(50), {{5, "1"}}))}};
        // The digits at the start must not be taken as bid 12; the text has to be a number as a
        // whole.
        QTest::newRow("non-numeric bid id") << "goodsDoff" << QList<Parameter>{text("idgood", "12a")};
        QTest::newRow("bid id as an array")
            << "goodsDoffN" << QList<Parameter>{{QStringLiteral("idgood"), record({"1"})}};
        QTest::newRow("integer as a word")
            << "FirmDoc" << QList<Parameter>{text("id_firm", "один"), integer("id_trader", 1)};
        // 2 to the power of 40. Cut to 32 bits it would become 0 and ask about another firm, so it
        // has to be refused.
        QTest::newRow("integer beyond 32 bits")
            << "code_pref" << QList<Parameter>{integer("id_firm", 1LL << 40)};
        QTest::newRow("missing DocFirm")
            << "Deposit"
            << QList<Parameter>{integer("id_session", 5101), integer("id_firm", 1001),
                                integer("id_trader", 2001)};
        // Everything but idsessionnew is given, so the missing name alone causes the fault.
        QTest::newRow("copy-all without the target")
            << "inserIsOffAll"
            << QList<Parameter>{text("idsession", "5001"), text("idtrader", "2001"), text("date1", ""),
                                text("CodeSubGroup", "0"), text("CodeGood", "0")};
        QTest::newRow("withdraw-all with priznak 5")
            << "goodsDoffALL"
            << QList<Parameter>{text("idsession", "5101"), text("idtrader", "2001"), integer("priznak", 5)};
        QTest::newRow("unknown operation") << "DropTables" << QList<Parameter>{};
    }

    void malformedRequestsFault()
    {
        QFETCH(QString, operation);
        QFETCH(QList<Parameter>, parts);
        const qint64 before = bidCount();
        // QFAIL returns from the function and does not throw, so the handler below cannot swallow
        // it. An exception of another type is not caught and fails the test by itself.
        try {
            call(operation, parts);
            QFAIL("no fault");
        } catch (const soap::Fault &f) {
            QCOMPARE(f.faultCode(), QStringLiteral("SOAP-ENV:Server"));
            // The fault's text is shown to the user, so it must be a Russian sentence; the wording
            // itself is left open.
            QVERIFY2(hasCyrillic(f.faultString()), qPrintable(f.faultString()));
        }
        // The fault must come before anything is stored, or else the change must have been rolled
        // back.
        QCOMPARE(bidCount(), before);
    }
};

QTEST_GUILESS_MAIN(TestTradingRules)
#include "test_trading_rules.moc"
