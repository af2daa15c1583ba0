// The sign-in dialog and component: the enabling rules, the certificate list, the tab order,
// the password way against the sandbox (success, refusal, HTTP failure) and cancelling a
// sign-in under way so that nothing of it is reported afterwards.

#include "sandboxprocess.h"
#include "screenshot.h"

#include "platform/serviceworker.h"
#include "signin/clientlogin.h"
#include "signin/fmclientlogin.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <functional>
#include <stdexcept>

using namespace signin;

// Lets the enum travel through a QVariant, so that enablingRules_data can use it as a column and
// QFETCH can read it back. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(signin::TLoginMode)

namespace {

const QString kSoftwareID = QStringLiteral("{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}");
// Serves as the window title and is expected again as the title of the message boxes in
// missingProperty and signIn.
const QString kCaption = QStringLiteral("vaskrel: v1.0.0.0");
// Stands as a line in the certificate list when there is nothing to choose. The blank at the end
// is part of the comparison.
const QString kNoCertificates =
    QStringLiteral("Запустите криптосервис или вставьте НКИ в USB-порт компьютера --> Обновить ");
// Background of inputs, and text colour of the ID-card header, while their way of signing in is
// not the chosen one.
const QColor kSilver(192, 192, 192);

// Records every message box as it is shown and answers it with OK.
class MessageBoxWatcher : public QObject {
public:
    struct Shown {
        QString title;
        QString text;
    };
    QList<Shown> shown;

    // A filter on the application object sees the events of the GUI thread's objects, so boxes are
    // caught without knowing who opens them. The watcher must exist before the first box is shown.
    MessageBoxWatcher() { qApp->installEventFilter(this); }
    ~MessageBoxWatcher() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *box = qobject_cast<QMessageBox *>(object);
        if (box && event->type() == QEvent::Show) {
            shown.append({box->windowTitle(), box->text()});
            // The click waits for the next pass of the event loop, since the box is still being
            // shown here. With the box as context, the call is dropped if the box is destroyed
            // first. The box must have an OK button.
            QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
        }
        // The event is only observed: returning true would keep it from the box.
        return false;
    }
};

// Certificates of the given provider types, or a failure.
class FakeEngine : public LoginSignatureEngine {
public:
    // One container is made per entry, in this order, so an index in the dialog's list is also an
    // index here.
    QList<quint32> providers;
    bool fail = false;
    // Counts the reads, failed ones included, because it goes up before the exception.
    // certificateList uses it to tell a cleared choice from a list that was read again.
    int listed = 0;

    QList<LoginContainerPtr> ContainerListWithCert() override
    {
        ++listed;
        if (fail)
            throw std::runtime_error("engine failure");
        QList<LoginContainerPtr> list;
        for (qsizetype i = 0; i < providers.size(); ++i) {
            auto container = std::make_shared<LoginContainer>();
            container->ContainerName = QStringLiteral("Иванов Иван Иванович, ООО «Металл» %1").arg(i + 1);
            container->ProviderType = providers[i];
            list.append(container);
        }
        return list;
    }
    // Only the list is faked. Starting a sign-in goes on to the engine that shownDialog uses by
    // default, with the callbacks handed over by move.
    platform::WorkerHandle StartEDSLogin(QObject *window, TGetDataFromLoginComponentDS get,
                                         TSendDataToLoginComponenent send,
                                         TSendErrorToLoginComponent error) override
    {
        return NoSignatureEngine()->StartEDSLogin(window, std::move(get), std::move(send), std::move(error));
    }
    platform::WorkerHandle StartIDCardLogin(QObject *window, TGetDataFromLoginComponentIDCard get,
                                            TSendDataToLoginComponenent send,
                                            TSendErrorToLoginComponent error) override
    {
        return NoSignatureEngine()->StartIDCardLogin(window, std::move(get), std::move(send),
                                                     std::move(error));
    }
};

// Finds a widget by object name at any depth, hidden or not. A wrong name or type ends the whole
// run through qFatal, so callers use the result without checking for null.
template <typename T> T *child(const QWidget &dialog, const char *name)
{
    T *widget = dialog.findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no %s", name);
    return widget;
}

QRadioButton *radioFor(const QWidget &dialog, TLoginMode mode)
{
    switch (mode) {
    case lmPassword:
        return child<QRadioButton>(dialog, "RadioButtonLoginByPassword");
    case lmIDCard:
        return child<QRadioButton>(dialog, "RadioButtonLoginByIDCard");
    // Also covers lmEDS, the one mode the tests use that has no case of its own.
    default:
        return child<QRadioButton>(dialog, "RadioButtonLoginByEDS");
    }
}

