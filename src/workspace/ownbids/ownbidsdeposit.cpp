/*
 * Opens the tab's modal deposit window for the session in the picker, with the firm and trader of
 * the session context, or asks for a session first.
 */
#include "ownbidstab.h"

#include "workspace/common/lookupcombo.h"
#include "workspace/common/messages.h"
#include "workspace/deposit/form5.h"

#include "tradingservice/clientdataset.h"

namespace workspace {

void OwnBidsTab::cxBtnDepositClick()
{
    if (!cxLCBSesTobe->hasText()) {
        showMessage(this, QStringLiteral("Не выбрана дата торгов!"));
        return;
    }
    Form5->setRequest(
        {cxLCBSesTobe->value().toInt(), m_session.firmId, m_session.traderId, m_session.docFirm});
    Form5->exec();
}

} // namespace workspace
