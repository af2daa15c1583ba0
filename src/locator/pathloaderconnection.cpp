/*
 * Runs the locator request behind a modal dialog that shows its progress, lets the user stop or
 * repeat it, and offers proxy fields where the caller allows them. Prepare loads the caller's
 * inputs and starts a delay timer; the timer starts the worker, whose callbacks either accept the
 * dialog or store the error and switch to the error view. TakeResults then copies the outcome back
 * while the window still exists. SetShowMode derives visibility, texts and height from the mode,
 * FAllowSetProxy and FErrorCode, so those two must be set before it is called. FInProcess tells
 * the ways out whether a request has to be cancelled.
 */
#include "pathloaderconnection.h"

#include "inifile.h"
#include "pathloaderthread.h"

#include "platform/appinfo.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGroupBox>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTimer>
#include <QToolTip>
#include <QUrl>
#include <QVBoxLayout>

#include <tuple>

namespace locator {

namespace {

// The hint pause of the window: long enough for the proxy explanations to be read.
constexpr int kHintHidePauseMs = 999999;
// Used when no delay applies. Prepare runs before exec(), so even this short wait lets the request
// start from the dialog's own event loop.
constexpr int kMinimumDelayMs = 100;

const QString kProxyHintHeading =
    QStringLiteral("Прокси – промежуточный компьютер, который является посредником между\n"
                   "Вашим компьютером и Интернетом. Через него проходят все Ваши обращения\n"
                   "в Интернет. Прокси их обрабатывает, и результаты передает Вам.");

// The area of the group box's caption that explains the word "прокси".
const QRect kProxyHintArea(QPoint(64, 4), QPoint(100, 12));

// A menu label only: miBrowserClick takes the server from the discovered record, so this text
// never gets into the server field.
const QString kNoProxy = QStringLiteral("без прокси");

// Every mode other than connecting and stopped gets the red cross, in line with SetShowMode, which
// treats such modes as errors in its texts.
QPixmap statusPicture(int mode)
{
    // A new pixmap's content is undefined, so it has to be filled before the disc is drawn, or the
    // corners would show garbage.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF disc(1.5, 1.5, 29, 29);
    switch (mode) {
    case TfmPathLoaderConnection::ModeConnecting: { // a globe
        p.setPen(QPen(QColor(0x1f, 0x5f, 0xa8), 1.6));
        p.setBrush(QColor(0x5a, 0x9b, 0xe0));
        p.drawEllipse(disc);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(QColor(0xe8, 0xf2, 0xfc), 1.3));
        p.drawEllipse(QRectF(9.5, 1.5, 13, 29));
        p.drawLine(QPointF(16, 1.5), QPointF(16, 30.5));
        p.drawLine(QPointF(1.5, 16), QPointF(30.5, 16));
        p.drawLine(QPointF(4.5, 9), QPointF(27.5, 9));
        p.drawLine(QPointF(4.5, 23), QPointF(27.5, 23));
        break;
    }
    case TfmPathLoaderConnection::ModeStopped: { // a stop sign with a hand's pause bars
        p.setPen(QPen(QColor(0xa8, 0x6a, 0x00), 1.6));
        p.setBrush(QColor(0xf0, 0xa8, 0x20));
        p.drawEllipse(disc);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(10, 9, 4.5, 14), 1, 1);
        p.drawRoundedRect(QRectF(17.5, 9, 4.5, 14), 1, 1);
        break;
    }
    default: { // a red disc with a cross
        p.setPen(QPen(QColor(0x9a, 0x10, 0x10), 1.6));
        p.setBrush(QColor(0xd8, 0x2c, 0x2c));
        p.drawEllipse(disc);
        p.setPen(QPen(Qt::white, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(11, 11), QPointF(21, 21));
        p.drawLine(QPointF(21, 11), QPointF(11, 21));
        break;
    }
    }
    return pixmap;
}

// A browser's badge for the import menu: its colour with its initial.
QIcon browserIcon(const QColor &colour, const QString &initial)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
    QFont font = p.font();
    font.setPixelSize(10);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, initial);
    return QIcon(pixmap);
}

// The running program's bare name, without folder and extension.
QString appFileName()
{
    // Only the last extension is dropped: "a.b.exe" gives "a.b".
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
}

