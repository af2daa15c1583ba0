#include "formsplashzentrup.h"

#include "updatethread.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace update {

TFormSplashZentrup::TFormSplashZentrup(QWidget *parent)
    : QDialog(parent && parent->window()->isVisible() ? parent : nullptr),
      lbBackgroundMessage(new QLabel(this))
{
    setObjectName(QStringLiteral("FormSplashZentrup"));
    setWindowFlags((parentWidget() ? Qt::Dialog : Qt::Window) | Qt::FramelessWindowHint);
    setFixedSize(413, 98);

    lbBackgroundMessage->setObjectName(QStringLiteral("lbBackgroundMessage"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    lbBackgroundMessage->setFont(font);
    lbBackgroundMessage->setAlignment(Qt::AlignCenter);
    lbBackgroundMessage->setText(kMessageText);
    lbBackgroundMessage->setGeometry(8, 41, 397, 16);

    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

TFormSplashZentrup::~TFormSplashZentrup()
{
    FUpdateThread.cancel();
}

void TFormSplashZentrup::setRequest(const QString &SoftwareID, const QString &Version, const QString &URL,
                                    const soap::ProxySettings &Proxy)
{
    FSoftwareID = SoftwareID;
    FVersion = Version;
    FURL = URL;
    FProxy = Proxy;
}

void TFormSplashZentrup::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (FStarted)
        return;
    FStarted = true;
    FInProcess = true;
    FUpdateThread = TUpdateThread::Create(
        this,
        [this] {
            return UpdateInputs{FSoftwareID, FVersion, FURL, FProxy};
        },
        [this](const QString &ErrMsg, int ErrCode) {
            FInProcess = false;
            FErrCode = ErrCode;
            FErrMsg = ErrMsg;
            done(QDialog::Accepted);
        },
        [this](const std::exception &ErrorObject) {
            FInProcess = false;
            FErrCode = 1;
            FErrMsg = platform::errorText(ErrorObject);
            done(QDialog::Rejected);
        });
}

void TFormSplashZentrup::reject()
{
    // Closed by the user or the window manager before the answer: a check that did not
    // happen must not let the program go on.
    if (FInProcess) {
        FUpdateThread.cancel();
        FInProcess = false;
        FErrCode = 1;
        FErrMsg = kAbortedText;
    }
    QDialog::reject();
}

void TFormSplashZentrup::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // Anchored left, top and right.
    lbBackgroundMessage->setGeometry(8, 41, width() - 16, 16);
}

} // namespace update
