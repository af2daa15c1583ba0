// The start-up chain's service steps: locator, data module, update check, sign-in, notices.

#include "startupchain.h"

#include "createoffert.h"

#include "locator/pathloader.h"
#include "locator/pathloaderconnection.h"
#include "noticeboard/messageboard.h"
#include "signin/clientlogin.h"
#include "signin/clientloginthreadds.h"
#include "update/updatecomp.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QWidget>

namespace workspace {

namespace {

// Qt has no application-wide hint time: a widget shows its hint for its own
// toolTipDuration, or for a time that grows with the text when it has none. The filter
// gives every widget without a time of its own the program's time just before its hint
// is shown.
class HintTimeFilter : public QObject {
    Q_OBJECT
public:
    HintTimeFilter(int ms, QObject *parent) : QObject(parent), m_ms(ms)
    {
        setObjectName(QStringLiteral("HintTimeFilter"));
    }
    void setTime(int ms) { m_ms = ms; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip && watched->isWidgetType()) {
            auto *widget = static_cast<QWidget *>(watched);
            if (widget->toolTipDuration() < 0)
                widget->setToolTipDuration(m_ms);
        }
        return false;
    }

private:
    int m_ms;
};

void setHintHidePause(int ms)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (auto *filter = app->findChild<HintTimeFilter *>(QString(), Qt::FindDirectChildrenOnly)) {
        filter->setTime(ms);
        return;
    }
    app->installEventFilter(new HintTimeFilter(ms, app));
}

QString executableBaseName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

} // namespace

StartupChain::StartupChain(tradingservice::TDModuleInitF &dm, TCreateOffertF &window)
    : QObject(&window), m_dm(dm), m_window(window)
{
    setObjectName(QStringLiteral("StartupChain"));
    PathLoader1 = new locator::TPathLoader(this);
    PathLoader1->setObjectName(QStringLiteral("PathLoader1"));
    PathLoader1->setSoftwareID(locator::kSoftwareID);
    PathLoader1->setShowConnection(&locator::ShowPathLoaderConnection);

    updtcmp1 = new update::TUpdateComp(GetVersionStr(), this);
    updtcmp1->setObjectName(QStringLiteral("updtcmp1"));
    updtcmp1->setSoftwareID(locator::kSoftwareID);
    updtcmp1->setLanguage(update::ru);

    clntlgn1 = new signin::TClientLogin(this);
    clntlgn1->setObjectName(QStringLiteral("clntlgn1"));
    clntlgn1->setSoftwareID(locator::kSoftwareID);
    clntlgn1->setSignatureEngine(signin::SignatureLoginEngine());

    msgbrd1 = new noticeboard::TMessageBoard(this);
    msgbrd1->setObjectName(QStringLiteral("msgbrd1"));
    msgbrd1->setSoftwareID(locator::kSoftwareID);
    msgbrd1->setCaption(QStringLiteral("Доска объявлений ОРВУ"));
}

bool StartupChain::StartUp(const QString &settingsFile)
{
    return StartServices(settingsFile) && m_window.FormCreate();
}

bool StartupChain::StartServices(const QString &settingsFile)
{
    const QString version = GetVersionStr();
    const QString exeName = executableBaseName();

    locator::ReadPathLoaderSettings(*PathLoader1, settingsFile);
    PathLoader1->setCaption(QStringLiteral("%1 %2").arg(exeName, version));
    if (!PathLoader1->Execute())
        return false;

    setHintHidePause(10000);

    m_proxy = PathLoader1->proxySettings();
    const QStringList paths = PathLoader1->Paths();
    m_dm.setBasePath(QUrl(PathLoader1->BasePath()));
    m_dm.setProxy(m_proxy);

    updtcmp1->setProxySettings(m_proxy);
    updtcmp1->setServerPath(paths.value(1));
    updtcmp1->PrepareFiles(updtcmp1->ExecutablePath());
    if (const int verdict = updtcmp1->Execute(); verdict == 1 || verdict == 2)
        return false;

    clntlgn1->setCaption(exeName + QStringLiteral(": v") + version);
    clntlgn1->setLoginURL(paths.value(2));
    clntlgn1->setProxySettings(m_proxy);
    if (!clntlgn1->Execute())
        return false;
    m_window.setIdentity(clntlgn1->FirmID(), clntlgn1->TraderID());

    // The notices are a courtesy: whatever happens there, the start-up goes on.
    msgbrd1->setURL(paths.value(3));
    msgbrd1->setProxySettings(m_proxy);
    msgbrd1->Execute();
    return true;
}

} // namespace workspace

#include "startupchain.moc"
