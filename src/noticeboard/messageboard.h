#pragma once

#include "soap/transport.h"

#include <QObject>
#include <QString>

namespace noticeboard {

// The notice-board component: fetches the operator's notices and shows them.
class TMessageBoard : public QObject, public soap::ProxyProperties {
    Q_OBJECT
public:
    explicit TMessageBoard(QObject *owner = nullptr);

    static QString DefaultAbout() { return QStringLiteral("ORVU MessageBoard v1.01"); }
    QString About() const { return DefaultAbout(); }
    void setAbout(const QString &) {} // the label cannot be changed

    QString Caption() const { return FCaption; }
    void setCaption(const QString &v) { FCaption = v; }
    QString SoftwareID() const { return FSoftwareID; }
    void setSoftwareID(const QString &v) { FSoftwareID = v; }
    QString URL() const { return FURL; }
    void setURL(const QString &v) { FURL = v; }

    // Why the last Execute fetched nothing: a missing property, or the text of the error box.
    QString ErrorMessage() const { return FErrorMessage; }

    // Fetches the notices under the waiting window and shows them unless they are blank;
    // failures are shown in a message box. True when the notices were received (blank ones
    // included), false when a property is missing, the fetch failed or the waiting window was
    // closed before the answer. The start-up goes on whatever the result.
    bool Execute();

private:
    QString FCaption = QStringLiteral("Доска объявлений");
    QString FSoftwareID;
    QString FURL;
    QString FErrorMessage;
};

} // namespace noticeboard
