// "Мои заявки": the viewed session's bids copied into the current session, and ticking all.
#include "ownbidstab.h"

#include "workspace/common/lookupcombo.h"
#include "workspace/common/messages.h"
#include "workspace/common/sessioncopyui.h"

#include "grid/bidgrid.h"
#include "tradingservice/dmoduleinit.h"

#include <QPushButton>
#include <QScopeGuard>

namespace workspace {

namespace {

constexpr int kAboveLimit = -100;
constexpr int kFreeTextSize = 3002;

} // namespace

void OwnBidsTab::connectTransfers()
{
    connect(cxBtCopyGood, &QPushButton::clicked, this, &OwnBidsTab::cxBtCopyGoodClick);
    connect(cxBtCopyGoods, &QPushButton::clicked, this, &OwnBidsTab::cxBtCopyGoodsClick);
    connect(cxBtnSelectAll, &QPushButton::clicked, this, &OwnBidsTab::cxBtnSelectAllClick);
    connect(cxBtnRemoveAll, &QPushButton::clicked, this, &OwnBidsTab::cxBtnRemoveAllClick);
}

void OwnBidsTab::cxBtCopyGoodClick()
{
    const QString session = shownNumber(m_session.session);
    if (!askYesNo(this,
                  QStringLiteral("Вы действительно хотите перенести заявку на сессию № ") + session +
                      QStringLiteral("    ") + m_session.sessionDate + QStringLiteral("?"),
                  QStringLiteral("Перенести заявку")))
        return;
    copyTickedIntoSession(
        this, m_dm, m_session, cxGridDBTableView4, 0,
        [&](const QString &idGood) { return m_dm.HTTPRIO1.transfer_good(idGood, session); }, QString());
}

void OwnBidsTab::cxBtCopyGoodsClick()
{
    const QString session = shownNumber(m_session.session);
    if (!askYesNo(this,
                  QStringLiteral("Вы действительно хотите скопировать все заявки на сессию № ") + session +
                      QStringLiteral("    ") + m_session.sessionDate,
                  QStringLiteral("Скопировать заявки")))
        return;
    copyAllIntoSession(this, m_dm, m_session, [&] {
        return m_dm.HTTPRIO1.transfer_goodAll(
            session, QString::number(IdSessionCur), QString::number(m_session.traderId),
            m_session.sessionDate,
            cxLCBSubGroupTobe->hasText() ? cxLCBSubGroupTobe->valueText() : QStringLiteral("0"),
            cxLCBGoodTobe->hasText() ? cxLCBGoodTobe->valueText() : QStringLiteral("0"));
    });
}

void OwnBidsTab::cxBtnSelectAllClick()
{
    tradingservice::ClientDataSet *bids = m_dm.ClientDataSetOLDZAJAV;
    if (!bids->active())
        return;
    // Bids above the limit and free-text sizes are never ticked; the grid's filter decides the rest.
    cxGridDBTableView4->setTicks(true, [bids](int row) {
        return bids->asInt(row, QStringLiteral("pr")) != kAboveLimit &&
               bids->asInt(row, QStringLiteral("code_size")) != kFreeTextSize;
    });
    bids->last();
}

void OwnBidsTab::cxBtnRemoveAllClick()
{
    tradingservice::ClientDataSet *bids = m_dm.ClientDataSetOLDZAJAV;
    if (!bids->active())
        return;
    cxGridDBTableView4->beginUpdate();
    const auto repaint = qScopeGuard([this] { cxGridDBTableView4->endUpdate(); });
    cxGridDBTableView4->setTicks(
        false, [bids](int row) { return bids->asInt(row, QStringLiteral("pr")) != kAboveLimit; });
    bids->last();
}

} // namespace workspace
