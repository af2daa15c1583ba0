// Sign-in by electronic signature and by ID card: the dialog's certificate list over the real
// signature engine (a key store folder of the test's own), the two workers against the
// sandbox (its card reader and the demo key container it writes), and the signing component
// TSignED with its two windows.

#include "../signature/sigfixtures.h"
#include "../signature/softhsmfixture.h"
#include "sandboxprocess.h"
#include "screenshot.h"

#include "signature/idcard.h"
#include "signature/simplesignverify.h"
#include "signin/clientloginthreadds.h"
#include "signin/fmclientlogin.h"
#include "signin/signed.h"
#include "signin/signerforms.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <optional>

using namespace signin;

// Tests sign-in by key container, crypto service, token key and ID card through the real dialog,
// and then the signing component with its two windows. A test builds a key store folder or starts
// a sandbox, opens the dialog with settings that point at them, picks a certificate and presses
// Login. A WindowAnswerer created beforehand answers the modal windows, which would otherwise
// block the test, and records what they showed. The dialog signs in without blocking the test, so
// results are awaited with QTRY checks. Two tests call the sign-in workers directly to see the
// text they send and the errors they pass on.
Q_DECLARE_METATYPE(std::optional<int>)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

const QString kSoftwareID = QStringLiteral("{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}");
// Set by shownDialog in place of the title a running program would give the window, so that the
// screenshots do not depend on it.
const QString kCaption = QStringLiteral("vaskrel: v1.0.0.0");
// The sandbox names its demo container file after this text, and the dialog's list and the
// password window's title show the same name.
const QString kDemoKeyName = QStringLiteral("Иванов Сергей Петрович (демо-ключ)");
const QString kDemoKeyPassword = QStringLiteral("demokey123");

// Finds a widget by its object name and stops the run if there is none, so callers can use the
// result without a null check. The type must fit as well: a label asked for as a line edit is not
// found.
template <typename T> T *child(QWidget &parent, const char *name)
{
    T *widget = parent.findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no widget %s", name);
    return widget;
}

// Answers the windows the sign-in shows: a message box is recorded and closed with OK; the
// password window is recorded (its title) and answered with `password` (cancelled when null).
class WindowAnswerer : public QObject {
public:
    QStringList messages;
    QStringList passwordTitles;
    // Read when the window is answered, not when it appears, so it must be set before the step
    // that opens the window. An empty string is still a password that gets entered; only a missing
    // value cancels.
    std::optional<QString> password;
    std::optional<int> signerChoice; // TChooseSignerForm: the item to choose (cancel when null)
    // All texts offered by the choice window, in its order. It stays empty if that window never
    // appears, which is how a test proves that nothing was asked.
    QStringList signerItems;

    // A filter on the application object sees the events of every window, including those created
    // deep inside a call. Only windows shown during this object's life are answered, so it has to
    // exist before the click that opens them.
    WindowAnswerer() { qApp->installEventFilter(this); }
    ~WindowAnswerer() override { qApp->removeEventFilter(this); }

protected:
    // Recognises a window at the moment it is shown, notes what it says and queues the answer. The
    // form types are told apart by qobject_cast; windows of other types, the sign-in dialog among
    // them, pass untouched.
    bool eventFilter(QObject *object, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (auto *box = qobject_cast<QMessageBox *>(object)) {
            messages.append(box->text());
            // The click is put off to the event loop because the window is still in the middle of
            // being shown. With the window as the timer's context object, the answer is dropped if
            // the window is destroyed first.
            QTimer::singleShot(0, box, [box] { box->button(QMessageBox::Ok)->click(); });
        } else if (auto *form = qobject_cast<TEnterPasswordForm *>(object)) {
            passwordTitles.append(form->windowTitle());
            QTimer::singleShot(0, form, [this, form] {
                if (!password) {
                    form->btnCancel->click();
                    return;
                }
                form->edtPassword->setText(*password); // Cyrillic cannot be typed by key codes
                form->btnOk->click();
            });
        } else if (auto *choose = qobject_cast<TChooseSignerForm *>(object)) {
            QTimer::singleShot(0, choose, [this, choose] {
                // The items are collected before the choice is made, so they are recorded for a
                // cancelled choice too.
                for (int i = 0; i < choose->edtCertName->count(); ++i)
                    signerItems.append(choose->edtCertName->itemText(i));
                if (!signerChoice) {
                    choose->btnCancel->click();
                    return;
                }
                choose->edtCertName->setCurrentIndex(*signerChoice);
                choose->btnChoose->click();
            });
        }
        // The event is only watched. Returning true would swallow the Show event, and the window
        // would not handle it.
        return false;
    }
};

// A key store folder with PKCS#12 containers of the given names (certificates readable without
// the password "pw-<name>").
struct KeyStore {
    // Removed with everything in it when the KeyStore goes out of scope, so the store must outlive
    // the dialog or engine that reads the folder.
    QTemporaryDir dir;
    // One authority issues all certificates of a store, so each needs its own serial number:
    // issuer and serial together identify a certificate.
    sigtest::Made authority = sigtest::makeAuthority();

