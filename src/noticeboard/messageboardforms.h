#pragma once

#include "platform/serviceworker.h"
#include "soap/transport.h"

#include <QDialog>
#include <QIcon>
#include <QString>

#include <exception>

class QLabel;
class QPushButton;
class QTextBrowser;

namespace noticeboard {

// Every LF of the service's text becomes CR LF CR LF, so that the notices stand apart by an
// empty line. Nothing else changes (a CR LF of the service's becomes CR CR LF CR LF).
QString NoticesText(const QString &response);

// The borderless waiting window: runs the notice-board worker while it is shown and closes
// with Accepted when the notices arrived, with Rejected after an error box.
class TfmBackground : public QDialog {
    Q_OBJECT
public:
    explicit TfmBackground(QWidget *parent = nullptr);
    ~TfmBackground() override;

    // Filled by the component before the window shows.
    QString FCaption;
    QString FSoftwareID;
    QString FURL;
    soap::ProxySettings FProxy;
    // The notices as received, once the window closed with Accepted.
    QString FResponse;
    // The text of the error box, once one was shown.
    QString FErrorText;
    // True while a worker runs.
    bool InProcess = false;

    QLabel *lbBackgroundMessage;

    // Closing by any other way than the worker's report abandons the worker.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void SendDataToComponent(const QString &Response);
    void SendErrorToComponent(const std::exception &ErrorObject, int ErrorCode);

    platform::WorkerHandle FActiveThread;
    bool FWorkerStarted = false;
};

// The notices window.
class TfmMessageBoard : public QDialog {
    Q_OBJECT
public:
    explicit TfmMessageBoard(QWidget *parent = nullptr);

    // Shows the text in memNotices, a paragraph for every CR LF, CR or LF, with web and mail
    // addresses as links that open in the user's browser or mail program.
    void SetNotices(const QString &text);

    QTextBrowser *memNotices;
    QPushButton *btnClose;

protected:
    void resizeEvent(QResizeEvent *event) override;
};

// The notices window's own icon: a note pinned to a board.
QIcon NoticeBoardIcon();

} // namespace noticeboard