// A value inside the mail link's query: characters that would end or change the query are
// escaped, line breaks become the mail's own.
QString mailValue(const QString &text)
{
    QString out;
    out.reserve(text.size());
    // One pass over the source characters, so the percent signs written here are not escaped a
    // second time. "50%", CR LF, "A&B" becomes "50%25%0D%0AA%26B". Blanks stay as they are;
    // MailReport replaces them at the end.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'%')
            out += QLatin1String("%25");
        else if (c == u'&')
            out += QLatin1String("%26");
        else if (c == u'#')
            out += QLatin1String("%23");
        else if (c == u'\r' || c == u'\n') {
            // CR LF is one break: skipping its LF keeps it from being written as two.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            out += QLatin1String("%0D%0A");
        } else
            out += c;
    }
    return out;
}

void openThroughDesktop(const QString &url)
{
    QUrl target(url, QUrl::TolerantMode);
    if (target.scheme().isEmpty())
        target = QUrl::fromUserInput(url);
    QDesktopServices::openUrl(target);
}

} // namespace

// ---------------------------------------------------------------------------------------------

TRichEditURL::TRichEditURL(QWidget *parent) : QTextBrowser(parent)
{
    // QTextBrowser would otherwise follow a clicked link itself and replace the tips with the
    // target; clicks are reported through OnURLClick instead.
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

// Appends the text at the end of the document, one block for each line, with web and mail
// addresses turned into anchors that mousePressEvent can find. The bold flag applies to the links
// as well, because their format starts as a copy of the plain one.
void TRichEditURL::AddLines(const QString &text, bool bold)
{
    // Blanks, quotes, angle brackets and parentheses end an address, so one written in
    // parentheses, as the mail address in FillTips is, does not take the closing parenthesis into
    // the link. The expression is static and so is built once.
    static const QRegularExpression link(QStringLiteral(R"((?:(?:https?|ftp)://|mailto:|www\.)[^\s<>"()]+)"),
                                         QRegularExpression::CaseInsensitiveOption);
    QTextCharFormat plain;
    plain.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    QTextCharFormat anchor = plain;
    anchor.setAnchor(true);
    anchor.setForeground(palette().link());
    anchor.setFontUnderline(true);

    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // The line break put in place of an empty text ends one empty line; that is how FillTips gets
    // its blank spacer from an empty string.
    for (const QString &line : SplitLines(text.isEmpty() ? QStringLiteral("\n") : text)) {
        // An empty document already has one block, and the first heading goes into it; opening
        // another would leave a blank line above the heading.
        if (!document()->isEmpty() || cursor.position() > 0)
            cursor.insertBlock();
        qsizetype from = 0;
        for (auto it = link.globalMatch(line); it.hasNext();) {
            const auto m = it.next();
            QString url = m.captured();
            // A sentence's full stop or comma after an address is not part of it.
            while (!url.isEmpty() && QStringLiteral(".,;:!?").contains(url.back()))
                url.chop(1);
            cursor.insertText(line.mid(from, m.capturedStart() - from), plain);
            anchor.setAnchorHref(url);
            cursor.insertText(url, anchor);
            from = m.capturedStart() + url.size();
        }
        cursor.insertText(line.mid(from), plain);
    }
}

void TRichEditURL::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        const QString url = anchorAt(event->pos());
        if (!url.isEmpty()) {
            try {
                emit OnURLClick(url);
            } catch (...) {
                // A failing handler must not take the text control with it.
            }
        }
    }
    // The base class gets the press in every case, link or not, so placing the cursor and
    // selecting text go on working.
    QTextBrowser::mousePressEvent(event);
}

// ---------------------------------------------------------------------------------------------

PathLoaderConnectionOptions ReadPathLoaderConnectionOptions(const QString &settingsFile)
{
    PathLoaderConnectionOptions options;
    const IniFile ini(settingsFile);
    const QString mail =
        ini.ReadString(QStringLiteral("PathLoader"), QStringLiteral("SupportMail"), QString()).trimmed();
    // A missing or blank entry leaves the address that the options start with.
    if (!mail.isEmpty())
        options.supportMail = mail;
    return options;
}

