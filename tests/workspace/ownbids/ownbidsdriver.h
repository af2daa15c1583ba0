// Helpers of the "Мои заявки" window tests: showing a session's lists, ticking a bid as the
// trader does, and reading or changing the sandbox's database (its journal of calls, a
// setting, a session's stage).
#pragma once

#include "sandboxdatabase.h"
#include "sessiondriver.h"

#include "grid/bidgrid.h"
#include "tradingservice/clientdataset.h"
#include "workspace/common/lookupcombo.h"
#include "workspace/ownbids/ownbidstab.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

struct OwnBidsWorkspace : SignedInWorkspace {
    using SignedInWorkspace::SignedInWorkspace;
    workspace::OwnBidsTab *tab() const { return window->OwnBids; }
    // "Показать (обновить) мои заявки" for a session on the given inner page; false when the
    // session picker does not offer the session (its list holds the current session's kind).
    [[nodiscard]] bool show(int session, int page)
    {
        workspace::OwnBidsTab *t = tab();
        t->cxPageControl2->setCurrentIndex(page);
        t->cxLCBSesTobe->setValue(session);
        QTest::keyClick(t->cxLCBSesTobe, Qt::Key_Return);
        if (!t->cxLCBSesTobe->hasText())
            return false;
        QTest::mouseClick(t->cxBtnSelectGoodTobe, Qt::LeftButton);
        return true;
    }
};

inline int rowOfBid(const tradingservice::ClientDataSet *list, int idGood)
{
    for (int row = 0; row < list->recordCount(); ++row)
        if (list->asInt(row, QStringLiteral("ID_GOOD")) == idGood)
            return row;
    return -1;
}

// Ticks a bid in its grid's tick box, as a click does; false when the grid refuses it.
inline bool tickBid(grid::BidGrid *grid, int idGood)
{
    const int row = rowOfBid(grid->dataSet(), idGood);
    if (row < 0)
        return false;
    grid::GridModel *model = grid->model();
    const QModelIndex box = model->indexOfRow(row, model->columnOf(QStringLiteral("is_active")));
    return model->setData(box, Qt::Checked, Qt::CheckStateRole);
}

// Focuses a bid in its grid, as a click on its goods name does.
inline bool focusBid(grid::BidGrid *grid, int idGood)
{
    const int row = rowOfBid(grid->dataSet(), idGood);
    if (row < 0)
        return false;
    grid->view()->setCurrentIndex(
        grid->model()->indexOfRow(row, grid->model()->columnOf(QStringLiteral("NAME_GOOD"))));
    return grid->dataSet()->currentRow() == row;
}

// The calls after `after` that withdrawal and the lists make, one line each: "Limit",
// "Reglament <element 22>", "goodsDoff <idgood>", "goodsDoffN <idgood>", and the fetches of
// the two lists ("fetch DataSetProviderOLDZAIAV <owner data>"). Other calls are left out.
inline QStringList withdrawalCalls(const QString &databasePath, qint64 after)
{
    QStringList calls;
    withSandboxDatabase(databasePath, true, [&](QSqlDatabase &db) {
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT operation, parameters FROM calls WHERE id > ? ORDER BY id"));
        q.addBindValue(after);
        if (!q.exec())
            return false;
        while (q.next()) {
            const QString operation = q.value(0).toString();
            const QJsonObject p = QJsonDocument::fromJson(q.value(1).toString().toUtf8()).object();
            if (operation == u"Limit")
                calls << operation;
            else if (operation == u"Reglament")
                calls << operation + u' ' + p.value(u"send").toArray().at(22).toString();
            else if (operation == u"goodsDoff" || operation == u"goodsDoffN")
                calls << operation + u' ' + p.value(u"idgood").toString();
            else if (operation == u"SAS_GetRecords") {
                const QString provider = p.value(u"ProviderName").toString();
                if (provider == u"DataSetProviderOLDZAIAV" || provider == u"DataSetProviderMiZajav_Doff")
                    calls << QStringLiteral("fetch ") + provider + u' ' + p.value(u"OwnerData").toString();
            }
        }
        return true;
    });
    return calls;
}
