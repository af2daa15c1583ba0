// A bid record (the 50 elements of Zajav's "send" and updateGood's "send1") as the new-bid form
// files it, over the sandbox's demo data: for tests and benchmarks that file many bids.
#pragma once

#include <QString>
#include <QStringList>

// A trader of the demo data who may file, the firm he files for and the firm the bid is for.
struct DemoFiler {
    int trader;
    int firm;
    int client;
};

// The demo trader Иванов (2001) of «Металлоторг-Демо» (1001), trading for his own firm.
inline constexpr DemoFiler kDemoFiler{2001, 1001, 1001};

// Electric-welded tube, 57×3.5, at 3000 BYN a tonne plus 20 % VAT (under the good's reference
// price and, for a few hundred tonnes, the purchase limit), delivery in 30 calendar days from
// registration, payment in 30 banking days after delivery. direction: 1 purchase, 2 sale;
// info goes to element 10 (add_information); idGood 0 files a new bid.
inline QStringList demoBidRecord(const DemoFiler &who, qint64 session, int direction, const QString &quantity,
                                 const QString &info, qint64 idGood = 0)
{
    QStringList r(50);
    r[1] = quantity;
    r[2] = QStringLiteral("1");
    r[3] = QString::number(session);
    r[4] = QString::number(who.client);
    r[5] = QString::number(direction);
    r[6] = QStringLiteral("168");
    r[7] = QStringLiteral("Труба стальная электросварная");
    r[9] = QStringLiteral("3000");
    r[10] = info;
    r[12] = QStringLiteral("57х3,5");
    r[15] = QStringLiteral("20");
    r[17] = QString::number(who.trader);
    r[18] = QString::number(who.firm);
    r[19] = QStringLiteral("30");
    r[20] = QStringLiteral("0");
    r[21] = QStringLiteral("1");
    r[22] = QString::number(idGood);
    r[24] = QStringLiteral("1");
    r[25] = QStringLiteral("В течение 30 календарных дней с момента регистрации договора на бирже");
    r[26] = QStringLiteral("933");
    r[27] = QStringLiteral("г. Минск");
    r[29] = QStringLiteral("0");
    r[30] = QStringLiteral("0");
    r[32] = QStringLiteral("30");
    r[34] = direction == 2 ? QStringLiteral("г. Минск, склад 2") : QString();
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
