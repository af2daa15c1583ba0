#include "pathloader.h"

#include "inifile.h"
#include "pathloadermenu.h"
#include "pathloaderthread.h"

#include "platform/proxydiscovery.h"
#include "platform/serviceworker.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>

namespace locator {

namespace {

QStringList endpointList(const QString &host)
{
    return {QStringLiteral("http://%1/scripts/PathLoaderSrv.dll").arg(host.trimmed())};
}

bool isBlank(QChar c)
{
    return c.unicode() >= 1 && c.unicode() <= 32;
}

} // namespace

QStringList PathLoaderHosts::defaultList() const
{
    return endpointList(defaultHost) + endpointList(defaultAddress);
}

QStringList PathLoaderHosts::localList() const
{
    return endpointList(localAddress);
}

QStringList SplitLines(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(text.mid(start, i - start));
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.append(text.mid(start));
    return lines;
}

QStringList SplitPathFields(const QString &line)
{
    QString text = line;
    text.replace(QLatin1Char('\t'), QLatin1Char('\n'));
    return SplitLines(text);
}

QStringList SplitDelimitedText(const QString &text)
{
    QStringList items;
    const qsizetype n = text.size();
    qsizetype p = 0;
    auto skipBlanks = [&] {
        while (p < n && isBlank(text[p]))
            ++p;
    };
    skipBlanks();
    while (p < n) {
        QString item;
        if (text[p] == u'"') {
            ++p;
            while (p < n) {
                if (text[p] == u'"') {
                    if (p + 1 < n && text[p + 1] == u'"') {
                        item += u'"';
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                item += text[p++];
            }
        } else {
            const qsizetype from = p;
            while (p < n && !isBlank(text[p]) && text[p] != u';')
                ++p;
            item = text.mid(from, p - from);
        }
        items.append(item);
        skipBlanks();
        if (p < n && text[p] == u';') {
            if (p + 1 == n)
                items.append(QString());
            ++p;
            skipBlanks();
        }
    }
    return items;
}

soap::SystemProxy SystemProxyOf(const platform::DiscoveredProxy &found)
{
    return {found.server, found.user, found.password};
}

bool ShowPathLoaderBusy(PathLoaderConnection &connection)
{
    QObject window; // the callbacks' receiver: gone with this call, and the worker with it
    QEventLoop loop;
    bool succeeded = false;
    bool done = false;
    if (!connection.proxy.system)
        connection.proxy.system = SystemProxyOf(platform::GetSystemProxy());
    const PathLoaderInputs inputs{connection.pathLoaderURL, connection.proxy, connection.softwareID,
                                  connection.menuID};
    QApplication::setOverrideCursor(Qt::WaitCursor);
    TPathLoaderThread::Create(
        &window, [inputs] { return inputs; },
        [&](const QString &menu, const QString &paths) {
            connection.menu = menu;
            connection.paths = paths;
            succeeded = done = true;
            loop.quit();
        },
        [&](const std::exception &error, int code) {
            const QString message = platform::errorText(error);
            connection.errorMessage = code > 0 ? QStringLiteral("(%1) %2").arg(code).arg(message) : message;
            done = true;
            loop.quit();
        });
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    QApplication::restoreOverrideCursor();
    if (!succeeded)
        QMessageBox::critical(nullptr, connection.caption, connection.errorMessage);
    return succeeded;
}

TPathLoader::TPathLoader(QObject *owner)
    : QObject(owner), FPathLoaderURL(FHosts.defaultList()), FShowConnection(&ShowPathLoaderBusy),
      FShowMenu(&ShowPathLoaderMenu), FShowError([](const QString &caption, const QString &text) {
          QMessageBox::critical(nullptr, caption, text);
      })
{
}

QString TPathLoader::EndpointListText() const
{
    switch (FPathLoaderURLType) {
    case plLocal:
        return FHosts.localList().join(QLatin1Char('\n'));
    case plCustom: {
        // The default list when the list's text is empty (no lines, or one empty line).
        const QString text = FPathLoaderURL.join(QLatin1Char('\n'));
        if (!text.isEmpty())
            return text;
        break;
    }
    case plDefault:
        break;
    }
    return FHosts.defaultList().join(QLatin1Char('\n'));
}

bool TPathLoader::Execute()
{
    FPaths.clear();
    FMenuCaption.clear();
    FBasePath.clear();
    FErrorMessage.clear();

    PathLoaderConnection connection;
    connection.caption = FCaption;
    connection.pathLoaderURL = EndpointListText();
    connection.connectionDelay = FConnectionDelay;
    connection.allowSetProxy = FAllowSetProxy;
    connection.softwareID = FSoftwareID;
    connection.menuID = FMenuID;
    connection.proxy = FProxy;
    if (!FShowConnection(connection)) {
        FErrorMessage = connection.errorMessage;
        return false;
    }
    FProxy = connection.proxy;

    const QStringList menu = SplitLines(connection.menu);
    const int choice = menu.size() >= 2 ? FShowMenu(FCaption, menu) : 0;
    if (choice < 0 || choice >= menu.size())
        return false;

    const QStringList pathLines = SplitLines(connection.paths);
    const QStringList paths = choice < pathLines.size() ? SplitPathFields(pathLines[choice]) : QStringList();
    // The program reads the trading, update, sign-in and notice paths without asking.
    if (paths.size() < 4) {
        FErrorMessage =
            QStringLiteral("Служба поиска серверов ОРВУ не сообщила адреса служб для подключения «%1».")
                .arg(menu[choice]);
        FShowError(FCaption, FErrorMessage);
        return false;
    }
    FMenuCaption = menu[choice];
    FPaths = paths;
    FBasePath = FPaths[0];
    return true;
}

void ReadPathLoaderSettings(TPathLoader &loader, const QString &fileName)
{
    const IniFile ini(fileName);
    const QString section = QStringLiteral("PathLoader");
    PathLoaderHosts hosts;
    hosts.defaultHost = ini.ReadString(section, QStringLiteral("DefaultHost"), hosts.defaultHost);
    hosts.defaultAddress = ini.ReadString(section, QStringLiteral("DefaultAddress"), hosts.defaultAddress);
    hosts.localAddress = ini.ReadString(section, QStringLiteral("LocalAddress"), hosts.localAddress);
    loader.setBuiltInHosts(hosts);

    loader.setMenuID(ini.ReadString(section, QStringLiteral("MenuID"), QString()));
    loader.setAllowSetProxy(ini.ReadBool(section, QStringLiteral("AllowSetProxy"), true));
    switch (ini.ReadInteger(section, QStringLiteral("PathLoaderURLType"), 0)) {
    case 1:
        loader.setPathLoaderURLType(plLocal);
        loader.setPathLoaderURL(hosts.defaultList());
        break;
    case 2:
        loader.setPathLoaderURLType(plCustom);
        loader.setPathLoaderURL(
            SplitDelimitedText(ini.ReadString(section, QStringLiteral("PathLoaderURL"), {})));
        break;
    default:
        loader.setPathLoaderURLType(plDefault);
        loader.setPathLoaderURL(hosts.defaultList());
        break;
    }

    if (loader.AllowSetProxy()) {
        loader.setProxy(QString());
        loader.setProxyUserName(QString());
        loader.setProxyPassword(QString());
    } else {
        const QString proxy = QStringLiteral("Proxy");
        loader.setProxy(ini.ReadString(proxy, QStringLiteral("ProxyServer"), QString()));
        loader.setProxyUserName(ini.ReadString(proxy, QStringLiteral("ProxyUser"), QString()));
        loader.setProxyPassword(ini.ReadString(proxy, QStringLiteral("ProxyPassword"), QString()));
    }
}

} // namespace locator
