#pragma once

// Complete new-bid forms that pass every filing check, for the record and check tests.

#include "workspace/bidform.h"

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

// A purchase bid of a signed-in firm that trades for itself: the client firm, contract and
// branch lookups hidden, financing and classifier locked, a delivery condition that
// requires a place from the list.
inline NewBidForm purchaseForm()
{
    NewBidForm f;
    f.subGroup = lookup("12", "Трубы стальные");
    f.good = lookup("345", "Труба бесшовная");
    f.size = lookup("678", "57х3,5");
    f.marka = lookup("91", "Ст20");
    f.standart = lookup("5114", "Без указания стандарта");
    f.tnved = lookup("7304", "7304 19 300 0");
    f.okrb = disabled();
    f.country = lookup("000", "Любая");
    f.firmMade = lookup("44", "-");
    f.location = hidden();
    f.edIzm = lookup("168", "т");
    f.codeVal = lookup("933", "BYN");
    f.naprav = lookup("1", "покупка");
    f.uslPost = lookup("85", "Франко-склад покупателя");
    f.place = lookup("17", "Минск");
    f.placeTag = 1;
    f.placeText = {QString(), false};
    f.clientAgreem = hidden();
    f.client = hidden();
    f.branch = hidden();
    f.finance = disabled();

    f.lotValue = edit(QStringLiteral("1\u00A0250,5"));
    f.cefEdIzm = {QString(), false};
    f.ndsRate = edit("20");
    f.total = edit(QStringLiteral("1\u00A0852\u00A0580,74"));
    f.price = edit(QStringLiteral("1\u00A0234,56"));
    f.wareHouse = {QString(), false};
    f.addInformation = edit("Допуск по длине ±5%");
    f.uslPostResult = edit("Франко-склад покупателя Минск");
    f.deliveryPeriod = edit("В течение 10 календарных дней");
    f.uslOpl = edit("Предоплата 100% в течение 5 дней");
    f.withNds = true;
    f.organization = "НЕТ";

    f.firmId = 501;
    f.traderId = 77;
    f.PrepayPercentNew = 100;
    f.PrepayDaysNew = 5;
    f.RemainDaysNew = 0;
    f.DeliveryDaysNew = 10;
    f.DeliveryDayFromNew = 1;
    f.lblSessionType = "0";
    f.Label116 = "1";
    f.sessionId = "4321";
    f.sessionMetallGroup = 1;
    f.ownBidsDateReg = "17.12.2026";
    f.sizeIdGenSize1 = "9001";
    f.baseEdIzm = "168";
    f.financePrFinance = 0;
    f.okrbRowCount = 0;
    return f;
}

// A sale bid of the same firm in a warehouse session (type 5) with a free place.
inline NewBidForm saleForm()
{
    NewBidForm f = purchaseForm();
    f.naprav = lookup("2", "продажа");
    f.country = lookup("112", "Беларусь");
    f.standart = lookup("208", "ГОСТ 8732-78");
    f.firmMade = lookup("45", "ОАО «БМЗ»");
    f.location = lookup("3", "Склад биржи");
    f.uslPost = lookup("12", "Самовывоз");
    f.place = {QString(), QString(), false, true};
    f.placeText = edit("г. Жлобин");
    f.placeTag = 0;
    f.placeCaption = "Пункт отгрузки";
    f.uslPostResult = edit("Самовывоз г. Жлобин");
    f.lblSessionType = "5";
    f.wareHouse = edit("12");
    f.withNds = false;
    f.total = edit(QStringLiteral("1\u00A0543\u00A0817,28"));
    return f;
}

} // namespace fixtures
