#pragma once

// Complete new-bid forms that pass every filing check, for the record and check tests.

#include "bids/bidform.h"

namespace fixtures {

using workspace::EditState;
using workspace::LookupState;
using workspace::NewBidForm;

inline LookupState lookup(const QString &value, const QString &text)
{
    return {value, text, true, true};
}

inline LookupState hidden()
{
    return {QString(), QString(), false, true};
}

inline LookupState disabled()
{
    return {QString(), QString(), true, false};
}

inline EditState edit(const QString &text)
{
    return {text, true};
}

// A purchase bid of a broker for its client firm under a contract, through a branch, paid
// from a financing source with a classifier code, in a unit other than the subgroup's base
// unit, with 30 % prepayment; a delivery condition that requires a place from the list.
// Every element of its bid record has a value of its own (only the fixed "1" of element 2
// and "0" of element 22 recur, in the direction and the producer mark), so that a mix-up of
// two elements shows.
inline NewBidForm purchaseForm()
{
    NewBidForm f;
    f.subGroup = lookup("12", "Трубы стальные");
    f.good = lookup("345", "Труба бесшовная");
    f.size = lookup("678", "57х3,5");
    f.marka = lookup("91", "Ст20");
    f.standart = lookup("5114", "Без указания стандарта");
    f.tnved = lookup("7304", "7304 19 300 0");
    f.okrb = lookup("2410", "24.20.13.330");
    f.country = lookup("000", "Любая");
    f.firmMade = lookup("44", "-");
    f.location = hidden();
    f.edIzm = lookup("796", "шт");
    f.codeVal = lookup("933", "BYN");
    f.naprav = lookup("1", "покупка");
    f.uslPost = lookup("85", "Франко-склад покупателя");
    f.place = lookup("17", "Минск");
    f.placeTag = 1;
    f.placeText = {QString(), false};
    f.clientAgreem = lookup("31", "Договор 31/2026");
    f.client = lookup("9050", "ООО «Клиент»");
    f.branch = lookup("66", "Филиал №1");
    f.finance = lookup("4", "Собственные средства");

    f.lotValue = edit(QStringLiteral("1\u00A0250,5"));
    f.cefEdIzm = edit("0,025");
    f.ndsRate = edit("20");
    f.total = edit(QStringLiteral("1\u00A0852\u00A0580,74"));
    f.price = edit(QStringLiteral("1\u00A0234,56"));
    f.wareHouse = {QString(), false};
    f.addInformation = edit("Допуск по длине ±5%");
    f.uslPostResult = edit("Франко-склад покупателя Минск");
    f.deliveryPeriod = edit("В течение 10 календарных дней с момента поступления предоплаты");
    f.uslOpl =
        edit("Предоплата 30% в течение 5 банковских дней с момента регистрации договора на бирже и 70% "
             "в течение 60 банковских дней по факту поставки");
    f.withNds = true;
    f.organization = "НЕТ";

    f.firmId = 501;
    f.traderId = 77;
    f.PrepayPercentNew = 30;
    f.PrepayDaysNew = 5;
    f.RemainDaysNew = 60;
    f.DeliveryDaysNew = 10;
    f.DeliveryDayFromNew = 2;
    f.lblSessionType = "0";
    f.Label116 = "3"; // the record copies the label whatever it holds
    f.sessionId = "4321";
    f.sessionMetallGroup = 1;
    f.ownBidsDateReg = "17.12.2026";
    f.sizeIdGenSize1 = "9001";
    f.baseEdIzm = "168";
    f.financePrFinance = 0;
    f.okrbRowCount = 3;
    return f;
}

// A sale bid of the same firm in a warehouse session (type 5) with a free place; no
// financing and no classifier, as for every sale.
inline NewBidForm saleForm()
{
    NewBidForm f = purchaseForm();
    f.naprav = lookup("2", "продажа");
    f.country = lookup("112", "Беларусь");
    f.standart = lookup("208", "ГОСТ 8732-78");
    f.firmMade = lookup("45", "ОАО «БМЗ»");
    f.okrb = disabled();
    f.okrbRowCount = 0;
    f.finance = disabled();
    f.location = lookup("3", "Склад биржи");
    f.uslPost = lookup("12", "Самовывоз");
    f.place = {QString(), QString(), false, true};
    f.placeText = edit("г. Жлобин");
    f.placeTag = 0;
    f.placeCaption = "Пункт отгрузки";
    f.uslPostResult = edit("Самовывоз г. Жлобин");
    f.lblSessionType = "5";
    f.wareHouse = edit("42");
    f.withNds = false;
    f.total = edit(QStringLiteral("1\u00A0543\u00A0817,28"));
    return f;
}

} // namespace fixtures