    // Writes one container as "<name>.p12". The file name without its ending is what the
    // certificate list shows, and the password follows from the name: for "Абрамович" it is
    // "pw-Абрамович" in UTF-8.
    void add(const QString &name, const QByteArray &serial)
    {
        const sigtest::Made signer = sigtest::makeSigner(authority, name, sigtest::newEcKey(), serial);
        sigtest::writeFile(dir.filePath(name + QStringLiteral(".p12")),
                           sigtest::makePkcs12(signer, QByteArray("pw-") + name.toUtf8(), {}));
    }
};

// Points the engine at the test's own folder, so keys installed on the machine do not get into the
// list. The card reader's address stays empty unless a test needs it; the crypto service test
// replaces the port afterwards.
SignatureEngineSettings settingsFor(const QString &keyStore, const QString &cardReaderUrl = {})
{
    SignatureEngineSettings settings;
    settings.KeyStoreFolder = keyStore;
    settings.CryptoPort = 1; // no crypto service in these tests
    settings.IdCardReaderURL = cardReaderUrl;
    return settings;
}

// Opens the dialog ready for use. The program's identifier, version and service address are set
// before show, and the function returns only when the dialog has reached the signature mode,
// because callers read the certificate list at once.
std::unique_ptr<TfmClientLogin> shownDialog(const SignatureEngineSettings &settings,
                                            const QString &loginUrl = {})
{
    auto dialog = std::make_unique<TfmClientLogin>(nullptr, SignatureLoginEngine(settings));
    dialog->setWindowTitle(kCaption);
    dialog->FSoftwareID = kSoftwareID;
    dialog->FVersion = QStringLiteral("1.0.0.0");
    dialog->FLoginURL = loginUrl;
    dialog->show();
    // QTRY_COMPARE contains a plain "return;", which does not compile in a function that returns a
    // value. The lambda, called on the spot, gives it a void function to return from.
    [&] { QTRY_COMPARE(dialog->LoginMode(), lmEDS); }();
    return dialog;
}

// Reads the list in display order, so a comparison checks the sorting as well as the content.
QStringList items(QComboBox *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

} // namespace

// Every test builds its own folder, sandbox and dialog as local objects; nothing is shared between
// tests or rows. They are destroyed in reverse order, so the dialog goes before the sandbox and
// the folders it works with.
class TestSignInSignature : public QObject {
    Q_OBJECT

private slots:
    // The list over the key store: which lines it holds and when Login is enabled.
    void certificateList_data()
    {
        QTest::addColumn<QStringList>("containers");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<int>("chosen");
        QTest::addColumn<bool>("listEnabled");
        QTest::addColumn<bool>("loginEnabled");
        // With no certificate the list holds a hint as its only line. The hint is selected at
        // index 0, so the index alone does not mean that a certificate is chosen; the disabled
        // list and the disabled Login button tell the difference.
        QTest::newRow("none")
            << QStringList{}
            << QStringList{QStringLiteral(
                   "Запустите криптосервис или вставьте НКИ в USB-порт компьютера --> Обновить ")}
            << 0 << false << false;
        QTest::newRow("one") << QStringList{QStringLiteral("Сидоренко О.И.")}
                             << QStringList{QStringLiteral("Сидоренко О.И.")} << 0 << true << true;
        // The containers are added in the order Бондарь, Анищенко and must appear sorted. With
        // more than one, none is chosen in advance, so the user has to pick the key before Login
        // is enabled.
        QTest::newRow("several") << QStringList{QStringLiteral("Бондарь"), QStringLiteral("Анищенко")}
                                 << QStringList{QStringLiteral("Анищенко"), QStringLiteral("Бондарь")} << -1
                                 << true << false;
    }

