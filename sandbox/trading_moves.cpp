// Withdrawal, restoring, copying and moving bids, specifications and the deposit table.
// The rules are stated at the top of tradingservice.cpp.

#include "trading_ops.h"

#include <QDateTime>

#include <algorithm>

namespace sandbox::trading {
namespace {

constexpr qsizetype kMaxSpecificationBytes = 20 * 1024 * 1024;
constexpr qsizetype kMaxFileNameLength = 200;

Parts textResult(const QString &text)
{
    return {{QStringLiteral("return"), soap::Value::string(text)}};
}

QString now()
{
    return QDateTime::currentDateTime().toString(Qt::ISODate);
}

struct StoredBid {
    qint64 id = 0;
    qint64 session = 0;
    int direction = 0;
    qint64 firm = 0;
    qint64 trader = 0;
    bool off = false;
    bool rejected = false;
    int pr = 0;
    int prrrr = 1;
    qint64 codeSize = 0;
    double value = 0;
    bool hasSpecification = false;
};

const QString kStoredBidSelect =
    QStringLiteral("SELECT b.id_good, b.id_session, b.id_naprav, b.id_saler, b.id_trader, b.is_off, "
                   "b.reason_rejection IS NOT NULL AND b.reason_rejection <> '', b.pr, b.prrrr, b.code_size, "
                   "b.lot_value * b.start_price * (1 + COALESCE(b.nds, 0) / 100.0), "
                   "EXISTS (SELECT 1 FROM specifications s WHERE s.id_good = b.id_good) "
                   "FROM bids b ");

StoredBid readStoredBid(const QSqlQuery &q)
{
    StoredBid b;
    b.id = q.value(0).toLongLong();
    b.session = q.value(1).toLongLong();
    b.direction = q.value(2).toInt();
    b.firm = q.value(3).toLongLong();
    b.trader = q.value(4).toLongLong();
    b.off = q.value(5).toInt() != 0;
    b.rejected = q.value(6).toInt() != 0;
    b.pr = q.value(7).toInt();
    b.prrrr = q.value(8).toInt();
    b.codeSize = q.value(9).toLongLong();
    b.value = q.value(10).toDouble();
    b.hasSpecification = q.value(11).toInt() != 0;
    return b;
}

StoredBid storedBid(QSqlDatabase &db, qint64 id)
{
    QSqlQuery q = run(db, kStoredBidSelect + QStringLiteral("WHERE b.id_good = ?"), {id});
    if (!q.next())
        throw Refusal(QStringLiteral("Заявка № %1 не найдена.").arg(id));
    return readStoredBid(q);
}

QList<StoredBid> storedBids(QSqlDatabase &db, const QString &where, const QVariantList &binds)
{
    QSqlQuery q = run(db, kStoredBidSelect + where + QStringLiteral(" ORDER BY b.id_good"), binds);
    QList<StoredBid> bids;
    while (q.next())
        bids << readStoredBid(q);
    return bids;
}

SessionInfo session(QSqlDatabase &db, qint64 id)
{
    const auto s = findSession(db, id);
    if (!s)
        throw Refusal(QStringLiteral("Торговая сессия № %1 не найдена.").arg(id));
    return *s;
}

qint64 firmOfTrader(QSqlDatabase &db, qint64 trader)
{
    const auto firm = value(db, QStringLiteral("SELECT id_firm FROM traders WHERE id_trader = ?"), {trader});
    if (!firm)
        throw Refusal(QStringLiteral("Трейдер № %1 не зарегистрирован в торговой системе.").arg(trader));
    return firm->toLongLong();
}

// Withdraws (off = true) or restores one bid; the refusal text when the rules forbid it.
QString switchOff(QSqlDatabase &db, const StoredBid &b, bool off, bool *done)
{
    *done = false;
    const QString lead = off ? QStringLiteral("Заявка № %1 не снята.").arg(b.id)
                             : QStringLiteral("Заявка № %1 не восстановлена.").arg(b.id);
    if (b.off == off)
        return off ? QStringLiteral("Заявка № %1 уже снята.").arg(b.id)
                   : QStringLiteral("Заявка № %1 не снята и не требует восстановления.").arg(b.id);
    if (!off && b.rejected)
        return lead + QStringLiteral(" Заявка отклонена отделом.");
    const SessionInfo s = session(db, b.session);
    if (const QString r = stageRefusal(s.stage, b.direction, lead); !r.isEmpty())
        return r;
    if (b.direction == Purchase) {
        if (b.value > double(purchaseLimit(db)))
            return lead +
                   QStringLiteral(" Заявка на покупку свыше %1 рублей.").arg(groupDigits(purchaseLimit(db)));
        if (purchaseDeadlineCode(s) != 0)
            return lead + QStringLiteral(" Истек срок подачи\\снятия\\редактирования заявок на покупку.");
    }
    run(db, QStringLiteral("UPDATE bids SET is_off = ?, d_off = ? WHERE id_good = ?"),
        {off ? 1 : 0, off ? QVariant(now()) : QVariant(QMetaType(QMetaType::QString)), b.id});
    *done = true;
    return off ? QStringLiteral("Заявка № %1 снята").arg(b.id)
               : QStringLiteral("Заявка № %1 восстановлена").arg(b.id);
}

// Why a bid may not be copied to the target session; empty when it may.
QString copyRefusal(QSqlDatabase &db, const StoredBid &b, const SessionInfo &target)
{
    const QString lead = QStringLiteral("Заявка № %1 не скопирована.").arg(b.id);
    if (b.off)
        return lead + QStringLiteral(" Заявка снята.");
    if (b.session == target.id)
        return lead + QStringLiteral(" Заявка уже относится к сессии № %1.").arg(target.id);
    if ((b.pr != status::Accepted && b.pr != status::TermsDisagree && b.pr != 777) || b.prrrr == 0)
        return lead +
               QStringLiteral(" Некорректная заявка (%1).")
                   .arg(b.prrrr == 0 ? QStringLiteral("вне ценового коридора") : status::wording(b.pr));
    if (b.hasSpecification || sizeNeedsSpecification(b.codeSize))
        return lead + QStringLiteral(" Заявки со спецификацией не копируются.");
    if (const QString r = stageRefusal(target.stage, b.direction, lead); !r.isEmpty())
        return r;
    if (b.direction == Purchase && b.value > double(purchaseLimit(db)))
        return lead +
               QStringLiteral(" Заявка на покупку свыше %1 рублей.").arg(groupDigits(purchaseLimit(db)));
    return {};
}

// Columns a copy takes over from its original: all but the identity, session, trader,
// filing time and the withdrawal state. Read from the table itself, so that columns added
// to the schema travel with the copy.
QString copiedColumns(QSqlDatabase &db)
{
    static const QStringList own{QStringLiteral("id_good"),          QStringLiteral("id_session"),
                                 QStringLiteral("id_trader"),        QStringLiteral("d_on"),
                                 QStringLiteral("is_off"),           QStringLiteral("d_off"),
                                 QStringLiteral("reason_rejection"), QStringLiteral("copied_from")};
    QSqlQuery q = run(db, QStringLiteral("SELECT name FROM pragma_table_info('bids')"));
    QStringList names;
    while (q.next()) {
        const QString name = q.value(0).toString();
        if (!own.contains(name, Qt::CaseInsensitive))
            names << name;
    }
    return names.join(QStringLiteral(", "));
}

qint64 copyBid(QSqlDatabase &db, const StoredBid &b, qint64 targetSession, qint64 trader)
{
    const QString columns = copiedColumns(db);
    QSqlQuery q = run(db,
                      QStringLiteral("INSERT INTO bids (id_session, id_trader, d_on, copied_from, %1) "
                                     "SELECT ?, ?, ?, id_good, %1 FROM bids WHERE id_good = ?")
                          .arg(columns),
                      {targetSession, trader, now(), b.id});
    return q.lastInsertId().toLongLong();
}

QString copyAll(QSqlDatabase &db, const CallArgs &args)
{
    const qint64 target = args.id(QStringLiteral("idsessionnew"));
    const qint64 source = args.id(QStringLiteral("idsession"));
    const qint64 trader = args.id(QStringLiteral("idtrader"));
    args.text(QStringLiteral("date1"));
    const qint64 subgroup = args.optionalId(QStringLiteral("CodeSubGroup"));
    const qint64 good = args.optionalId(QStringLiteral("CodeGood"));

    const SessionInfo targetSession = session(db, target);
    session(db, source);
    const qint64 firm = firmOfTrader(db, trader);
    const QList<StoredBid> bids =
        storedBids(db,
                   QStringLiteral("WHERE b.id_session = ? AND b.id_saler = ? AND b.is_off = 0 "
                                  "AND (? = 0 OR b.code_subgroup = ?) AND (? = 0 OR b.code_good = ?)"),
                   {source, firm, subgroup, subgroup, good, good});
    if (bids.isEmpty())
        return QStringLiteral("Нет заявок для копирования на сессию № %1").arg(target);
    Transaction tx(db);
    int copied = 0;
    for (const StoredBid &b : bids) {
        if (copyRefusal(db, b, targetSession).isEmpty()) {
            copyBid(db, b, target, trader);
            ++copied;
        }
    }
    tx.commit();
    QString text = QStringLiteral("На сессию № %1 скопировано заявок: %2").arg(target).arg(copied);
    if (copied < bids.size())
        text += QStringLiteral(". Не скопировано: %1 (некорректные, свыше лимита, со спецификацией или не "
                               "принимаемые на этой стадии)")
                    .arg(bids.size() - copied);
    return text;
}

bool hostileFileName(const QString &name)
{
    if (name.trimmed().isEmpty() || name.size() > kMaxFileNameLength || name == QLatin1String(".") ||
        name == QLatin1String(".."))
        return true;
    return std::any_of(name.begin(), name.end(), [](QChar c) {
        return c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') ||
               c.unicode() < 0x20 || c.unicode() == 0x7F;
    });
}

QByteArray decodeSpecification(const QString &text)
{
    // Base64 of 20 MiB is about 27 MiB of characters, line breaks included.
    if (text.size() > kMaxSpecificationBytes / 3 * 4 + kMaxSpecificationBytes / 38 + 16)
        fail(QStringLiteral("Файл спецификации больше 20 МБ"));
    QByteArray compact = text.toLatin1();
    compact.removeIf([](char c) { return c == '\r' || c == '\n' || c == ' ' || c == '\t'; });
    const auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        fail(QStringLiteral("Содержимое спецификации не является текстом Base64"));
    if (decoded.decoded.isEmpty())
        fail(QStringLiteral("Файл спецификации пуст"));
    if (decoded.decoded.size() > kMaxSpecificationBytes)
        fail(QStringLiteral("Файл спецификации больше 20 МБ"));
    return decoded.decoded;
}

QString numberText(double v)
{
    return QString::number(v, 'f', 2);
}

} // namespace

Parts opGoodsDoff(QSqlDatabase &db, const CallArgs &args)
{
    bool done = false;
    return textResult(switchOff(db, storedBid(db, args.id(QStringLiteral("idgood"))), true, &done));
}

Parts opGoodsDoffN(QSqlDatabase &db, const CallArgs &args)
{
    bool done = false;
    return textResult(switchOff(db, storedBid(db, args.id(QStringLiteral("idgood"))), false, &done));
}

Parts opGoodsDoffAll(QSqlDatabase &db, const CallArgs &args)
{
    const qint64 sessionId = args.id(QStringLiteral("idsession"));
    const qint64 trader = args.id(QStringLiteral("idtrader"));
    const qint64 priznak = args.integer(QStringLiteral("priznak"));
    if (priznak != 0 && priznak != 1)
        fail(QStringLiteral(
            "Параметр «priznak» операции goodsDoffALL должен быть 0 (снять) или 1 (восстановить)"));
    const bool off = priznak == 0;
    session(db, sessionId);
    const qint64 firm = firmOfTrader(db, trader);
    const QList<StoredBid> bids =
        storedBids(db, QStringLiteral("WHERE b.id_session = ? AND b.id_saler = ? AND b.is_off = ?"),
                   {sessionId, firm, off ? 0 : 1});
    Transaction tx(db);
    int changed = 0;
    for (const StoredBid &b : bids) {
        bool done = false;
        switchOff(db, b, off, &done);
        changed += done ? 1 : 0;
    }
    tx.commit();
    return textResult((off ? QStringLiteral("Снято заявок: %1, не снято: %2")
                           : QStringLiteral("Восстановлено заявок: %1, не восстановлено: %2"))
                          .arg(changed)
                          .arg(bids.size() - changed));
}

Parts opTransferGood(QSqlDatabase &db, const CallArgs &args)
{
    const StoredBid b = storedBid(db, args.id(QStringLiteral("id_good")));
    const SessionInfo target = session(db, args.id(QStringLiteral("id_session")));
    if (const QString r = copyRefusal(db, b, target); !r.isEmpty())
        return textResult(r);
    // A bid whose own session still takes bids of its direction is moved, otherwise copied.
    if (stageAccepts(session(db, b.session).stage, b.direction)) {
        run(db, QStringLiteral("UPDATE bids SET id_session = ?, copied_from = ? WHERE id_good = ?"),
            {target.id, b.id, b.id});
        return textResult(QStringLiteral("Заявка № %1 перенесена на сессию № %2").arg(b.id).arg(target.id));
    }
    const qint64 copy = copyBid(db, b, target.id, b.trader);
    return textResult(
        QStringLiteral("Заявка № %1 скопирована на сессию № %2 под № %3").arg(b.id).arg(target.id).arg(copy));
}

Parts opTransferGoodAll(QSqlDatabase &db, const CallArgs &args)
{
    return textResult(copyAll(db, args));
}

Parts opInserIsOff(QSqlDatabase &db, const CallArgs &args)
{
    const StoredBid b = storedBid(db, args.id(QStringLiteral("idgood")));
    const SessionInfo target = session(db, args.id(QStringLiteral("idsession")));
    const qint64 trader = args.id(QStringLiteral("idtrader"));
    const qint64 source = args.id(QStringLiteral("idsessionOff"));
    if (b.session != source)
        return textResult(QStringLiteral("Заявка № %1 не относится к сессии № %2.").arg(b.id).arg(source));
    if (firmOfTrader(db, trader) != b.firm)
        return textResult(QStringLiteral("Заявка № %1 подана другой фирмой.").arg(b.id));
    if (const QString r = copyRefusal(db, b, target); !r.isEmpty())
        return textResult(r);
    const qint64 copy = copyBid(db, b, target.id, trader);
    return textResult(
        QStringLiteral("Заявка № %1 скопирована на сессию № %2 под № %3").arg(b.id).arg(target.id).arg(copy));
}

Parts opInserIsOffAll(QSqlDatabase &db, const CallArgs &args)
{
    return textResult(copyAll(db, args));
}

Parts opAddSpecif(QSqlDatabase &db, const CallArgs &args)
{
    const QString content = args.text(QStringLiteral("specif"));
    const qint64 id = args.id(QStringLiteral("id_good"));
    const QString fileName = args.text(QStringLiteral("fileName"));
    // The client does not show this operation's answer, so every refusal is a fault.
    if (hostileFileName(fileName))
        fail(QStringLiteral("Недопустимое имя файла спецификации: «%1»")
                 .arg(fileName.left(kMaxFileNameLength)));
    const QByteArray bytes = decodeSpecification(content);
    QSqlQuery q = run(db, QStringLiteral("SELECT is_off, pr FROM bids WHERE id_good = ?"), {id});
    if (!q.next())
        fail(QStringLiteral("Заявка № %1 не найдена").arg(id));
    if (q.value(0).toInt() != 0)
        fail(QStringLiteral("Заявка № %1 снята, спецификация не добавлена").arg(id));
    const int pr = q.value(1).toInt();
    Transaction tx(db);
    run(db,
        QStringLiteral("INSERT OR REPLACE INTO specifications (id_good, specif, filename) VALUES (?, ?, ?)"),
        {id, bytes, fileName});
    if (pr == status::NoSpecification || pr == -501)
        run(db, QStringLiteral("UPDATE bids SET pr = ?, pr_dopusk = ? WHERE id_good = ?"),
            {status::Accepted, status::wording(status::Accepted), id});
    tx.commit();
    return textResult(QStringLiteral("Спецификация «%1» добавлена к заявке № %2").arg(fileName).arg(id));
}

Parts opDeleteSpecif(QSqlDatabase &db, const CallArgs &args)
{
    const StoredBid b = storedBid(db, args.id(QStringLiteral("id_good")));
    if (!b.hasSpecification)
        return textResult(QStringLiteral("У заявки № %1 нет спецификации.").arg(b.id));
    Transaction tx(db);
    run(db, QStringLiteral("DELETE FROM specifications WHERE id_good = ?"), {b.id});
    if (sizeNeedsSpecification(b.codeSize) && b.pr == status::Accepted)
        run(db, QStringLiteral("UPDATE bids SET pr = ?, pr_dopusk = ? WHERE id_good = ?"),
            {status::NoSpecification, status::wording(status::NoSpecification), b.id});
    tx.commit();
    return textResult(QStringLiteral("Спецификация к заявке № %1 удалена").arg(b.id));
}

Parts opDeposit(QSqlDatabase &db, const CallArgs &args)
{
    const qint64 sessionId = args.integer(QStringLiteral("id_session"));
    const qint64 firm = args.integer(QStringLiteral("id_firm"));
    args.integer(QStringLiteral("id_trader"));
    const qint64 docFirm = args.integer(QStringLiteral("DocFirm"));

    const double percent = parseNumber(setting(db, QStringLiteral("deposit_percent"))).value_or(0);
    const QString minText = setting(db, QStringLiteral("deposit_min")).trimmed();
    const QString maxText = setting(db, QStringLiteral("deposit_max")).trimmed();
    const std::optional<double> minSum = parseNumber(minText);
    const std::optional<double> maxSum = parseNumber(maxText);

    QList<QStringList> columns(10);
    if (docFirm >= 1 && docFirm <= 3) {
        QSqlQuery q =
            run(db,
                QStringLiteral("SELECT b.id_firm_client, f.name_short, b.code_val, c.name_eng, "
                               "SUM(b.lot_value * b.start_price * (1 + COALESCE(b.nds, 0) / 100.0)), "
                               "COALESCE(a.free_sum, 0), COALESCE(a.locked_sum, 0) "
                               "FROM bids b "
                               "JOIN firms f ON f.id_firm = b.id_firm_client "
                               "JOIN currencies c ON c.code_val = b.code_val "
                               "LEFT JOIN deposit_accounts a ON a.id_firm = b.id_saler "
                               "AND a.id_client = b.id_firm_client AND a.code_val = b.code_val "
                               "WHERE b.id_session = ? AND b.id_saler = ? AND b.is_off = 0 "
                               "AND (? <> 1 OR b.id_firm_client = b.id_saler) "
                               "GROUP BY b.id_firm_client, b.code_val ORDER BY f.name_short, b.code_val"),
                {sessionId, firm, docFirm});
        while (q.next()) {
            double deposit = q.value(4).toDouble() * percent / 100.0;
            if (minSum)
                deposit = std::max(deposit, *minSum);
            if (maxSum)
                deposit = std::min(deposit, *maxSum);
            columns[1] << (minSum ? numberText(*minSum) : QString());
            columns[2] << (maxSum ? numberText(*maxSum) : QString());
            columns[3] << q.value(2).toString();
            columns[4] << q.value(3).toString();
            columns[5] << q.value(1).toString();
            columns[6] << q.value(0).toString();
            columns[7] << numberText(q.value(5).toDouble());
            columns[8] << numberText(q.value(6).toDouble());
            columns[9] << numberText(deposit);
        }
    }
    const qsizetype rows = columns[1].size();
    columns[0] << QString::number(rows);
    // Every column has at least one element, so that [1][0] and [2][0] can be read.
    for (QStringList &column : columns) {
        while (column.size() < std::max<qsizetype>(rows, 1))
            column << QString();
    }
    QList<soap::Value> items;
    const soap::QName rowType{kTypesNs, QStringLiteral("ArrayofWString")};
    for (const QStringList &column : columns)
        items << soap::Value::stringArray(rowType, column);
    const soap::Value table =
        soap::Value::array({kTypesNs, QStringLiteral("ArrayofDeposit")}, rowType, items);
    return {{QStringLiteral("return"), soap::Value::integer(rows)}, {QStringLiteral("Deposit"), table}};
}

} // namespace sandbox::trading
