// "Мои заявки": the viewed session's bids copied into the current session, and ticking all.
#include "ownbidstab.h"

#include "workspace/common/lookupcombo.h"
#include "workspace/common/messages.h"

#include "bids/sessioncopy.h"
#include "bids/sessionstage.h"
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
    guarded(this, [&] {
        const int stage = SessionStage(m_dm, m_session.session.value_or(0));
        if (stage == 4) {
            showMessage(this, kCopyStageClosed);
            return;
        }
        tradingservice::ClientDataSet *bids = m_dm.ClientDataSetOLDZAJAV;
        QList<TickedBid> ticked;
        for (int row = 0; row < bids->recordCount(); ++row)
            if (bids->asInt(row, QStringLiteral("is_active")) == 0)
                ticked.append({bids->asString(row, QStringLiteral("id_good")),
                               bids->asString(row, QStringLiteral("id_naprav"))});
        cxGridDBTableView4->beginUpdate();
        const auto repaint = qScopeGuard([this] { cxGridDBTableView4->endUpdate(); });
        const CopyOutcome outcome = copyTicked(
            stage, ticked,
            [&](const QString &idGood) { return m_dm.HTTPRIO1.transfer_good(idGood, session); }, QString());
        showMessage(this, outcome.message());
    });
}

void OwnBidsTab::cxBtCopyGoodsClick()
{
    const QString session = shownNumber(m_session.session);
    if (!askYesNo(this,
                  QStringLiteral("Вы действительно хотите скопировать все заявки на сессию № ") + session +
                      QStringLiteral("    ") + m_session.sessionDate,
                  QStringLiteral("Скопировать заявки")))
        return;
    BusyCursor busy;
    try {
        if (SessionStage(m_dm, m_session.session.value_or(0)) == 4) {
            busy.release();
            showMessage(this, kCopyStageClosed);
            return;
        }
        const QString reply = m_dm.HTTPRIO1.transfer_goodAll(
            session, QString::number(IdSessionCur), QString::number(m_session.traderId),
            m_session.sessionDate,
            cxLCBSubGroupTobe->hasText() ? cxLCBSubGroupTobe->valueText() : QStringLiteral("0"),
            cxLCBGoodTobe->hasText() ? cxLCBGoodTobe->valueText() : QStringLiteral("0"));
        busy.release();
        showMessage(this, reply);
    } catch (const std::exception &e) {
        busy.release();
        if (mentionsTimeout(errorText(e)))
            showMessage(this, QStringLiteral("Процедура копирования займет еще некоторое время."));
    }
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