// Builds the window up to the point where Prepare can be called. The controls come before the
// proxy discovery's results are used, because FillProxyMenu walks the actions that CreateControls
// makes.
TfmPathLoaderConnection::TfmPathLoaderConnection(const PathLoaderConnectionOptions &options, QWidget *parent)
    : QDialog(parent), FOptions(options)
{
    // redtTipsURLClick calls this function without testing it, so an unset one must be filled
    // here.
    if (!FOptions.openURL)
        FOptions.openURL = &openThroughDesktop;
    setObjectName(QStringLiteral("fmPathLoaderConnection"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // Sized in pixels because the controls sit at fixed pixel positions. It has to be set before
    // CreateControls, which copies it for the bold status line.
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    setFont(font);

    CreateControls();

    // Discovery runs once for each window. The menu, the server field and the comparison in
    // RequestProxy all use these same stored records, so they cannot disagree.
    const platform::ProxyDiscovery found = platform::discoverProxies(FOptions.discovery);
    FBrowserKind = found.browserKind;
    FSystemProxy = found.systemProxy;
    FDefaultProxy = found.defaultBrowserProxy;
    FillProxyMenu();

    // Has to follow the creation of all controls: a child made later would not pass its tooltip
    // events through eventFilter.
    for (QWidget *child : findChildren<QWidget *>())
        child->installEventFilter(this);
}

// The worker's callbacks hold a pointer to this window, so the request is given up before the
// members go.
TfmPathLoaderConnection::~TfmPathLoaderConnection()
{
    CancelSeries();
}

void TfmPathLoaderConnection::CreateControls()
{
    auto place = [](QWidget *w, const char *name, int left, int top, int width, int height) {
        w->setObjectName(QLatin1String(name));
        w->setGeometry(left, top, width, height);
    };

    auto *main = new QVBoxLayout(this);
    main->setContentsMargins(0, 0, 0, 0);
    main->setSpacing(0);
    // The layout must not impose a size of its own; SetShowMode fixes the window's size for each
    // mode.
    main->setSizeConstraint(QLayout::SetNoConstraint);

    pnlInfo = new QWidget(this);
    pnlInfo->setObjectName(QStringLiteral("pnlInfo"));
    auto *info = new QVBoxLayout(pnlInfo);
    info->setContentsMargins(0, 0, 0, 0);
    info->setSpacing(0);
    main->addWidget(pnlInfo, 1);

    pnlStatus = new QWidget(pnlInfo);
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    pnlStatus->setFixedHeight(kStatusHeight);
    info->addWidget(pnlStatus);
    for (auto [img, name, mode] : {std::tuple{&imgConnection, "imgConnection", int(ModeConnecting)},
                                   std::tuple{&imgAbort, "imgAbort", int(ModeStopped)},
                                   std::tuple{&imgError, "imgError", int(ModeError)}}) {
        *img = new QLabel(pnlStatus);
        // The three pictures share one place, and SetShowMode shows the one that belongs to the
        // mode.
        place(*img, name, 16, 16, 32, 32);
        (*img)->setPixmap(statusPicture(mode));
    }
    lblStatus = new QLabel(pnlStatus);
    place(lblStatus, "lblStatus", 64, 24, 340, 16);
    QFont bold = font();
    bold.setBold(true);
    lblStatus->setFont(bold);
    lblStatus->setWordWrap(true);

    pnlTips = new QWidget(pnlInfo);
    pnlTips->setObjectName(QStringLiteral("pnlTips"));
    auto *tips = new QVBoxLayout(pnlTips);
    tips->setContentsMargins(3, 0, 3, 0);
    redtTips = new TRichEditURL(pnlTips);
    redtTips->setObjectName(QStringLiteral("redtTips"));
    redtTips->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    redtTips->setFrameShape(QFrame::StyledPanel);
    tips->addWidget(redtTips);
    info->addWidget(pnlTips, 1);
    connect(redtTips, &TRichEditURL::OnURLClick, this, &TfmPathLoaderConnection::redtTipsURLClick);

    pnlAction = new QWidget(pnlInfo);
    pnlAction->setObjectName(QStringLiteral("pnlAction"));
    pnlAction->setFixedHeight(kActionHeight);
    info->addWidget(pnlAction);
    btnAbort = new QPushButton(QStringLiteral("Прервать"), pnlAction);
    place(btnAbort, "btnAbort", 150, 8, 120, 25);
    // Lies exactly over btnAbort; SetShowMode keeps just one of the two visible.
    btnTryAgain = new QPushButton(QStringLiteral("Попробовать снова"), pnlAction);
    place(btnTryAgain, "btnTryAgain", 150, 8, 120, 25);
    connect(btnAbort, &QPushButton::clicked, this, &TfmPathLoaderConnection::btnAbortClick);
    connect(btnTryAgain, &QPushButton::clicked, this, &TfmPathLoaderConnection::btnTryAgainClick);

    pnlProxy = new QWidget(this);
    pnlProxy->setObjectName(QStringLiteral("pnlProxy"));
    pnlProxy->setFixedHeight(kProxyHeight);
    main->addWidget(pnlProxy);
    gbProxy = new QGroupBox(QStringLiteral("Настройка прокси для доступа в Интернет"), pnlProxy);
    place(gbProxy, "gbProxy", 8, 0, 404, 119);
    gbProxy->setToolTip(kProxyHintHeading);
    // Label and box are references to the member pointers, so the call also fills the members. The
    // label sits 4 pixels lower than its box to line up with the text: top 24 puts the label at
    // 28.
    auto edit = [this, &place](QLabel *&label, const char *labelName, const QString &caption, QLineEdit *&box,
                               const char *boxName, int top) {
        label = new QLabel(caption, gbProxy);
        place(label, labelName, 10, top + 4, 84, 13);
        box = new QLineEdit(gbProxy);
        place(box, boxName, 96, top, 255, 21);
        label->setBuddy(box);
    };
    edit(lblProxyServer, "lblProxyServer", QStringLiteral("Сервер:порт"), edtProxyServer, "edtProxyServer",
         24);
    edit(lblProxyUser, "lblProxyUser", QStringLiteral("Пользователь"), edtProxyUser, "edtProxyUser", 53);
    edit(lblProxyPassword, "lblProxyPassword", QStringLiteral("Пароль"), edtProxyPassword, "edtProxyPassword",
         82);
    edtProxyServer->setToolTip(
        QStringLiteral("Если не заполнено, берется системный прокси (из Internet Explorer)"));
    edtProxyPassword->setEchoMode(QLineEdit::Password);
    btnImportProxy = new QPushButton(QStringLiteral("..."), gbProxy);
    place(btnImportProxy, "btnImportProxy", 367, 24, 21, 21);
    btnImportProxy->setToolTip(QStringLiteral("Импорт настроек прокси из браузера"));
    // Push buttons in a QDialog are auto-default, so without this Enter in a proxy field could
    // open the import menu.
    btnImportProxy->setAutoDefault(false);
    connect(btnImportProxy, &QPushButton::clicked, this, &TfmPathLoaderConnection::btnImportProxyClick);

    tmrDelay = new QTimer(this);
    tmrDelay->setObjectName(QStringLiteral("tmrDelay"));
    tmrDelay->setSingleShot(true);
    // Only a starting value: Prepare sets the interval again before it starts the timer.
    tmrDelay->setInterval(kMinimumDelayMs);
    connect(tmrDelay, &QTimer::timeout, this, &TfmPathLoaderConnection::tmrDelayTimer);

    pmnuProxy = new QMenu(this);
    pmnuProxy->setObjectName(QStringLiteral("pmnuProxy"));
    struct Item {
        const char *name;
        int tag;
        const char *caption;
        QIcon icon;
    };
    // The tags link three places: FillProxyMenu compares them with the number of FBrowserKind, and
    // miBrowserClick picks the proxy record by them, with 0 for the system. They must keep
    // matching the browser kind's values. The captions do not stay, since FillProxyMenu puts the
    // proxy servers in their place; the icon then tells the source.
    const Item items[] = {
        {"miFirefox", 1, "Mozilla Firefox", browserIcon(QColor(0xe6, 0x60, 0x00), QStringLiteral("F"))},
        {"miOpera", 2, "Opera", browserIcon(QColor(0xcc, 0x0f, 0x16), QStringLiteral("O"))},
        {"miChrome", 3, "Google Chrome", browserIcon(QColor(0x1a, 0x73, 0xe8), QStringLiteral("C"))},
        {"miSafari", 4, "Apple Safari", browserIcon(QColor(0x00, 0x8c, 0xd8), QStringLiteral("S"))},
        // The system's own settings: the desktop's proxy on this platform.
        {"miIE", 0, "Internet Explorer", style()->standardIcon(QStyle::SP_ComputerIcon)},
    };
    for (const Item &item : items) {
        auto *action = new QAction(item.icon, QString::fromUtf8(item.caption), pmnuProxy);
        action->setObjectName(QLatin1String(item.name));
        action->setData(item.tag);
        pmnuProxy->addAction(action);
        // The tag is captured by value, because the item array is gone by the time the user picks
        // an entry.
        connect(action, &QAction::triggered, this, [this, tag = item.tag] { miBrowserClick(tag); });
    }
}

void TfmPathLoaderConnection::FillProxyMenu()
{
    for (QAction *action : pmnuProxy->actions()) {
        const int tag = action->data().toInt();
        // At most two entries remain: the system's, and the one whose tag equals the default
        // browser's kind. A kind that matches no browser tag leaves the system's alone.
        action->setVisible(tag == 0 || tag == int(FBrowserKind));
        const QString server = tag == 0 ? FSystemProxy.server : FDefaultProxy.server;
        // A single "&" in a menu text marks a shortcut and is not shown, so it is doubled:
        // "p&q:80" is set as "p&&q:80" and reads as "p&q:80".
        action->setText(server.isEmpty() ? kNoProxy : QString(server).replace(u'&', QLatin1String("&&")));
    }
}

// Resets the window for one run and starts the delay timer; the request itself starts only when
// the timer fires. FAllowSetProxy has to be stored before SetShowMode reads it.
void TfmPathLoaderConnection::Prepare(const PathLoaderConnection &connection)
{
    setWindowTitle(connection.caption);
    FAllowSetProxy = connection.allowSetProxy;
    FSoftwareID = connection.softwareID;
    FMenuID = connection.menuID;
    FPathLoaderURL = SplitLines(connection.pathLoaderURL);
    FMenuList.clear();
    FPathList.clear();
    FErrorCode = 0;
    FErrorMessage.clear();

    // An empty proxy text stands for the system's proxy, so the field shows that server;
    // RequestProxy turns it back into an empty text if it is left unchanged.
    edtProxyServer->setText(connection.proxy.proxy.isEmpty() ? FSystemProxy.server : connection.proxy.proxy);
    edtProxyUser->setText(connection.proxy.user);
    edtProxyPassword->setText(connection.proxy.password);

    SetShowMode(ModeConnecting);
    // Centres the window with the size that SetShowMode has just fixed, so it must come after that
    // call. With an area 1000 wide starting at 100 and a window 400 wide, left becomes 100 + 600 /
    // 2 = 400.
    if (const QScreen *s = screen()) {
        const QRect area = s->availableGeometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }
    // The delay gives the user time to stop and correct the proxy before the first request, so it
    // applies only where the proxy may be set: 3 seconds give 3000 ms, while 0 or a locked proxy
    // gives the minimum.
    tmrDelay->setInterval(FAllowSetProxy && connection.connectionDelay > 0 ? connection.connectionDelay * 1000
                                                                           : kMinimumDelayMs);
    tmrDelay->start();
}

bool TfmPathLoaderConnection::TakeResults(PathLoaderConnection &connection) const
{
    // Only the worker's success callback accepts the dialog. The proxy fields are disabled while
    // connecting, so reading them again here gives the settings of the request that succeeded.
    if (result() == QDialog::Accepted) {
        connection.menu = FMenuList;
        connection.paths = FPathList;
        connection.proxy = RequestProxy();
        return true;
    }
    // Only a window closed on its error view reports a message. If the user retried after an error
    // and then stopped, the caller's message stays untouched.
    if (FShowMode == ModeError)
        connection.errorMessage = FErrorMessage;
    return false;
}

void TfmPathLoaderConnection::setStatusMessage(const QString &text)
{
    FStatusMessage = text;
    lblStatus->setText(text);
}

soap::ProxySettings TfmPathLoaderConnection::RequestProxy() const
{
    // The system's proxy travels with the settings: an empty proxy text stands for it, in
    // this window's worker and in every service client after it.
    const QString proxy = edtProxyServer->text().trimmed();
    // The server is compared after trimming. With the system's "p:8080", a field holding " p:8080
    // " gives an empty text, while "q:3128" is passed on as typed. User and password are not
    // trimmed.
    return {proxy == FSystemProxy.server ? QString() : proxy, edtProxyUser->text(), edtProxyPassword->text(),
            SystemProxyOf(FSystemProxy)};
}

// Switches the whole window to a mode. For the error mode FErrorCode and FErrorMessage must
// already be set, because the status line, the tips and the state of the proxy fields come from
// them.
void TfmPathLoaderConnection::SetShowMode(int mode)
{
    FShowMode = mode;
    // Taken before the size changes, since the new position is worked out from the old frame.
    const QRect before = frameGeometry();
    const int frameExtra = before.height() - geometry().height();
    const bool stopped = mode != ModeConnecting;
    const bool proxyShown = stopped && FAllowSetProxy;

    imgConnection->setVisible(mode == ModeConnecting);
    imgAbort->setVisible(mode == ModeStopped);
    imgError->setVisible(mode == ModeError);
    btnAbort->setVisible(mode == ModeConnecting);
    btnTryAgain->setVisible(mode != ModeConnecting);

    // After code -1 the proxy panel is still shown, but its fields are locked. The code is back at
    // 0 once StartSeries runs again, so a later stop unlocks them.
    const bool editable = stopped && FAllowSetProxy && FErrorCode != -1;
    for (QWidget *w : {static_cast<QWidget *>(edtProxyServer), static_cast<QWidget *>(edtProxyUser),
                       static_cast<QWidget *>(edtProxyPassword), static_cast<QWidget *>(btnImportProxy),
                       static_cast<QWidget *>(lblProxyServer), static_cast<QWidget *>(lblProxyUser),
                       static_cast<QWidget *>(lblProxyPassword)})
        w->setEnabled(editable);

    switch (mode) {
    case ModeConnecting:
        setStatusMessage(QStringLiteral("Идет соединение с ОРВУ"));
        break;
    case ModeStopped:
        setStatusMessage(QStringLiteral("Соединение прервано пользователем"));
        break;
    default:
        FillTips();
        setStatusMessage(FErrorCode == -1 ? QStringLiteral("Ошибка обработки запроса на подключение")
                                          : QStringLiteral("Ошибка соединения"));
        break;
    }

    pnlTips->setVisible(mode == ModeError);
    pnlProxy->setVisible(proxyShown);
    // The fixed part is always counted; the tips and the proxy panel add their heights only when
    // they are shown, so this sum must follow the two visibility calls above it.
    const int height =
        FAlwaysVisiblePartHeight + (mode == ModeError ? FTipsHeight : 0) + (proxyShown ? FProxyHeight : 0);
    setFixedSize(kWidth, height);

    // Keep the window's vertical centre, inside the work area.
    const int frameHeight = frameExtra + height;
    // Half the height difference goes to each side. A frame at 100 with height 200 that grows to
    // 400 moves to 100 + (200 - 400) / 2 = 0, and its centre stays at 200.
    int top = before.top() + (before.height() - frameHeight) / 2;
    if (const QScreen *s = screen()) {
        // QRect::bottom() is the last row inside the area, hence the + 1: for an area from 0 with
        // height 1040 it is 1039, and a frame of 400 can start at 640 at the lowest.
        const QRect area = s->availableGeometry();
        if (top < area.top())
            top = area.top();
        else if (top + frameHeight > area.bottom() + 1)
            top = area.bottom() + 1 - frameHeight;
    }
    move(before.left(), top);
    // Sent last, so that a directly connected slot finds the window in its final state and place.
    emit ShowModeChanged(mode);
}

// Rebuilds the error view from FErrorMessage and FErrorCode: the message, a blank line, then
// advice chosen by the code. Where the proxy may not be set, the advice is to contact support
// whatever the code is.
void TfmPathLoaderConnection::FillTips()
{
    redtTips->clear();
    redtTips->AddLines(QStringLiteral("Ошибка:"), true);
    redtTips->AddLines(FErrorMessage);
    redtTips->AddLines(QString());
    redtTips->AddLines(QStringLiteral("Рекомендации по устранению:"), true);

    QString advice;
    if (!FAllowSetProxy) {
        advice = QStringLiteral("* Свяжитесь со службой технической поддержки.");
    } else {
        switch (FErrorCode) {
        case -1:
        case 400:
        case 403:
        case 404:
        case 500:
            advice = QStringLiteral("* Свяжитесь со службой технической поддержки. (%MAIL%)");
            break;
        case 407:
            advice = QStringLiteral("* Проверьте настройки прокси-сервера");
            break;
        case 503:
            advice = QStringLiteral("* Повторите попытку через несколько минут");
            break;
        default:
            advice = QStringLiteral(
                "* Проверьте Ваше соединение с Интернет\n"
                "* Если соединение с Интернет осуществляется через прокси-сервер, проверьте настройки "
                "прокси-сервера (обратитесь к Вашему техническому специалисту)\n"
                "* Проверьте из браузера доступность адреса %URL%\n"
                "* Если у Вас включен файрвол(брандмауэр) или установлен антивирус, проверьте, не блокируют "
                "ли они соединение данного приложения с адресом %URL% (обратитесь к Вашему техническому "
                "специалисту)");
            break;
        }
    }
    // The first endpoint that is not blank stands for the whole list in the advice; with none, the
    // marker is replaced by nothing.
    QString firstEndpoint;
    for (const QString &line : FPathLoaderURL) {
        if (!line.trimmed().isEmpty()) {
            firstEndpoint = line.trimmed();
            break;
        }
    }
    advice.replace(QLatin1String("%URL%"), firstEndpoint);
    // The markers are filled in before AddLines sees the text, and the mail address gets its
    // "mailto:" prefix, because AddLines recognises links by their written form.
    advice.replace(QLatin1String("%MAIL%"), QStringLiteral("mailto:") + FOptions.supportMail);
    redtTips->AddLines(advice);
    // Brings the view back to the heading after text was added at the end.
    redtTips->moveCursor(QTextCursor::Start);
}

// Starts one request with fresh results. FInProcess is set before the worker is created, so that
// the false set by a callback cannot be overwritten.
void TfmPathLoaderConnection::StartSeries()
{
    FMenuList.clear();
    FPathList.clear();
    FErrorCode = 0;
    FErrorMessage.clear();
    FInProcess = true;
    PathLoaderActiveThread = TPathLoaderThread::Create(
        this,
        [this] {
            return PathLoaderInputs{FPathLoaderURL.join(QLatin1Char('\n')), RequestProxy(), FSoftwareID,
                                    FMenuID};
        },
        [this](const QString &MenuList, const QString &PathList) {
            // Must come before accept(): that ends in done(), which would cancel the series if it
            // still counted as running.
            FInProcess = false;
            FMenuList = MenuList;
            FPathList = PathList;
            accept();
        },
        [this](const std::exception &ErrorObject, int ErrorCode) {
            FInProcess = false;
            FErrorMessage = platform::errorText(ErrorObject);
            FErrorCode = ErrorCode;
            // Only codes above 0 are shown: 407 with the text "X" gives "(407) X", while 0 and -1
            // leave the text alone. The code is filled in first, so a "%1" inside the message is
            // not taken for a place marker.
            if (ErrorCode > 0)
                FErrorMessage = QStringLiteral("(%1) %2").arg(ErrorCode).arg(FErrorMessage);
            SetShowMode(ModeError);
        });
}

// The destructor calls this without testing FInProcess, so cancel() also runs when no request is
// active.
void TfmPathLoaderConnection::CancelSeries()
{
    PathLoaderActiveThread.cancel();
    FInProcess = false;
}

void TfmPathLoaderConnection::tmrDelayTimer()
{
    tmrDelay->stop();
    StartSeries();
}

void TfmPathLoaderConnection::btnAbortClick()
{
    // The button works during the delay as well as during the request. Without stopping the timer,
    // a request would still start behind the stopped view.
    tmrDelay->stop();
    if (FInProcess)
        CancelSeries();
    SetShowMode(ModeStopped);
}

void TfmPathLoaderConnection::btnTryAgainClick()
{
    // Disables the proxy fields before the request starts, so they cannot change while it runs. A
    // retry skips the delay, as the user has already had the chance to edit them.
    SetShowMode(ModeConnecting);
    StartSeries();
}

void TfmPathLoaderConnection::btnImportProxyClick()
{
    pmnuProxy->popup(QCursor::pos());
}

void TfmPathLoaderConnection::miBrowserClick(int tag)
{
    // One record serves every tag above 0, because FillProxyMenu leaves only the default browser's
    // entry visible beside the system's.
    const platform::DiscoveredProxy &proxy = tag <= 0 ? FSystemProxy : FDefaultProxy;
    edtProxyServer->setText(proxy.server);
    // A source that keeps the proxy's credentials gives them too.
    if (!proxy.user.isEmpty()) {
        // User and password are replaced together; a source without a user leaves both fields as
        // they were typed.
        edtProxyUser->setText(proxy.user);
        edtProxyPassword->setText(proxy.password);
    }
}

// Appends a subject and a body to the mail link: the error, time, program, window title, IDs and
// endpoints, one a line. Each value goes through mailValue, so that an "&" or "#" in it cannot end
// the body early.
QString TfmPathLoaderConnection::MailReport(const QString &link) const
{
    const QLocale locale = QLocale::system();
    const QDateTime now = QDateTime::currentDateTime();
    // Already in escaped form, so it must not go through mailValue, which would turn its "%" into
    // "%25".
    const QString crlf = QStringLiteral("%0D%0A");
    QString report = QStringLiteral("?subject=PathLoader Error&Body=Error message: ") +
                     mailValue(FErrorMessage) + crlf + QStringLiteral("Time = ") +
                     mailValue(locale.toString(now.date(), QLocale::ShortFormat) + u' ' +
                               locale.toString(now.time(), QLocale::LongFormat)) +
                     crlf + QStringLiteral("Application = ") + mailValue(appFileName()) + crlf +
                     QStringLiteral("Title = ") + mailValue(windowTitle()) + crlf + QStringLiteral("ID = ") +
                     mailValue(FSoftwareID);
    if (!FMenuID.isEmpty())
        report += QStringLiteral(" : ") + mailValue(FMenuID);
    report += crlf;
    for (qsizetype i = 0; i < FPathLoaderURL.size(); ++i)
        report += QStringLiteral("URL[%1] = ").arg(i) + mailValue(FPathLoaderURL[i]) + crlf;
    // Done last, so it covers the labels and the values in one step: "Time = " becomes
    // "Time%20=%20". The escapes already present contain no blanks and stay intact.
    report.replace(u' ', QLatin1String("%20"));
    return link + report;
}

void TfmPathLoaderConnection::redtTipsURLClick(const QString &url)
{
    // The prefix is compared in lower case because AddLines finds addresses without regard to
    // case. Only mail links get the report; other addresses are opened as they stand.
    if (url.left(7).toLower() != QLatin1String("mailto:"))
        FOptions.openURL(url);
    else
        FOptions.openURL(MailReport(url));
}

// Shows the children's tooltips itself, to give them the long pause. Returning true keeps the
// widget from showing its tip again with the usual time.
bool TfmPathLoaderConnection::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *widget = qobject_cast<QWidget *>(watched);
        auto *help = static_cast<QHelpEvent *>(event);
        if (!widget || widget->toolTip().isEmpty())
            return QDialog::eventFilter(watched, event);
        // The group box explains itself only over the word in its caption.
        if (widget == gbProxy && !kProxyHintArea.contains(help->pos())) {
            // The area runs from x 64 to 100 and y 4 to 12 within the group box: a pointer at (70,
            // 10) gets the hint, one at (70, 30) hides it.
            QToolTip::hideText();
            return true;
        }
        QToolTip::showText(help->globalPos(), widget->toolTip(), widget,
                           widget == gbProxy ? kProxyHintArea : QRect(), kHintHidePauseMs);
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TfmPathLoaderConnection::keyPressEvent(QKeyEvent *event)
{
    // Only the title bar's close button ends the locator; a stray Escape must not.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// QDialog's accept() and reject(), and with them the title bar's close button, end here, so the
// timer and a running request are stopped whichever way the window closes.
void TfmPathLoaderConnection::done(int result)
{
    tmrDelay->stop();
    if (FInProcess)
        CancelSeries();
    QDialog::done(result);
}

// ---------------------------------------------------------------------------------------------

bool ShowPathLoaderConnectionWith(PathLoaderConnection &connection,
                                  const PathLoaderConnectionOptions &options)
{
    // exec() returns only when the dialog is closed, and TakeResults still reads its fields, so
    // the window has to live until the function ends.
    TfmPathLoaderConnection window(options);
    window.Prepare(connection);
    window.exec();
    return window.TakeResults(connection);
}

bool ShowPathLoaderConnection(PathLoaderConnection &connection)
{
    // The settings are read anew for each connection, so a changed support address takes effect
    // the next time the window opens.
    return ShowPathLoaderConnectionWith(connection,
                                        ReadPathLoaderConnectionOptions(platform::settingsFilePath()));
}

} // namespace locator