    // Follows one dialog through all three ways of signing in, so the later checks also cover what
    // switching between the ways does to the list and to the Login button.
    void certificateList()
    {
        QFETCH(QStringList, containers);
        QFETCH(QStringList, shown);
        QFETCH(int, chosen);
        QFETCH(bool, listEnabled);
        QFETCH(bool, loginEnabled);
        KeyStore store;
        QByteArray serial("\x01");
        for (const QString &name : containers) {
            store.add(name, serial);
            // Gives the next certificate its own serial: the first container gets 01, the second
            // 02.
            serial[0] = char(serial[0] + 1);
        }
        const auto dialog = shownDialog(settingsFor(store.dir.path()));
        auto *list = child<QComboBox>(*dialog, "ComboBoxLoginByEDSCertificateID");
        QCOMPARE(items(list), shown);
        QCOMPARE(list->currentIndex(), chosen);
        QCOMPARE(list->isEnabled(), listEnabled);
        auto *login = child<QPushButton>(*dialog, "ButtonLogin");
        QCOMPARE(login->isEnabled(), loginEnabled);
        // A container of the key store has no password field in the dialog.
        QVERIFY(child<QLineEdit>(*dialog, "EditLoginByEDSCertificatePassword")->isHidden());
        if (containers.size() > 1) {
            // setCurrentIndex does not emit activated, which Qt reserves for a choice made by the
            // user. The test emits it by hand so that the dialog reacts as it would to a real
            // pick.
            list->setCurrentIndex(1);
            emit list->activated(1);
            QVERIFY(login->isEnabled());
        }
        QVERIFY(saveScreenshot(
            *dialog, QStringLiteral("signin-eds-%1").arg(QString::fromLatin1(QTest::currentDataTag()))));
        // The ID card needs nothing chosen.
        child<QRadioButton>(*dialog, "RadioButtonLoginByIDCard")->click();
        QVERIFY(login->isEnabled());
        // The password way leaves the certificate list as it was loaded.
        child<QRadioButton>(*dialog, "RadioButtonLoginByPassword")->click();
        QCOMPARE(items(list), shown);
        // In the row with one container the index was 0 before. The lines stay when the user goes
        // over to the password way, but the choice is dropped.
        QCOMPARE(list->currentIndex(), -1);
        QVERIFY(!login->isEnabled());
        if (containers.size() == 1)
            QVERIFY(saveScreenshot(*dialog, QStringLiteral("signin-password")));
    }

