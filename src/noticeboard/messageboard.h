#pragma once

#include "soap/transport.h"

#include <QObject>
#include <QString>

namespace noticeboard {

// The notice-board component: fetches the operator's notices and shows them.
class TMessageBoard : public QObject {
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
    QString Proxy() const { return FProxy.proxy; }
    void setProxy(const QString &v) { FProxy.proxy = v; }
    QString ProxyUserName() const { return FProxy.user; }
    void setProxyUserName(const QString &v) { FProxy.user = v; }
    QString ProxyPassword() const { return FProxy.password; }
    void setProxyPassword(const QString &v) { FProxy.password = v; }
    // The three proxy properties with the system's proxy behind an empty one.
    const soap::ProxySettings &proxySettings() const { return FProxy; }
    void setProxySettings(const soap::ProxySettings &v) { FProxy = v; }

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
    soap::ProxySettings FProxy;
    QString FErrorMessage;
};

} // namespace noticeboard
