/*
 * Translates a session's stage number into what the trader may do and what is said about it.
 * stageView groups the stages, and stageMessage builds on that grouping, so a stage moved to
 * another group there changes its message too. SessionStage fetches the number itself from the
 * data module's session list.
 */
#include "sessionstage.h"

#include "tradingservice/dmoduleinit.h"

namespace workspace {

std::optional<StageMessage> stageMessage(int stage)
{
    switch (stageView(stage)) {
    case StageView::BothDirections:
        return StageMessage{QStringLiteral(" Вы можете подавать заявку"), false};
    case StageView::PurchaseOnly:
        return StageMessage{QStringLiteral(" Вы можете подавать заявку только на покупку"), false};
    case StageView::SaleOnly:
        return StageMessage{QStringLiteral(" Вы можете подавать заявку только на продажу"), false};
    case StageView::ViewOnly:
    case StageView::Unchanged:
        break;
    }
    // Stage 7 says "view only" though the window is left as it was; 21 and 22 hide the
    // tabs without a message of their own.
    if (stage == 4 || stage == 7 || (stage >= 10 && stage <= 20))
        return StageMessage{
            QStringLiteral(" Вы не можете подавать заявку. Разрешен только просмотр своих заявок "), true};
    return std::nullopt;
}

QString expiredDocumentsMessage()
{
    return QStringLiteral("Вы не можете подавать заявку,  у вас истек срок действия документов");
}

StageView stageView(int stage)
{
    switch (stage) {
    case 1:
        return StageView::BothDirections;
    case 2:
    case 6:
    case 9:
        return StageView::PurchaseOnly;
    case 3:
    case 5:
    case 8:
        return StageView::SaleOnly;
    case 4:
        return StageView::ViewOnly;
    default:
        return stage >= 10 && stage <= 22 ? StageView::ViewOnly : StageView::Unchanged;
    }
}

int SessionStage(tradingservice::TDModuleInitF &dm, int IdSession)
{
    tradingservice::ClientDataSet *sessions = dm.ClientDataSetSesTobe2;
    sessions->refresh();
    // The guard stands before the filter is applied, so its destructor also runs when a later call
    // throws. A filter left behind would keep the data module's list narrowed to one session.
    struct Unfilter {
        tradingservice::ClientDataSet *ds;
        ~Unfilter() { ds->setFiltered(false); }
    } unfilter{sessions};
    sessions->applyFilter(QStringLiteral("id_session=") + QString::number(IdSession));
    if (sessions->isEmpty())
        return 0;
    sessions->first();
    // The value is read before the guard's destructor lifts the filter, so it still comes from the
    // matching row.
    return int(sessions->asInt(QStringLiteral("ID_SESSION_STAGE")));
}

} // namespace workspace
