// Helpers of the window tests: choosing a session in the choice window, driving modal
// windows from inside their own event loop, answering message boxes.
#pragma once

#include "screenshot.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/mainwindow/createoffert.h"
#include "workspace/sessionchoice/infof.h"

#include <QAbstractButton>
#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QTableView>
#include <QTimer>

#include <functional>
#include <memory>

// Focuses the session of that number in the choice window's grid, as a click would.
inline bool focusSession(workspace::TInfoF &choice, int idSession)
{
    QTableView *grid = choice.grid();
    const QAbstractItemModel *model = grid->model();
    for (int column = 0; column < model->columnCount(); ++column) {
        if (model->headerData(column, Qt::Horizontal).toString() != QStringLiteral("Номер сессии"))
            continue;
        for (int row = 0; row < model->rowCount(); ++row) {
            if (model->index(row, column).data().toString() == QString::number(idSession)) {
                grid->setCurrentIndex(model->index(row, column));
                return true;
            }
        }
    }
    return false;
}

// A data module and a main window signed in as one firm and trader. load() does what the
// start-up chain does around the modal choice: the choice window created once, a session
// focused in it, the session loaded.
struct SignedInWorkspace {
    SignedInWorkspace(const QUrl &base, int firm, int trader)
    {
        dm.setBasePath(base);
        window = std::make_unique<workspace::TCreateOffertF>(dm);
        window->setIdentity(firm, trader);
    }
    bool load(int session)
    {
        if (!window->InfoF)
            window->InfoF = new workspace::TInfoF(dm, *window, window->firmId(), window->traderId());
        if (!focusSession(*window->InfoF, session))
            return false;
        window->LoadingData();
        return true;
    }

    tradingservice::TDModuleInitF dm;
    std::unique_ptr<workspace::TCreateOffertF> window;
};

// Runs `drive` on the session-choice window as soon as it is shown modally; the check runs
// inside the window's own event loop, so exec() never waits for a person.
class WhenChoiceShown {
public:
    explicit WhenChoiceShown(std::function<void(workspace::TInfoF &)> drive) : m_drive(std::move(drive))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *choice = qobject_cast<workspace::TInfoF *>(QApplication::activeModalWidget());
            if (!choice || !choice->isVisible())
                return;
            m_timer.stop();
            m_done = true;
            m_drive(*choice);
        });
        m_timer.start();
    }
    bool done() const { return m_done; }

private:
    std::function<void(workspace::TInfoF &)> m_drive;
    QTimer m_timer;
    bool m_done = false;
};

// Answers every message box shown while it lives with `answer`, keeping the texts.
class MessageBoxCatcher {
public:
    explicit MessageBoxCatcher(QMessageBox::StandardButton answer = QMessageBox::Ok) : m_answer(answer)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(widget);
                if (!box || !box->isVisible() || m_seen.contains(box))
                    continue;
                m_seen << box;
                texts << box->text();
                captions << box->windowTitle();
                icons << box->icon();
                QAbstractButton *button = box->button(m_answer);
                if (!button)
                    button = box->buttons().value(0);
                if (button)
                    button->click();
            }
        });
        m_timer.start();
    }

    QStringList texts;
    QStringList captions;
    QList<QMessageBox::Icon> icons;

private:
    QMessageBox::StandardButton m_answer;
    QTimer m_timer;
    QList<QPointer<QMessageBox>> m_seen;
};