    // The demo key container that the sandbox writes, signed in with through the dialog: the
    // provider asks its password; a wrong one is refused with the key store's text.
    void signInByKeyContainer_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("right password") << kDemoKeyPassword << QString();
        QTest::newRow("wrong password")
            << QStringLiteral("demokey124") << QStringLiteral("Неверный PIN-код.");
    }

    // Goes the whole way of a user with a key file: the list, the password window, the signature,
    // the service's answer. The two rows part only after the password, into a closed dialog with a
    // session or an open one with a message.
    void signInByKeyContainer()
    {
        QFETCH(QString, password);
        QFETCH(QString, message);
        QTemporaryDir keys;
        SandboxProcess sandbox({}, {QStringLiteral("--demo-key-store"), keys.path()});
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        // The sandbox must have written the container before the dialog opens, since the dialog's
        // list is taken from the folder's content.
        QVERIFY(QFile::exists(keys.filePath(kDemoKeyName + QStringLiteral(".p12"))));

        const auto dialog = shownDialog(settingsFor(keys.path()), sandbox.baseUrl().toString());
        auto *list = child<QComboBox>(*dialog, "ComboBoxLoginByEDSCertificateID");
        QCOMPARE(items(list), QStringList{kDemoKeyName});
        auto *login = child<QPushButton>(*dialog, "ButtonLogin");
        QVERIFY(login->isEnabled());
        QVERIFY(saveScreenshot(*dialog, QStringLiteral("signin-eds-demo-key")));

        WindowAnswerer answerer;
        answerer.password = password;
        login->click();
        // Can be compared right after click returns: the password is asked within the click,
        // before the sign-in itself starts, and the answerer has already closed that window.
        QCOMPARE(
            answerer.passwordTitles,
            QStringList{QStringLiteral("Введите пароль для доступа к контейнеру \"%1\"").arg(kDemoKeyName)});
        if (message.isEmpty()) {
            // The signature and the service calls go on after the click, so the end is awaited,
            // for up to 30 seconds. An accepted sign-in closes the dialog by itself.
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 30000);
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
            QCOMPARE(dialog->FTraderID, 2001);
            QCOMPARE(dialog->FFirmID, 1001);
            QCOMPARE(dialog->FSessionKey.size(), 36);
            QVERIFY(answerer.messages.isEmpty());
        } else {
            // Comparing the whole list also proves that the failure is reported once and not in
            // two boxes.
            QTRY_COMPARE_WITH_TIMEOUT(answerer.messages, QStringList{message}, 30000);
            // The message can be recorded while its box is still open and the attempt not yet
            // wound up, so the end of the attempt is awaited separately. After it the dialog is
            // still there for another try, with no trader set.
            QTRY_VERIFY(!dialog->IsLoginInProcess());
            QVERIFY(dialog->isVisible());
            QCOMPARE(dialog->FTraderID, 0);
        }
    }

    // Cancelling the provider's password window starts no sign-in.
    void keyPasswordCancelled()
    {
        KeyStore store;
        store.add(QStringLiteral("Гончаренко"), "\x07");
        // Nothing is expected to answer at this address. A sign-in started in spite of the
        // cancelled password would show up as an attempt in progress or as a message box, and both
        // are ruled out below.
        const auto dialog = shownDialog(settingsFor(store.dir.path()), QStringLiteral("http://127.0.0.1:1"));
        WindowAnswerer answerer; // password null: cancel
        child<QPushButton>(*dialog, "ButtonLogin")->click();
        QCOMPARE(answerer.passwordTitles.size(), 1);
        // Checked without waiting: the cancel is handled inside the click, so no attempt may be
        // running once it has returned.
        QVERIFY(!dialog->IsLoginInProcess());
        QVERIFY(child<QPushButton>(*dialog, "ButtonLogin")->isEnabled());
        QVERIFY(answerer.messages.isEmpty());
    }

    // A key on a token (SoftHSM, its module named by VASKREL_PKCS11_MODULE) is listed by its
    // token's and key's labels after the key store's containers; its PIN is asked as a key
    // password is, and a wrong one is refused with the smart card's text.
    void tokenKeyInTheList()
    {
        sigtest::SoftHsm hsm;
        KeyStore store;
        store.add(QStringLiteral("Анищенко"), "\x08");
        // The token's certificate comes from the same authority as the container's, hence a serial
        // other than 08.
        const sigtest::Made signer = sigtest::makeSigner(store.authority, QStringLiteral("Токарев"),
                                                         sigtest::newEcKey(), QByteArray::fromHex("09"));
        hsm.initToken(QStringLiteral("Токен Токарева"), "3579");
        // The key and its certificate are stored under the same label and the same byte 09, so
        // that the two objects on the token belong together.
        hsm.importKey(QStringLiteral("Токен Токарева"), "3579", signer.key, QStringLiteral("Подпись"),
                      "\x09");
        hsm.addCertificate(QStringLiteral("Токен Токарева"), "3579", signer.der, QStringLiteral("Подпись"),
                           "\x09");
        const QByteArray previous = qgetenv("VASKREL_PKCS11_MODULE");
        // Set before the dialog is made, because its engine has to find the token module while it
        // loads the list.
        qputenv("VASKREL_PKCS11_MODULE", QFile::encodeName(sigtest::softHsmModule()));
        // Declared before the sandbox and the dialog and so run after both are gone: the variable
        // keeps its value for as long as the dialog can use the token. The guard also runs when a
        // failed check leaves the test early.
        const auto restore = qScopeGuard([&] { qputenv("VASKREL_PKCS11_MODULE", previous); });

        SandboxProcess sandbox;
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        const auto dialog = shownDialog(settingsFor(store.dir.path()), sandbox.baseUrl().toString());
        auto *list = child<QComboBox>(*dialog, "ComboBoxLoginByEDSCertificateID");
        // The order has a rule beyond the alphabet: the folder's containers come first and the
        // token's keys after them. A token key is shown as "<token label>:<key label>".
        QCOMPARE(items(list),
                 (QStringList{QStringLiteral("Анищенко"), QStringLiteral("Токен Токарева:Подпись")}));
        list->setCurrentIndex(1);
        emit list->activated(1);
        QVERIFY(child<QLineEdit>(*dialog, "EditLoginByEDSCertificatePassword")->isHidden());

        WindowAnswerer answerer;
        // The token's PIN is 3579, so this one is well formed but wrong. A single wrong try is
        // made; the token belongs to this test alone.
        answerer.password = QStringLiteral("9753");
        child<QPushButton>(*dialog, "ButtonLogin")->click();
        QCOMPARE(answerer.passwordTitles,
                 QStringList{
                     QStringLiteral("Введите пароль для доступа к контейнеру \"Токен Токарева:Подпись\"")});
        QTRY_COMPARE_WITH_TIMEOUT(
            answerer.messages,
            QStringList{QStringLiteral("Смарт-карта недоступна - указан неверный PIN-код.")}, 30000);
        QTRY_VERIFY(!dialog->IsLoginInProcess());
        QVERIFY(dialog->isVisible());
    }

    // The ID card through the dialog: the sandbox's card is registered for trader 2003; a
    // card reader that answers an error code shows that code's text without a code prefix.
    void signInByIDCard_data()
    {
        QTest::addColumn<QStringList>("readerArgs");
        QTest::addColumn<QString>("message");
        QTest::newRow("card signs") << QStringList{} << QString();
        QTest::newRow("card not connected")
            << QStringList{QStringLiteral("--card-reader-code"), QStringLiteral("953")}
            << QStringLiteral("Идентификационная карта (КТА) не подключена");
        QTest::newRow("pin entry cancelled")
            << QStringList{QStringLiteral("--card-reader-code"), QStringLiteral("804")}
            << QStringLiteral("Отменен ввод пароля");
    }

    // The key folder is left empty on purpose. The card way needs no certificate from the list, so
    // Login must work although the list offers nothing.
    void signInByIDCard()
    {
        QFETCH(QStringList, readerArgs);
        QFETCH(QString, message);
        SandboxProcess sandbox({}, readerArgs);
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        QTemporaryDir keys;
        // The reader's address and the sign-in service's address both come from the same sandbox:
        // the first signs the temporary key, the second accepts the signature.
        const auto dialog = shownDialog(settingsFor(keys.path(), sandbox.cardReaderUrl().toString()),
                                        sandbox.baseUrl().toString());
        child<QRadioButton>(*dialog, "RadioButtonLoginByIDCard")->click();
        QCOMPARE(dialog->LoginMode(), lmIDCard);
        if (message.isEmpty())
            QVERIFY(saveScreenshot(*dialog, QStringLiteral("signin-idcard")));
        WindowAnswerer answerer;
        child<QPushButton>(*dialog, "ButtonLogin")->click();
        if (message.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 30000);
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
            QCOMPARE(dialog->FTraderID, 2003);
            QCOMPARE(dialog->FFirmID, 1003);
            QVERIFY(answerer.messages.isEmpty());
        } else {
            // The exact text is compared, so a code such as 953 placed in front of it would fail
            // the row.
            QTRY_COMPARE_WITH_TIMEOUT(answerer.messages, QStringList{message}, 30000);
            QTRY_VERIFY(!dialog->IsLoginInProcess());
            QVERIFY(dialog->isVisible());
        }
        // Holds for every row: the card's PIN is not the dialog's business, so no password window
        // of the program may appear, even when the reader reports a cancelled entry.
        QVERIFY(answerer.passwordTitles.isEmpty());
    }

    // A certificate of the local crypto service: the dialog asks its key password, Login waits
    // for a non-blank one, and the key signs through the service; a wrong password is refused
    // with the service's text and the field emptied for another try.
    void signInByCryptoService_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message");
        QTest::newRow("right password") << QStringLiteral("ivanov123") << QString();
        QTest::newRow("wrong password")
            << QStringLiteral("ivanov124") << QStringLiteral("Неверный пароль ключа");
    }

    // Unlike a container's key, a key of the crypto service has its password typed in the dialog
    // itself. The test therefore checks the field's appearance, its effect on the Login button and
    // its clearing after a refusal.
    void signInByCryptoService()
    {
        QFETCH(QString, password);
        QFETCH(QString, message);
        SandboxProcess sandbox;
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        QTemporaryDir keys;
        SignatureEngineSettings settings = settingsFor(keys.path());
        // Replaces the unused port from settingsFor. A port of 0 would mean that the sandbox
        // offers no crypto service, so it is ruled out before the dialog opens.
        settings.CryptoPort = sandbox.cryptoServicePort();
        QVERIFY(settings.CryptoPort != 0);
        const auto dialog = shownDialog(settings, sandbox.baseUrl().toString());
        auto *list = child<QComboBox>(*dialog, "ComboBoxLoginByEDSCertificateID");
        auto *login = child<QPushButton>(*dialog, "ButtonLogin");
        auto *passwordEdit = child<QLineEdit>(*dialog, "EditLoginByEDSCertificatePassword");
        // The service's three signers, nothing chosen.
        const QStringList shown = items(list);
        // The count is checked before the lines are taken by index. Only the beginnings and the
        // end are compared below, because the dates inside depend on when the keys were made.
        QCOMPARE(shown.size(), 3);
        QCOMPARE(list->currentIndex(), -1);
        QVERIFY(!login->isEnabled());
        // Each line is the certificate's subject name and its dates (those of the sandbox's keys).
        QVERIFY2(
            shown[0].startsWith(QStringLiteral("Иванов Сергей Петрович (ООО «Северсталь-Метиз Трейд») на "
                                               "период с ")),
            qPrintable(shown[0]));
        QVERIFY(shown[1].startsWith(QStringLiteral("Петрова Анна Викторовна (АО «Уральская сталь — сбыт»)")));
        QVERIFY(shown[2].endsWith(QStringLiteral(" Тестовый удостоверяющий центр ОРВУ")));
        // As in the list test, the choice has to be announced by hand. It is this signal that
        // brings up the password field and its label.
        list->setCurrentIndex(0);
        emit list->activated(0);
        QVERIFY(!passwordEdit->isHidden());
        QVERIFY(!child<QLabel>(*dialog, "LabelLoginByEDSCertificatePassword")->isHidden());
        QVERIFY(!login->isEnabled());
        // Blanks typed one by one go through the same change handling as real typing, and must not
        // count as a password.
        QTest::keyClicks(passwordEdit, QStringLiteral("   "));
        QVERIFY(!login->isEnabled());
        // Without this the three blanks would stay in front of the password, and the service would
        // receive a wrong one in both rows.
        passwordEdit->clear();
        QTest::keyClicks(passwordEdit, password);
        QVERIFY(login->isEnabled());
        if (message.isEmpty())
            QVERIFY(saveScreenshot(*dialog, QStringLiteral("signin-eds-crypto-service")));

        WindowAnswerer answerer;
        login->click();
        if (message.isEmpty()) {
            QTRY_VERIFY_WITH_TIMEOUT(!dialog->isVisible(), 30000);
            QCOMPARE(dialog->result(), int(QDialog::Accepted));
            QCOMPARE(dialog->FTraderID, 2001);
            QCOMPARE(dialog->FFirmID, 1001);
            QVERIFY(answerer.messages.isEmpty());
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(answerer.messages, QStringList{message}, 30000);
            QTRY_VERIFY(!dialog->IsLoginInProcess());
            QVERIFY(dialog->isVisible());
            // The cleared field makes the user type the password anew, while the dialog itself
            // stays open.
            QCOMPARE(passwordEdit->text(), QString());
            QCOMPARE(dialog->FTraderID, 0);
        }
        // The dialog's own field is the password: no provider window.
        QVERIFY(answerer.passwordTitles.isEmpty());
    }

    // No card reader listening: its transport message, no HTTP code in front.
    void cardReaderUnreachable()
    {
        SandboxProcess sandbox;
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        QTemporaryDir keys;
        // The transport's own words, as the card-reader client gives them.
        QString transportText;
        // Gets the expected text from the card-reader client itself, because the wording of a
        // refused connection depends on the system. If the call should succeed, the text stays
        // empty and the check after the block fails the test.
        try {
            QString ignored;
            signature::IdCardSignString(QStringLiteral("QUJD"), ignored,
                                        QStringLiteral("http://127.0.0.1:1/sign_kta_cms"));
        } catch (const soap::TransportError &e) {
            transportText = e.message();
        }
        QVERIFY(!transportText.isEmpty());
        int errorCode = 0;
        try {
            // The sandbox's sign-in service is reachable, so the temporary key can be fetched and
            // the card reader at port 1 is the only part that fails.
            TClienLoginThreadIDCard::Run(
                {kSoftwareID, QStringLiteral("1.0.0.0"), sandbox.baseUrl().toString(), {}},
                settingsFor(keys.path(), QStringLiteral("http://127.0.0.1:1/sign_kta_cms")), errorCode);
            QFAIL("signed without a card reader");
        } catch (const soap::TransportError &) {
            QFAIL("the card reader's failure came as a failure of the sign-in service");
        } catch (const soap::Error &e) {
            QCOMPARE(e.message(), transportText);
        }
        QCOMPARE(errorCode, 0);
    }

    // What the workers send as TempKeySignature: the provider type, "!!!", the signature.
    void signedKeyText()
    {
        QTemporaryDir keys;
        SandboxProcess sandbox({}, {QStringLiteral("--demo-key-store"), keys.path()});
        QVERIFY2(sandbox.isRunning(), qPrintable(sandbox.errorText()));
        const SignatureEngineSettings settings = settingsFor(keys.path(), sandbox.cardReaderUrl().toString());
        // The blank at the end of the address is deliberate: the workers have to cope with an
        // address that was not trimmed.
        const LoginConnectionData connection{
            kSoftwareID, QStringLiteral("1.0.0.0"), sandbox.baseUrl().toString() + QStringLiteral(" "), {}};

        int errorCode = 0;
        QString sent;
        // The optional last argument receives the signed key text that was sent, which is not
        // visible in the result otherwise.
        const LoginResult card = TClienLoginThreadIDCard::Run(connection, settings, errorCode, &sent);
        QVERIFY2(sent.startsWith(QStringLiteral("424!!!")), qPrintable(sent.left(20)));
        // "424!!!" has 6 characters, so the Base64 text starts at index 6. The size limit only
        // tells a real signature from an empty or undecodable text; the service's acceptance is
        // the proof that it is right.
        QVERIFY(QByteArray::fromBase64(sent.mid(6).toLatin1()).size() > 100);
        QCOMPARE(card.TraderID, 2003);

        const QList<LoginContainerPtr> containers = SignatureLoginEngine(settings)->ContainerListWithCert();
        QCOMPARE(containers.size(), 1);
        // The container's own provider type must be the number that stands before "!!!" in the
        // text sent below, so 1200 here leads to "1200!!!" there.
        QCOMPARE(containers[0]->ProviderType, 1200u);
        QVERIFY(containers[0]->IsPasswordSet);
        // Emptied so that the check after the second worker cannot be met by the card's text.
        sent.clear();
        const LoginResult key = TClienLoginThreadDS::Run({containers[0], kDemoKeyPassword, connection},
                                                         settings, errorCode, &sent);
        QVERIFY2(sent.startsWith(QStringLiteral("1200!!!")), qPrintable(sent.left(20)));
        QCOMPARE(key.TraderID, 2001);
        QCOMPARE(key.FirmID, 1001);
        QCOMPARE(errorCode, 0);

        // The number is written as it is, without padding or a table of known types, and the
        // signature is appended unchanged.
        QCOMPARE(SignedKeyText(99999, QStringLiteral("QUJD")), QStringLiteral("99999!!!QUJD"));
    }

    // TSignED: one container is taken without asking, several are offered by their
    // certificates' names; a key with a password is asked for it; cancelling stops.
    void signED_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<std::optional<int>>("choice");
        QTest::addColumn<std::optional<QString>>("password");
        QTest::addColumn<bool>("signs");
        QTest::addColumn<QString>("signer");
        // No choice is given, yet the row must succeed. The answerer would cancel a choice window,
        // so success proves that a single container is taken without one.
        QTest::newRow("one container")
            << 1 << std::optional<int>() << std::optional<QString>(QStringLiteral("pw-Абрамович")) << true
            << QStringLiteral("Абрамович");
        QTest::newRow("second of two")
            << 2 << std::optional<int>(1) << std::optional<QString>(QStringLiteral("pw-Борисевич")) << true
            << QStringLiteral("Борисевич");
        // A correct password is ready but must not be used: the cancelled choice ends the call
        // before any password is asked.
        QTest::newRow("choice cancelled")
            << 2 << std::optional<int>() << std::optional<QString>(QStringLiteral("pw-Борисевич")) << false
            << QString();
        QTest::newRow("password cancelled")
            << 1 << std::optional<int>() << std::optional<QString>() << false << QString();
    }

    // Signs a small text by way of the component and then reads the signature back, so the signer
    // and the time are checked in the message itself and not only in what the component reports.
    void signED()
    {
        QFETCH(int, count);
        QFETCH(std::optional<int>, choice);
        QFETCH(std::optional<QString>, password);
        QFETCH(bool, signs);
        QFETCH(QString, signer);
        KeyStore store;
        store.add(QStringLiteral("Абрамович"), "\x11");
        if (count > 1)
            store.add(QStringLiteral("Борисевич"), "\x12");
        // Declared before the component, which keeps a pointer to it: locals are destroyed in
        // reverse order, so the engine is still alive when the component goes.
        signature::TSimpleSignVerify engine;
        engine.setKeyStoreFolder(store.dir.path());
        engine.setCryptoPort(1);
        TSignED component;
        component.setObjectName(QStringLiteral("SignED1"));
        component.setSimpleSignVerify(&engine);

        WindowAnswerer answerer;
        answerer.signerChoice = choice;
        answerer.password = password;
        QBuffer text;
        // Both buffers are handed over unopened; only the data of the first one is set.
        text.setData("подписываемый текст");
        QBuffer signatureStream;
        signature::TCertInfo info;
        const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7), Qt::UTC);
        // Cancelling is a result and not an error: the call returns false and throws nothing. The
        // failures in the next test come as exceptions.
        QCOMPARE(component.SignBuffer(text, signatureStream, &info, when), signs);
        if (count > 1) {
            // Two entries also mean that the window was shown exactly once, since the answerer
            // appends its items each time.
            QCOMPARE(answerer.signerItems.size(), 2);
            QVERIFY2(
                answerer.signerItems[0].startsWith(QStringLiteral("Абрамович  (Абрамович) на период с ")),
                qPrintable(answerer.signerItems[0]));
            QVERIFY2(
                answerer.signerItems[1].startsWith(QStringLiteral("Борисевич  (Борисевич) на период с ")),
                qPrintable(answerer.signerItems[1]));
        } else {
            QVERIFY(answerer.signerItems.isEmpty());
        }
        if (!signs) {
            // A cancelled call must not leave a partial signature that a caller could store.
            QVERIFY(signatureStream.data().isEmpty());
            return;
        }
        QCOMPARE(answerer.passwordTitles,
                 QStringList{QStringLiteral("Введите пароль для доступа к контейнеру \"%1\"").arg(signer)});
        // The container taken is remembered by the component, although it was found by the search
        // or the window and not set beforehand.
        QCOMPARE(component.ContainerNameAsContId(), signer);
        QVERIFY(component.Password().isEmpty()); // the asked password served this call only
        signature::TCertInfo read;
        signature::ReadSignerInfo(signatureStream.data(), read);
        QVERIFY2(read.CertName().startsWith(QStringLiteral("%1  (%1) на период с ").arg(signer)),
                 qPrintable(read.CertName()));
        // The signing time starts from the moment passed in and not from the clock of the machine.
        // For 05:06:07 any time up to 05:07:06 is accepted, which leaves room for the time the
        // signing itself takes.
        QVERIFY(read.SigningTime() >= when);
        QVERIFY(read.SigningTime() < when.addSecs(60));
    }

    // Takes one component through its failures in the order of its conditions: first no engine,
    // then an engine without certificates, then silent mode without a container name, and last a
    // missing file. Each step adds to the state left by the one before, so the order of the blocks
    // matters.
    void signEDFailures()
    {
        TSignED component;
        component.setObjectName(QStringLiteral("SignED1"));
        QBuffer text;
        text.setData("x");
        QBuffer signatureStream;
        try {
            component.SignBuffer(text, signatureStream, nullptr, {});
            QFAIL("signed without an engine");
        } catch (const std::exception &e) {
            // The component's object name stands at the start of the text, which is why it is set
            // above.
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("SignED1: Не заданно свойство SimpleSignVerify "));
        }
        QTemporaryDir empty;
        signature::TSimpleSignVerify engine;
        engine.setKeyStoreFolder(empty.path());
        engine.setCryptoPort(1);
        component.setSimpleSignVerify(&engine);
        try {
            component.SignBuffer(text, signatureStream, nullptr, {});
            QFAIL("signed without a certificate");
        } catch (const std::exception &e) {
            QCOMPARE(
                QString::fromUtf8(e.what()),
                QStringLiteral("Нет ни одного подходящего сертификата.\r\nЕсли у вас есть носитель ключевой "
                               "информации, вставьте его в USB-порт компьютера.\r\nЕсли носителя нет, "
                               "убедитесь, что CryptoService запущен и повторите операцию"));
        }
        // In silent mode no window may ask for a certificate, so the container has to be named in
        // advance. The same empty folder now gives the missing name as the reason and not the
        // missing certificates.
        component.setSilentMode(true);
        try {
            component.SignBuffer(text, signatureStream, nullptr, {});
            QFAIL("signed without a container name");
        } catch (const std::exception &e) {
            QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("Не задано имя контейнера."));
        }
        // The file is looked at before the container's name: the component is still silent and
        // unnamed, yet the message is about the file. A file that does not exist gets the same
        // text as one held by another process.
        try {
            component.SignFile(empty.filePath(QStringLiteral("нет.txt")), signatureStream, nullptr, {});
            QFAIL("signed a missing file");
        } catch (const std::exception &e) {
            QCOMPARE(
                QString::fromUtf8(e.what()),
                QStringLiteral("Выполнение операции невозможно, т.к. файл %1 используется другим процессом.")
                    .arg(empty.filePath(QStringLiteral("нет.txt"))));
        }
    }

    // Checks the two windows without a component. Texts, sizes and object names are compared
    // exactly, because they are part of what the user sees and of how the widgets are found.
    void signerForms()
    {
        TChooseSignerForm choose;
        QCOMPARE(choose.windowTitle(), QStringLiteral("Выберите сертификат для подписи:"));
        QCOMPARE(choose.lblCertName->text(), QStringLiteral("Владелец:"));
        QCOMPARE(choose.btnChoose->text(), QStringLiteral("Выбрать"));
        QCOMPARE(choose.btnCancel->text(), QStringLiteral("Отмена"));
        QVERIFY(!choose.btnChoose->isEnabled());
        choose.edtCertName->addItems({QStringLiteral("Первый"), QStringLiteral("Второй")});
        // The button follows the current item, not the number of items: it is enabled with an
        // index of 0 or more and disabled again at -1, although both names are still in the list.
        choose.edtCertName->setCurrentIndex(1);
        QVERIFY(choose.btnChoose->isEnabled());
        // The tool tip repeats the chosen line, so a name too long for the field can still be read
        // in full.
        QCOMPARE(choose.edtCertName->toolTip(), QStringLiteral("Второй"));
        choose.edtCertName->setCurrentIndex(-1);
        QVERIFY(!choose.btnChoose->isEnabled());
        // Both sizes are compared before the windows are shown, so a window manager cannot have
        // changed them yet.
        QCOMPARE(choose.size(), QSize(428, 119));

        TEnterPasswordForm enter;
        QCOMPARE(enter.windowTitle(), QStringLiteral("Введите пароль для доступа к личному ключу"));
        QCOMPARE(enter.lblPassword->text(), QStringLiteral("Пароль:"));
        QCOMPARE(enter.btnOk->text(), QStringLiteral("Ввод"));
        QCOMPARE(enter.edtPassword->echoMode(), QLineEdit::Password);
        QCOMPARE(enter.size(), QSize(418, 102));
        QVERIFY(enter.btnOk->isDefault());
        // The public member and the object name must lead to the same widget: WindowAnswerer uses
        // the members, other code may search by name.
        QCOMPARE(enter.findChild<QLineEdit *>(QStringLiteral("edtPassword")), enter.edtPassword);
        QCOMPARE(choose.findChild<QComboBox *>(QStringLiteral("edtCertName")), choose.edtCertName);
        choose.edtCertName->setCurrentIndex(0);
        choose.show();
        // Gives the window the title a signing call would set, so the picture shows it as the user
        // meets it.
        enter.setWindowTitle(QStringLiteral("Введите пароль для доступа к контейнеру \"Иванов\""));
        enter.show();
        QVERIFY(saveScreenshot(choose, QStringLiteral("signin-choose-signer")));
        QVERIFY(saveScreenshot(enter, QStringLiteral("signin-enter-password")));
    }
};

// The full QApplication is needed here, since the dialog and the signing windows are widgets.
QTEST_MAIN(TestSignInSignature)
#include "test_signin_signature.moc"
