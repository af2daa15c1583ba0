// Answers the modal windows of the start-up chain as a user would: no to the offer of an
// update, sign-in by name and password, by the key container listed first (its password typed
// when asked) or Cancel, the notices closed, a session focused and confirmed (or Exit). Keeps
// the order in which the dialogs were shown.
#pragma once

#include "sessiondriver.h"

#include "locator/pathloaderconnection.h"
#include "signin/fmclientlogin.h"
#include "signin/signerforms.h"
#include "workspace/sessionchoice/infof.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>

#include <optional>

// What the user does in the chain's windows.
struct StartupAnswers {
    // Empty: the sign-in dialog is cancelled.
    QString user = QStringLiteral("demo");
    QString password = QStringLiteral("demo123");
    // The session focused in the choice window before OK; none keeps the window's own focus.
    std::optional<int> session;
    // False: the choice window is left with "Выход".
    bool confirmChoice = true;
    // Set: sign in by electronic signature with the certificate the dialog offers first, this
    // being the key container's password.
    std::optional<QString> keyPassword;
};

class StartupDriver : public QObject {
public:
    explicit StartupDriver(StartupAnswers answers) : m_answers(std::move(answers))
    {
        qApp->installEventFilter(this);
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { step(); });
        m_timer.start();
    }
    ~StartupDriver() override { qApp->removeEventFilter(this); }

    // Every dialog shown, in order: "objectName|title", message boxes as "box|text", a
    // locator refusal as "locator error|message"; also the waiting windows that close by
    // themselves.
    QStringList seen;
    // The session of the answers was found in the choice window.
    bool sessionFocused = false;

    QStringList names() const
    {
        QStringList result;
        for (const QString &entry : seen)
            result << entry.section(u'|', 0, 0);
        result.removeDuplicates();
        return result;
    }
    QString titleOf(const QString &name) const
    {
        for (const QString &entry : seen)
            if (entry.section(u'|', 0, 0) == name)
                return entry.section(u'|', 1);
        return {};
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *dialog = qobject_cast<QDialog *>(watched);
        if (event->type() == QEvent::Show && dialog && !m_shown.contains(dialog)) {
            m_shown << dialog;
            if (auto *box = qobject_cast<QMessageBox *>(dialog))
                seen << QStringLiteral("box|") + box->text();
            else
                seen << dialog->objectName() + u'|' + dialog->windowTitle();
        }
        return false;
    }

private:
    void step()
    {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible() || m_acted.contains(modal))
            return;
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            m_acted << box;
            QAbstractButton *answer = box->button(QMessageBox::No);
            (answer ? answer : box->buttons().constFirst())->click();
        } else if (auto *connection = qobject_cast<locator::TfmPathLoaderConnection *>(modal)) {
            // A refusal leaves the window open with the error; the user closes it.
            if (connection->ShowMode() == locator::TfmPathLoaderConnection::ModeError) {
                m_acted << connection;
                seen << QStringLiteral("locator error|") + connection->ErrorMessage();
                connection->reject();
            }
        } else if (auto *login = qobject_cast<signin::TfmClientLogin *>(modal)) {
            if (login->LoginMode() != signin::lmEDS)
                return; // still settling into its first mode
            if (m_answers.keyPassword) {
                auto *button = login->findChild<QPushButton *>(QStringLiteral("ButtonLogin"));
                if (!button->isEnabled())
                    return; // the certificate list is still being filled
                m_acted << login;
                // The click opens the password window modally: clicked from the event loop, so
                // that this timer (which does not fire while its own call runs) can answer it.
                QTimer::singleShot(0, button, &QPushButton::click);
                return;
            }
            m_acted << login;
            if (m_answers.user.isEmpty()) {
                login->findChild<QPushButton *>(QStringLiteral("ButtonCancel"))->click();
                return;
            }
            login->findChild<QRadioButton *>(QStringLiteral("RadioButtonLoginByPassword"))->click();
            // Typed whole: the names and passwords may hold letters that key clicks cannot.
            login->findChild<QLineEdit *>(QStringLiteral("EditLoginByPasswordUserName"))
                ->setText(m_answers.user);
            login->findChild<QLineEdit *>(QStringLiteral("EditLoginByPasswordUserPassword"))
                ->setText(m_answers.password);
            login->findChild<QPushButton *>(QStringLiteral("ButtonLogin"))->click();
        } else if (auto *password = qobject_cast<signin::TEnterPasswordForm *>(modal)) {
            m_acted << password;
            password->edtPassword->setText(m_answers.keyPassword.value_or(QString()));
            password->btnOk->click();
        } else if (modal->objectName() == QLatin1String("fmMessageBoard")) {
            m_acted << modal;
            modal->findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
        } else if (auto *choice = qobject_cast<workspace::TInfoF *>(modal)) {
            m_acted << choice;
            if (!m_answers.confirmChoice) {
                choice->exitButton()->click();
                return;
            }
            if (m_answers.session)
                sessionFocused = focusSession(*choice, *m_answers.session);
            choice->okButton()->click();
        }
        // Waiting windows close by themselves.
    }

    StartupAnswers m_answers;
    QTimer m_timer;
    QList<QPointer<QWidget>> m_shown;
    QList<QPointer<QWidget>> m_acted;
};
