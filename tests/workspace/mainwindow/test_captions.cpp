// Captions as the program gives them: the application set up as the program does it, its
// windows and message boxes show exactly their own captions, with nothing of Qt's added.

#include "signin/clientlogin.h"
#include "signin/fmclientlogin.h"
#include "tradingservice/dmoduleinit.h"
#include "workspace/common/messages.h"
#include "workspace/mainwindow/createoffert.h"
#include "workspace/mainwindow/program.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>

using namespace workspace;

namespace {

const QString kProgramTitle = QStringLiteral("Заявки на торги по секции металлопродукция");
const QString kSignInCaption = QStringLiteral("vaskrel: v1.0.0.0");

// Notes the caption of every dialog as it is shown and closes it (OK for a message box,
// cancel for any other).
class CaptionWatcher : public QObject {
public:
    QStringList shown;

    CaptionWatcher() { qApp->installEventFilter(this); }
    ~CaptionWatcher() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *dialog = qobject_cast<QDialog *>(object);
        if (!dialog || event->type() != QEvent::Show)
            return false;
        shown.append(dialog->objectName() + u'|' + dialog->windowTitle() + u'|' +
                     (dialog->windowHandle() ? dialog->windowHandle()->title() : QString()));
        QTimer::singleShot(0, dialog, [dialog] {
            if (auto *box = qobject_cast<QMessageBox *>(dialog))
                box->button(QMessageBox::Ok)->click();
            else
                dialog->reject();
        });
        return false;
    }
};

} // namespace

class TestCaptions : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { setUpApplication(*qApp); }

    // Qt adds a display name, once the program gives one, to the caption of every window
    // ("vaskrel 1.0.0.0 — …" in the frame, cut short in narrow ones). Without one, the display
    // name is merely the application's name and follows it.
    void noDisplayNameOfQts()
    {
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("vaskrel"));
        QCoreApplication::setApplicationName(QStringLiteral("vaskrel-probe"));
        const QString displayName = QGuiApplication::applicationDisplayName();
        QCoreApplication::setApplicationName(QStringLiteral("vaskrel"));
        QCOMPARE(displayName, QStringLiteral("vaskrel-probe"));
    }

    void windowsAndMessageBoxes()
    {
        tradingservice::TDModuleInitF dm;
        TCreateOffertF window(dm);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("ЗАЯВКИ НА ТОРГИ ПО СЕКЦИИ МЕТАЛЛОПРОДУКЦИИ"));
        QCOMPARE(window.windowHandle()->title(),
                 QStringLiteral("ЗАЯВКИ НА ТОРГИ ПО СЕКЦИИ МЕТАЛЛОПРОДУКЦИИ"));

        CaptionWatcher watcher;
        showMessage(&window, QStringLiteral("Заявка подана."));
        showError(&window, QStringLiteral("Сервис недоступен"));

        // The sign-in dialog and its message box, captioned by the component.
        signin::TClientLogin login;
        login.setCaption(kSignInCaption);
        login.setLoginURL(QStringLiteral("http://127.0.0.1:1"));
        login.setSoftwareID(QStringLiteral("{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}"));
        QVERIFY(!login.Execute());
        login.setSoftwareID(QString());
        QVERIFY(!login.Execute());

        QCOMPARE(watcher.shown, (QStringList{u'|' + kProgramTitle + u'|' + kProgramTitle,
                                             u'|' + kProgramTitle + u'|' + kProgramTitle,
                                             "fmClientLogin|" + kSignInCaption + u'|' + kSignInCaption,
                                             u'|' + kSignInCaption + u'|' + kSignInCaption}));
    }
};

QTEST_MAIN(TestCaptions)
#include "test_captions.moc"
