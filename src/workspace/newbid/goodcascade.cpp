#include "goodcascade.h"

#include "bids/bidform.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/common/messages.h"

#include "tradingservice/clientdataset.h"
#include "tradingservice/dmoduleinit.h"

#include <QLabel>
#include <QLineEdit>

namespace workspace {

using tradingservice::ClientDataSet;

GoodCascade::GoodCascade(tradingservice::TDModuleInitF &dm, const Controls &controls,
                         std::function<int()> direction, int &filledFromBid, QWidget *owner, Kind kind)
    : QObject(owner), m_dm(dm), m_c(controls), m_direction(std::move(direction)),
      m_filledFromBid(filledFromBid), m_owner(owner), m_kind(kind)
{
    const auto guard = [this](void (GoodCascade::*handler)()) {
        return [this, handler] { guarded(m_owner, [&] { (this->*handler)(); }); };
    };
    if (m_kind == Kind::EditWindow) {
        connect(m_c.good, &LookupComboBox::valueChanged, this, guard(&GoodCascade::goodChangedInEditWindow));
        connect(m_c.country, &LookupComboBox::leftWithText, this, guard(&GoodCascade::countryLeft));
        connect(m_c.unit, &LookupComboBox::valueChanged, this, &GoodCascade::unitChangedInEditWindow);
        return;
    }
    connect(m_c.subGroup, &LookupComboBox::picked, this, &GoodCascade::subGroupPicked);
    connect(m_c.subGroup, &LookupComboBox::leftWithText, this, guard(&GoodCascade::subGroupLeft));
    connect(m_c.good, &LookupComboBox::picked, this, &GoodCascade::goodPicked);
    connect(m_c.good, &LookupComboBox::leftWithText, this, guard(&GoodCascade::goodLeft));
    connect(m_c.country, &LookupComboBox::leftWithText, this, guard(&GoodCascade::countryLeft));
    connect(m_c.unit, &LookupComboBox::valueChanged, this, &GoodCascade::unitChanged);
    connect(m_c.unit, &LookupComboBox::leftWithText, this, &GoodCascade::unitChanged);
}

int GoodCascade::sessionValue(const char *field) const
{
    return int(m_dm.ClientDataSetSesTobe->asInt(QLatin1String(field)));
}

int GoodCascade::ownBidsSessionValue(const char *field) const
{
    return int(m_dm.ClientDataSetSesTobe1->asInt(QLatin1String(field)));
}

void GoodCascade::reopen(LookupComboBox *lookup)
{
    lookup->dataSet()->refresh();
}

void GoodCascade::chooseSingleRow(LookupComboBox *lookup)
{
    const ClientDataSet *list = lookup->dataSet();
    if (list->active() && list->recordCount() == 1)
        lookup->setValue(lookup->keyAt(0));
}

void GoodCascade::setFilter(ClientDataSet *dataSet, const QString &filter)
{
    if (filter.isEmpty()) {
        dataSet->setFiltered(false);
        dataSet->setFilter(QString());
    } else {
        dataSet->applyFilter(filter);
    }
}

QString GoodCascade::baseEdIzm() const
{
    ClientDataSet *subGroups = m_dm.ClientDataSetSubGroups;
    if (!m_c.subGroup) {
        // The given subgroup's row; the list is shared, so its current row is found anew.
        if (m_subGroupId.isEmpty() || !subGroups->locate(QStringLiteral("ID_SUBGROUP"), m_subGroupId))
            return {};
        return subGroups->asString(QStringLiteral("base_ed_izm")).trimmed();
    }
    // Read from the subgroup's own row only: a kept subgroup the list lacks has none.
    if (!m_c.subGroup->syncDataSetToValue())
        return {};
    return subGroups->asString(QStringLiteral("base_ed_izm")).trimmed();
}

bool GoodCascade::unitIsBase() const
{
    return sameCode(m_c.unit->valueText(), baseEdIzm());
}

void GoodCascade::subGroupPicked()
{
    for (LookupComboBox *field : {m_c.good, m_c.size, m_c.marka, m_c.standart, m_c.codeTnVed})
        field->clearValue();
}

void GoodCascade::subGroupLeft()
{
    m_dm.wsIdSubGroup = m_c.subGroup->valueText();
    reopen(m_c.good);
    m_c.unit->setEnabled(true);
    // A form filled from another bid keeps that bid's unit.
    const QString base = baseEdIzm();
    QString unit = m_c.unit->valueText();
    if (m_filledFromBid != 1) {
        // The unit list may still be closed (it is the good's): the base unit then waits in
        // the lookup and is compared as set.
        m_c.unit->setValue(base);
        unit = base;
    }
    const bool differs = !sameCode(unit, base);
    m_c.coefficientCaption->setVisible(differs);
    m_c.coefficient->setVisible(differs);
    m_filledFromBid = 0;
}

void GoodCascade::goodPicked()
{
    for (LookupComboBox *field : {m_c.size, m_c.marka, m_c.standart, m_c.codeTnVed, m_c.okrb})
        field->clearValue();
}

void GoodCascade::updateOkrbEnabled()
{
    const ClientDataSet *okrb = m_dm.ClientDataSetOKRB;
    const bool codes = okrb->active() && okrb->recordCount() > 0;
    if (m_kind == Kind::EditWindow) {
        m_c.okrb->setEnabled(codes && ownBidsSessionValue("ID_TYPE_MARKET") == 1 &&
                             ownBidsSessionValue("ID_SESSION_TYPE") == 0);
        return;
    }
    m_c.okrb->setEnabled(codes && sessionValue("ID_SESSION_TYPE") == 0 &&
                         sessionValue("ID_TYPE_MARKET") == 1 && m_direction() == 1);
}

void GoodCascade::goodLeft()
{
    m_dm.wsIdgood = m_c.good->valueText();
    for (LookupComboBox *list : {m_c.marka, m_c.standart, m_c.size, m_c.codeTnVed, m_c.unit, m_c.okrb})
        reopen(list);
    updateOkrbEnabled();
    if (m_c.okrb->isEnabled())
        chooseSingleRow(m_c.okrb);
    for (LookupComboBox *list : {m_c.marka, m_c.size, m_c.standart, m_c.codeTnVed})
        chooseSingleRow(list);
    if (m_direction() == 1) {
        m_c.country->setValue(kNoCountry);
        m_c.standart->setValue(kNoStandart);
        m_dm.ID_COUNTRY = m_c.country->valueText();
        reopen(m_c.firmMade);
        chooseSingleRow(m_c.firmMade);
    }
}

void GoodCascade::goodChangedInEditWindow()
{
    if (m_c.good->valueText().isEmpty())
        return;
    m_dm.wsIdgood = m_c.good->valueText();
    for (LookupComboBox *list : {m_c.marka, m_c.standart, m_c.size, m_c.okrb})
        reopen(list);
    updateOkrbEnabled();
    reopen(m_c.codeTnVed);
    reopen(m_c.unit);
}

void GoodCascade::countryLeft()
{
    m_dm.ID_COUNTRY = m_c.country->valueText();
    reopen(m_c.firmMade);
    if (m_kind == Kind::EditWindow)
        return;
    if (m_direction() == 2 && ownBidsSessionValue("ID_METALL_GROUP") != kScrapMetallGroup)
        setFilter(m_dm.ClientDataSetMade, QStringLiteral("NAME_FIRM_MADE<>-"));
    else
        setFilter(m_dm.ClientDataSetMade, QString());
}

void GoodCascade::unitChanged()
{
    if (!m_c.unit->hasText())
        return;
    // Without a subgroup there is no base unit to differ from.
    const bool differs = m_c.subGroup->hasRow() && !unitIsBase();
    m_c.coefficientCaption->setVisible(differs);
    m_c.coefficient->setVisible(differs);
    if (m_c.unit->valueText().trimmed() == QString::number(kThousandthsUnit))
        m_c.coefficient->setText(QStringLiteral("0,001"));
    else
        m_c.coefficient->clear();
}

void GoodCascade::unitChangedInEditWindow()
{
    // The tonne needs no coefficient; any other unit is converted by it.
    const QString unit = m_c.unit->valueText().trimmed();
    const bool shown = unit != QString::number(kTonneUnit);
    m_c.coefficientCaption->setVisible(shown);
    m_c.coefficient->setVisible(shown);
    if (unit == QString::number(kThousandthsUnit))
        m_c.coefficient->setText(QStringLiteral("0,001"));
    else
        m_c.coefficient->clear();
}

} // namespace workspace