QColor base(const QWidget *widget)
{
    return widget->palette().color(QPalette::Base);
}

// A server that accepts connections and reads requests but never answers.
class SilentServer : public QTcpServer {
public:
    QList<QTcpSocket *> sockets;
    // Bytes of all connections in order of arrival, so a test can wait for a piece of the request
    // to turn up.
    QByteArray received;

    SilentServer()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket *socket = nextPendingConnection()) {
                sockets.append(socket);
                connect(socket, &QTcpSocket::readyRead, this,
                        [this, socket] { received += socket->readAll(); });
            }
        });
    }
    // The client may try again on a fresh connection: none is accepted any more.
    void dropAll()
    {
        // Closing only ends the listening; connections already accepted stay open and are aborted
        // one by one below. Listening ends first so that a retry caused by the abort finds no
        // server.
        close();
        for (QTcpSocket *socket : std::as_const(sockets))
            socket->abort();
    }
};

// Stands between the client and the sandbox: takes every request and passes it on, with
// the sandbox's answer coming back unchanged, only once released.
class HeldRelay : public QTcpServer {
public:
    // Filled as soon as the client sends, before and after the release, so requests can be counted
    // even while they are held back.
    QByteArray received;

    explicit HeldRelay(quint16 sandboxPort) : m_sandboxPort(sandboxPort)
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *client = nextPendingConnection()) {
                // The handlers keep plain pointers to the link, so it is not deleted when a
                // connection ends but stays in m_links until the relay is destroyed.
                auto *link = new Link{client, nullptr, {}};
                m_links.append(link);
                connect(client, &QTcpSocket::readyRead, this, [this, link] {
                    const QByteArray data = link->client->readAll();
                    received += data;
                    // A missing upstream means the link is still held: bytes are collected until
                    // open sends them. Afterwards they go straight through.
                    if (link->upstream)
                        link->upstream->write(data);
                    else
                        link->held += data;
                });
                // A connection that comes in after the release is not held at all.
                if (m_released)
                    open(link);
            }
        });
    }
    ~HeldRelay() override { qDeleteAll(m_links); }

    // The flag is set before the loop and stays set, so later connections open by themselves.
    // Links that already have an upstream are skipped, and a second call does not connect them
    // twice.
    void release()
    {
        m_released = true;
        for (Link *link : std::as_const(m_links))
            if (!link->upstream)
                open(link);
    }

private:
    // One client connection and its counterpart at the sandbox. The upstream is null until open
    // has run, and that is the only mark of a held link.
    struct Link {
        QTcpSocket *client;
        QTcpSocket *upstream;
        QByteArray held;
    };

    void open(Link *link)
    {
        link->upstream = new QTcpSocket(this);
        QTcpSocket *upstream = link->upstream;
        QTcpSocket *client = link->client;
        connect(upstream, &QTcpSocket::readyRead, this,
                [upstream, client] { client->write(upstream->readAll()); });
        // The sandbox ending the connection ends it for the client too. disconnectFromHost first
        // sends what is still waiting to be written, so the end of the answer is not cut off.
        connect(upstream, &QTcpSocket::disconnected, this, [client] { client->disconnectFromHost(); });
        upstream->connectToHost(QHostAddress::LocalHost, m_sandboxPort);
        upstream->write(link->held); // kept until the connection is up, in order
        link->held.clear();
    }

    quint16 m_sandboxPort;
    bool m_released = false;
    QList<Link *> m_links;
};

} // namespace

// The helpers stand under plain private because Qt Test runs private slots as tests. Helpers that
// return nothing may use QVERIFY and QCOMPARE, but a failure there only leaves the helper, and its
// caller goes on.
class TestClientLogin : public QObject {
    Q_OBJECT

private:
    // A dialog shown without a modal loop, after its first activation.
    std::unique_ptr<TfmClientLogin>
    shownDialog(std::shared_ptr<LoginSignatureEngine> engine = NoSignatureEngine())
    {
        auto dialog = std::make_unique<TfmClientLogin>(nullptr, std::move(engine));
        dialog->setWindowTitle(kCaption);
        dialog->FSoftwareID = kSoftwareID;
        dialog->show();
        // On failure QTRY_COMPARE executes a plain return, which does not compile in a function
        // with a result; the lambda gives it a void function to leave. The mode turning to lmEDS
        // is taken as the sign that the first activation is done.
        [&] { QTRY_COMPARE(dialog->LoginMode(), lmEDS); }();
        return dialog;
    }

    // Runs TClientLogin::Execute; act drives the modal dialog once it is shown. A check that
    // fails inside act leaves the dialog open: it is cancelled then, so nothing hangs.
    static bool execute(TClientLogin &login, const std::function<void(TfmClientLogin &)> &act)
    {
        // The timer must be set before Execute, which blocks until the dialog is closed. It fires
        // once the modal loop runs, and by then the dialog is the active modal widget.
        QTimer::singleShot(0, [act] {
            auto *dialog = qobject_cast<TfmClientLogin *>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            QTRY_COMPARE(dialog->LoginMode(), lmEDS);
            act(*dialog);
            // A successful sign-in has already hidden the dialog, and its result must stay. After
            // a refusal it is still open, and rejecting it makes Execute return false.
            if (dialog->isVisible())
                dialog->reject();
        });
        return login.Execute();
    }

    static void signInByPassword(TfmClientLogin &dialog, const QString &user, const QString &password)
    {
        // The way has to be chosen first: the two fields are disabled under the other ways, and
        // changing the way empties them.
        radioFor(dialog, lmPassword)->click();
        QTest::keyClicks(child<QLineEdit>(dialog, "EditLoginByPasswordUserName"), user);
        QTest::keyClicks(child<QLineEdit>(dialog, "EditLoginByPasswordUserPassword"), password);
        auto *login = child<QPushButton>(dialog, "ButtonLogin");
        // If Login is not enabled, the helper returns without clicking, and the caller's next
        // check fails as well.
        QVERIFY(login->isEnabled());
        login->click();
    }

private slots:
    // Runs with the default engine, so this is the dialog as a user without certificates first
    // sees it.
    void firstShow()
    {
        const auto dialog = shownDialog();
        const TfmClientLogin &d = *dialog;
        QCOMPARE(d.windowTitle(), kCaption);
        QCOMPARE(d.size(), QSize(408, 384));
        QCOMPARE(d.font().pixelSize(), 11);

        auto *list = child<QComboBox>(d, "ComboBoxLoginByEDSCertificateID");
        // The single item is the notice itself, not a certificate, and so the list is disabled.
        QCOMPARE(list->count(), 1);
        QCOMPARE(list->currentText(), kNoCertificates);
        QVERIFY(!list->isEnabled());
        // The disabled list cannot take the focus, so it goes to the button that can change the
        // situation.
        QCOMPARE(d.focusWidget(), child<QPushButton>(d, "ButtonRefreshCertificateList"));
        QVERIFY(!child<QPushButton>(d, "ButtonLogin")->isEnabled());
        // isHidden asks whether the widget itself was hidden; isVisible would also be false
        // because of a hidden parent.
        QVERIFY(child<QLineEdit>(d, "EditLoginByEDSCertificatePassword")->isHidden());
        QVERIFY(child<QLabel>(d, "LabelLoginByEDSCertificatePassword")->isHidden());
        QVERIFY(radioFor(d, lmEDS)->isChecked());
        QVERIFY(child<QLabel>(d, "ImageCardReaderDisabled")->isVisible());
        QVERIFY(!child<QLabel>(d, "ImageCardReader")->isVisible());

        // The password way has a panel colour of its own, while the other two share one.
        QCOMPARE(child<QFrame>(d, "PanelLoginByPassword")->palette().color(QPalette::Window),
                 QColor(248, 236, 215));
        QCOMPARE(child<QFrame>(d, "PanelLoginByEDS")->palette().color(QPalette::Window),
                 QColor(192, 220, 192));
        QCOMPARE(child<QFrame>(d, "PanelLoginByIDCard")->palette().color(QPalette::Window),
                 QColor(192, 220, 192));
        for (TLoginMode mode : {lmEDS, lmPassword, lmIDCard})
            QCOMPARE(radioFor(d, mode)->palette().color(QPalette::WindowText), QColor(128, 0, 0));
        QCOMPARE(radioFor(d, lmPassword)->text(),
                 QStringLiteral("Вход по логину и паролю (устаревший метод)"));
        // The indent is made of 25 blanks in the text itself, so they are part of the comparison.
        QCOMPARE(child<QLabel>(d, "LabelLoginByIDCardUL2Desc")->text(),
                 QString(25, u' ') +
                     QStringLiteral("(при поддержке бесконтактного способа обмена информацией)"));
        for (const char *name : {"EditLoginByPasswordUserPassword", "EditLoginByEDSCertificatePassword"})
            QCOMPARE(child<QLineEdit>(d, name)->echoMode(), QLineEdit::Password);

        QVERIFY(saveScreenshot(*dialog, QStringLiteral("signin-dialog")));
    }

    void enablingRules_data()
    {
        QTest::addColumn<TLoginMode>("mode");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("loginEnabled");
        // The blanks around the name are deliberate: they do not keep Login disabled, and
        // enablingRules expects them gone from the login data. A password of one character is
        // enough.
        QTest::newRow("password: both given") << lmPassword << " demo "
                                              << "x" << true;
        QTest::newRow("password: nothing") << lmPassword << ""
                                           << "" << false;
        QTest::newRow("password: no password") << lmPassword << "demo"
                                               << "" << false;
        // Text made of blanks counts as empty, for the name here and for the password in the next
        // row.
        QTest::newRow("password: user of blanks") << lmPassword << "   "
                                                  << "demo123" << false;
        QTest::newRow("password: password of blanks") << lmPassword << "demo"
                                                      << "   " << false;
        // This way has no field to fill in, so Login is offered at once.
        QTest::newRow("id card") << lmIDCard << ""
                                 << "" << true;
        // Without a chosen certificate the EDS way offers no Login.
        QTest::newRow("eds without certificate") << lmEDS << ""
                                                 << "" << false;
    }

    void enablingRules()
    {
        QFETCH(TLoginMode, mode);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, loginEnabled);

        const auto dialog = shownDialog();
        const TfmClientLogin &d = *dialog;
        auto *userEdit = child<QLineEdit>(d, "EditLoginByPasswordUserName");
        auto *passwordEdit = child<QLineEdit>(d, "EditLoginByPasswordUserPassword");
        auto *list = child<QComboBox>(d, "ComboBoxLoginByEDSCertificateID");
        // Through the password way and back: typed texts never survive a change of way.
        radioFor(d, lmPassword)->click();
        // Something has to be typed here, or the later check for empty fields would prove nothing.
        QTest::keyClicks(userEdit, QStringLiteral("left over"));
        QTest::keyClicks(passwordEdit, QStringLiteral("left over"));
        // Going through a third way makes the click on the wanted mode a real change in the
        // password row too. In the ID-card row it is one more repeated click.
        radioFor(d, lmIDCard)->click();
        radioFor(d, mode)->click();
        radioFor(d, mode)->click(); // a second click changes nothing
        QCOMPARE(d.LoginMode(), mode);
        QVERIFY(userEdit->text().isEmpty());
        QVERIFY(passwordEdit->text().isEmpty());
        for (TLoginMode other : {lmEDS, lmPassword, lmIDCard})
            QCOMPARE(radioFor(d, other)->isChecked(), other == mode);

        const bool byPassword = mode == lmPassword;
        const bool byEDS = mode == lmEDS;
        QCOMPARE(userEdit->isEnabled(), byPassword);
        QCOMPARE(passwordEdit->isEnabled(), byPassword);
        // After a change of way the list is enabled by the way alone. In the lmEDS row it is
        // enabled although it holds no certificate, whereas firstShow finds it disabled.
        QCOMPARE(list->isEnabled(), byEDS);
        QCOMPARE(child<QPushButton>(d, "ButtonRefreshCertificateList")->isEnabled(), byEDS);
        // Compares two truths: the field must be silver when its way is not chosen and must not be
        // silver when it is.
        QCOMPARE(base(userEdit) == kSilver, !byPassword);
        QCOMPARE(base(list) == kSilver, !byEDS);
        QCOMPARE(child<QLabel>(d, "ImageCardReader")->isVisible(), mode == lmIDCard);
        QCOMPARE(child<QLabel>(d, "LabelLoginByIDCardHeader")->palette().color(QPalette::WindowText) ==
                     kSilver,
                 mode != lmIDCard);
        if (byPassword)
            QCOMPARE(d.focusWidget(), userEdit);
        // Holds in every row: changing the way clears the choice, and the EDS way does not choose
        // again by itself.
        QCOMPARE(list->currentIndex(), -1);

        // Under the other ways the fields are disabled and would not take the keys.
        if (byPassword) {
            QTest::keyClicks(userEdit, user);
            QTest::keyClicks(passwordEdit, password);
        }
        QCOMPARE(child<QPushButton>(d, "ButtonLogin")->isEnabled(), loginEnabled);
        if (loginEnabled && byPassword) {
            const PasswordLoginData data = dialog->GetPasswordLoginData();
            // " demo " must reach the login data as "demo".
            QCOMPARE(data.Login, user.trimmed());
            QCOMPARE(data.connection.SoftwareID, kSoftwareID);
        }
    }

    void certificateList_data()
    {
        QTest::addColumn<QList<quint32>>("providers");
        QTest::addColumn<bool>("fail");
        // The index expected after the list is read. It is 0 for "none" and "failure" as well,
        // because the notice is then the only line.
        QTest::addColumn<int>("chosen");
        QTest::addColumn<bool>("keyPassword");
        QTest::addColumn<bool>("loginEnabled");
        QTest::newRow("none") << QList<quint32>{} << false << 0 << false << false;
        // Provider type 99999 brings up the key password field, and Login stays disabled until it
        // is filled in. Type 80 in the next row needs no such password.
        QTest::newRow("one of the crypto service") << QList<quint32>{99999} << false << 0 << true << false;
        QTest::newRow("one of a provider") << QList<quint32>{80} << false << 0 << false << true;
        // With more than one certificate none is chosen in advance, so the index is -1 and Login
        // waits for the user.
        QTest::newRow("several") << QList<quint32>{80, 99999} << false << -1 << false << false;
        // The engine would have one container to give, but throws before building the list.
        QTest::newRow("failure") << QList<quint32>{80} << true << 0 << false << false;
    }

    void certificateList()
    {
        QFETCH(QList<quint32>, providers);
        QFETCH(bool, fail);
        QFETCH(int, chosen);
        QFETCH(bool, keyPassword);
        QFETCH(bool, loginEnabled);

        // Must be there before the dialog, because the list is read while the dialog comes up.
        MessageBoxWatcher boxes;
        auto engine = std::make_shared<FakeEngine>();
        engine->providers = providers;
        engine->fail = fail;
        const auto dialog = shownDialog(engine);
        const TfmClientLogin &d = *dialog;
        auto *list = child<QComboBox>(d, "ComboBoxLoginByEDSCertificateID");
        auto *keyEdit = child<QLineEdit>(d, "EditLoginByEDSCertificatePassword");
        auto *login = child<QPushButton>(d, "ButtonLogin");

        // The first activation reads the list exactly once.
        QCOMPARE(engine->listed, 1);
        QCOMPARE(list->currentIndex(), chosen);
        QCOMPARE(list->isEnabled(), !fail && !providers.isEmpty());
        if (fail)
            QCOMPARE(list->currentText(), QStringLiteral("При поиске сертификатов возникла ошибка :("));
        else if (providers.isEmpty())
            QCOMPARE(list->currentText(), kNoCertificates);
        else
            QCOMPARE(list->count(), providers.size());
        QCOMPARE(!keyEdit->isHidden(), keyPassword);
        QCOMPARE(!child<QLabel>(d, "LabelLoginByEDSCertificatePassword")->isHidden(), keyPassword);
        QCOMPARE(login->isEnabled(), loginEnabled);
        // A failed read is reported by the line in the list and not by a message box.
        QVERIFY(boxes.shown.isEmpty());

        if (keyPassword) {
            QCOMPARE(d.focusWidget(), keyEdit);
            // Blanks do not count as a key password. The next keys are added behind them, so the
            // field holds "   key-1" while the login data must give "key-1".
            QTest::keyClicks(keyEdit, QStringLiteral("   "));
            QVERIFY(!login->isEnabled());
            QTest::keyClicks(keyEdit, QStringLiteral("key-1"));
            QVERIFY(login->isEnabled());
            QCOMPARE(dialog->GetEDSLoginData().Password, QStringLiteral("key-1"));
        }
        if (chosen == -1) { // the user chooses the line of the crypto service
            list->setCurrentIndex(1);
            // QComboBox emits activated only when the user chooses an item. setCurrentIndex alone
            // would not reach a handler of that signal, so it is emitted by hand.
            emit list->activated(1);
            QVERIFY(!keyEdit->isHidden());
            QVERIFY(!login->isEnabled());
            list->setCurrentIndex(0);
            emit list->activated(0);
            QVERIFY(keyEdit->isHidden());
            QVERIFY(login->isEnabled());
            QCOMPARE(dialog->GetEDSLoginData().ContainerInfo->ProviderType, 80u);
        }

        // Away and back: the choice is cleared, the list is not read again.
        radioFor(d, lmPassword)->click();
        radioFor(d, lmEDS)->click();
        // Even a single certificate, chosen by itself after the first read, is not chosen again on
        // the way back.
        QCOMPARE(list->currentIndex(), -1);
        QVERIFY(keyEdit->isHidden());
        QVERIFY(!login->isEnabled());
        QCOMPARE(engine->listed, 1);
        // Only this button reads the list anew, and the choice is then made by the same rules as
        // at the start.
        child<QPushButton>(d, "ButtonRefreshCertificateList")->click();
        QCOMPARE(engine->listed, 2);
        QCOMPARE(list->currentIndex(), chosen);
    }

    void tabOrder()
    {
        const auto dialog = shownDialog();
        const QStringList expected{"RadioButtonLoginByEDS",
                                   "ComboBoxLoginByEDSCertificateID",
                                   "ButtonRefreshCertificateList",
                                   "EditLoginByEDSCertificatePassword",
                                   "RadioButtonLoginByPassword",
                                   "EditLoginByPasswordUserName",
                                   "EditLoginByPasswordUserPassword",
                                   "ButtonLogin",
                                   "ButtonCancel",
                                   "RadioButtonLoginByIDCard"};
        QStringList order;
        QWidget *widget = child<QWidget>(*dialog, "RadioButtonLoginByEDS");
        // The focus chain is a ring, so the walk ends when it is back at its first widget. The
        // body runs before the test, or the loop would stop at once.
        do {
            // Leaves out widgets the Tab key skips, unnamed inner parts, the dialog itself and
            // widgets that belong to another window.
            if ((widget->focusPolicy() & Qt::TabFocus) && !widget->objectName().isEmpty() &&
                widget->window() == dialog.get() && widget != dialog.get())
                order << widget->objectName();
            widget = widget->nextInFocusChain();
        } while (widget != child<QWidget>(*dialog, "RadioButtonLoginByEDS"));
        QCOMPARE(order, expected);
    }

    void missingProperty_data()
    {
        QTest::addColumn<QString>("loginURL");
        QTest::addColumn<QString>("softwareID");
        QTest::addColumn<QString>("message");
        // Each row leaves out one property and sets the other, so the message shows which of the
        // two was missed.
        QTest::newRow("no address") << QString() << kSoftwareID << "Не задан путь подключения";
        QTest::newRow("no software") << "http://127.0.0.1:1" << QString()
                                     << "Не задан идентификатор приложения";
    }

    void missingProperty()
    {
        QFETCH(QString, loginURL);
        QFETCH(QString, softwareID);
        QFETCH(QString, message);
        MessageBoxWatcher boxes;
        TClientLogin login;
        login.setCaption(kCaption);
        login.setLoginURL(loginURL);
        login.setSoftwareID(softwareID);
        bool dialogShown = false;
        // Set before Execute, so that it fires in the first event loop that runs. If the sign-in
        // dialog came up, it would then be the active modal widget; with any other widget the cast
        // gives null and the flag stays false.
        QTimer::singleShot(
            0, [&] { dialogShown = qobject_cast<TfmClientLogin *>(QApplication::activeModalWidget()); });
        QVERIFY(!login.Execute());
        QCOMPARE(boxes.shown.size(), 1);
        QCOMPARE(boxes.shown[0].title, kCaption);
        QCOMPARE(boxes.shown[0].text, message);
        QVERIFY(!dialogShown);
    }

    // The password way against the sandbox. A refused attempt keeps the dialog open for the
    // next one, with the password emptied; the last attempt of each row decides Execute.
    void signIn_data()
    {
        QTest::addColumn<QStringList>("sandboxArgs");
        QTest::addColumn<bool>("unreachable");
        QTest::addColumn<QString>("password");
        // An empty message marks the row that is expected to succeed; signIn takes its whole
        // expectation from this.
        QTest::addColumn<QString>("message");
        QTest::newRow("success") << QStringList() << false << "demo123" << QString();
        QTest::newRow("wrong password") << QStringList() << false << "secret1"
                                        << "Неверное имя пользователя или пароль.";
        // The arguments make the sandbox answer requests to that path with status 500. The message
        // puts the code in brackets before the translated text.
        QTest::newRow("http 500") << QStringList{"--fail-status", "/soap/ILoginSRV=500"} << false << "demo123"
                                  << "(500) Внутренняя ошибка сервера";
        // No HTTP status: translated, without a code in front.
        QTest::newRow("unreachable") << QStringList() << true << "demo123"
                                     << "Невозможно установить соединение с сервером";
    }

    void signIn()
    {
        QFETCH(QStringList, sandboxArgs);
        QFETCH(bool, unreachable);
        QFETCH(QString, password);
        QFETCH(QString, message);
        SandboxProcess sandbox({}, sandboxArgs);
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        MessageBoxWatcher boxes;

        TClientLogin login;
        login.setCaption(kCaption);
        login.setSoftwareID(kSoftwareID);
        QString address = sandbox.baseUrl().toString();
        // Listening reserves a free port, and the server closes it again at the end of this block.
        // The address then points to a port where nobody listens, so the connection is refused.
        if (unreachable) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            address = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
        }
        login.setLoginURL(address + u' '); // the blank is dropped
        // A failed check inside the lambda only leaves the lambda. The flag is set where the
        // checks end, so the test below notices if they were cut short.
        bool checked = false;
        const bool ok = execute(login, [&](TfmClientLogin &dialog) {
            signInByPassword(dialog, QStringLiteral(" demo "), password);
            // The click has only started the work, so the dialog must already be locked here,
            // before any answer can be handled.
            QVERIFY(dialog.IsLoginInProcess());
            QVERIFY(!child<QPushButton>(dialog, "ButtonLogin")->isEnabled());
            QVERIFY(!child<QFrame>(dialog, "PanelLoginByPassword")->isEnabled());
            if (message.isEmpty()) {
                // Success closes the dialog by itself and hands control back to execute, which
                // then has nothing to cancel.
                QTRY_VERIFY(!dialog.isVisible());
                checked = true;
                return;
            }
            QTRY_COMPARE(boxes.shown.size(), 1);
            // Waits separately, because the box is recorded when it is shown, which can be before
            // it is answered and the dialog unlocked.
            QTRY_VERIFY(!dialog.IsLoginInProcess());
            QCOMPARE(boxes.shown[0].title, kCaption);
            QCOMPARE(boxes.shown[0].text, message);
            QVERIFY(dialog.isVisible());
            auto *passwordEdit = child<QLineEdit>(dialog, "EditLoginByPasswordUserPassword");
            QVERIFY(passwordEdit->text().isEmpty());
            QCOMPARE(dialog.focusWidget(), passwordEdit);
            // The name stays as it was typed, blanks included: trimming affects the login data and
            // not the field.
            QCOMPARE(child<QLineEdit>(dialog, "EditLoginByPasswordUserName")->text(),
                     QStringLiteral(" demo "));
            // Follows from the emptied password and not from a lock, since the panel is enabled
            // again.
            QVERIFY(!child<QPushButton>(dialog, "ButtonLogin")->isEnabled());
            QVERIFY(child<QFrame>(dialog, "PanelLoginByPassword")->isEnabled());
            checked = true;
        });
        QVERIFY(checked);
        QCOMPARE(ok, message.isEmpty());
        // The numbers are those the sandbox gives for this user. After a refused sign-in they must
        // still be 0.
        QCOMPARE(login.FirmID(), ok ? 1001 : 0);
        QCOMPARE(login.TraderID(), ok ? 2001 : 0);
        QCOMPARE(login.Role(), ok ? 1 : 0);
        QCOMPARE(login.SessionKey().isEmpty(), !ok);
        if (ok)
            QVERIFY(boxes.shown.isEmpty());
    }

    // While a password sign-in waits for the service, nothing of the dialog starts another
    // one: not the other ways' radio buttons (the certificate way with a certificate chosen
    // at once, the ID-card way with Login always offered), not Login, not a click that reaches
    // Login's handler. The running sign-in then lets the user in, with no message between.
    void noSecondSignInWhileOneRuns()
    {
        SandboxProcess sandbox;
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        HeldRelay relay(sandbox.port());
        QVERIFY(relay.listen(QHostAddress::LocalHost));
        // Workers left over from earlier tests must be gone, because the count of running workers
        // is compared with exactly 1 below.
        QVERIFY(platform::waitForWorkers(30000));
        MessageBoxWatcher boxes;
        auto engine = std::make_shared<FakeEngine>();
        // Type 80 needs no key password, so with this one certificate the EDS way would be ready
        // for Login if the dialog let the user change to it.
        engine->providers = {80};
        const auto dialog = shownDialog(engine);
        // The dialog is used without TClientLogin here, so the address is set on it directly. It
        // leads to the relay, not to the sandbox.
        dialog->FLoginURL = QStringLiteral("http://127.0.0.1:%1").arg(relay.serverPort());
        QSignalSpy finished(dialog.get(), &QDialog::finished);

        signInByPassword(*dialog, QStringLiteral("demo"), QStringLiteral("demo123"));
        // From here on the request is held by the relay, so the sign-in cannot finish while the
        // clicks below are tried.
        QTRY_VERIFY_WITH_TIMEOUT(relay.received.contains("LoginByPassword"), 30000);
        QCOMPARE(platform::runningWorkers(), 1);

        auto *login = child<QPushButton>(*dialog, "ButtonLogin");
        for (TLoginMode other : {lmIDCard, lmEDS}) {
            // Sends real mouse events, which a disabled button has to ignore.
            QTest::mouseClick(radioFor(*dialog, other), Qt::LeftButton);
            QCOMPARE(dialog->LoginMode(), lmPassword);
            QVERIFY(radioFor(*dialog, lmPassword)->isChecked());
            QVERIFY(!radioFor(*dialog, other)->isChecked());
            QVERIFY(!radioFor(*dialog, other)->isEnabled());
            QVERIFY(!login->isEnabled());
            QTest::mouseClick(login, Qt::LeftButton);
        }
        for (const char *panel : {"PanelLoginByEDS", "PanelLoginByIDCard", "PanelLoginByPassword"})
            QVERIFY2(!child<QFrame>(*dialog, panel)->isEnabled(), panel);
        // Emitting the signal goes past the disabled state of the button and calls its handler,
        // which must refuse by itself.
        emit login->clicked();
        QVERIFY(dialog->IsLoginInProcess());
        QCOMPARE(platform::runningWorkers(), 1);
        // Each way has its own handle for its running worker, and only that of the password way
        // may be active.
        QVERIFY(ActiveLoginThread.isActive());
        QVERIFY(!ActiveLoginThreadDS.isActive());
        QVERIFY(!ActiveLoginThreadIDCard.isActive());
        // One POST means one request on the wire, whatever the dialog claims about its state. It
        // is counted again after the release.
        QCOMPARE(relay.received.count("POST "), 1);

        relay.release();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
        QCOMPARE(dialog->result(), int(QDialog::Accepted));
        QCOMPARE(dialog->FFirmID, 1001);
        QCOMPARE(dialog->FTraderID, 2001);
        QVERIFY(!dialog->FSessionKey.isEmpty());
        // The worker must be finished before the last checks, so that a late message or request
        // would still be noticed.
        QVERIFY(platform::waitForWorkers(30000));
        QVERIFY(boxes.shown.isEmpty());
        QCOMPARE(relay.received.count("POST "), 1);
    }

    // Cancel, or the frame's close button, while the service has not answered yet: the dialog
    // closes at once, and what the worker meets afterwards reaches nobody.
    void cancelDuringSignIn_data()
    {
        QTest::addColumn<bool>("byFrame");
        QTest::newRow("cancel button") << false;
        QTest::newRow("frame's close button") << true;
    }

    void cancelDuringSignIn()
    {
        QFETCH(bool, byFrame);
        SilentServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        MessageBoxWatcher boxes;
        const auto dialog = shownDialog();
        dialog->FLoginURL = QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
        QSignalSpy finished(dialog.get(), &QDialog::finished);

        signInByPassword(*dialog, QStringLiteral("demo"), QStringLiteral("demo123"));
        // Cancelling is only of interest once the request is out and the worker is waiting for an
        // answer that will not come.
        QTRY_VERIFY(server.received.contains("LoginByPassword"));
        // The password must not stand in the request the way it was typed.
        QVERIFY(!server.received.contains("demo123"));
        QVERIFY(dialog->IsLoginInProcess());
        QVERIFY(ActiveLoginThread.isActive());

        if (byFrame)
            QVERIFY(dialog->close());
        else
            child<QPushButton>(*dialog, "ButtonCancel")->click();
        // Checked without waiting: the dialog has to close within the click or the call to close,
        // not when the worker ends.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
        QVERIFY(!dialog->isVisible());
        // The dialog and the handle have let go of the sign-in, although its worker is still
        // waiting for the server.
        QVERIFY(!dialog->IsLoginInProcess());
        QVERIFY(!ActiveLoginThread.isActive());
        QVERIFY(child<QLineEdit>(*dialog, "EditLoginByPasswordUserPassword")->text().isEmpty());

        // The worker now fails, with the dialog still there to be told.
        server.dropAll();
        // Only after the worker has ended do the checks below mean anything. They look for a
        // message box, a session key and a second finished signal.
        QVERIFY(platform::waitForWorkers(30000));
        QVERIFY(boxes.shown.isEmpty());
        QVERIFY(dialog->FSessionKey.isEmpty());
        QCOMPARE(finished.size(), 1);
    }
};

// Widgets need a full QApplication, which this macro creates before the tests run.
QTEST_MAIN(TestClientLogin)
#include "test_clientlogin.moc"
