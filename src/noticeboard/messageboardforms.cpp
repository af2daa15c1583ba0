#include "messageboardforms.h"

#include "messageboardthread.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTextBrowser>
#include <QTextCursor>

namespace noticeboard {

namespace {

QFont tahoma13()
{
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    return font;
}

void centreOnScreen(QWidget *window)
{
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
}

// Web and mail addresses as the rich edit control detects them: a scheme or "www." up to the
// next blank; punctuation that ends the sentence is not part of the address.
const QRegularExpression &addressPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral(R"((?<![\w.@/-])((?:https?|ftp)://|mailto:|www\.)[^\s<>"«»]+)"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

qsizetype withoutTrailingPunctuation(const QString &line, qsizetype start, qsizetype length)
{
    static const QString trailing = QStringLiteral(".,;:!?'\")]}");
    while (length > 0 && trailing.contains(line[start + length - 1]))
        --length;
    return length;
}

void insertLine(QTextCursor &cursor, const QString &line, const QBrush &linkBrush)
{
    const QTextCharFormat plain;
    qsizetype done = 0;
    QRegularExpressionMatchIterator it = addressPattern().globalMatch(line);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const qsizetype start = match.capturedStart();
        const qsizetype length = withoutTrailingPunctuation(line, start, match.capturedLength());
        if (length <= match.capturedLength(1)) // a scheme or "www." alone is no address
            continue;
        const QString address = line.mid(start, length);
        cursor.insertText(line.mid(done, start - done), plain);
        QTextCharFormat link;
        link.setAnchor(true);
        link.setAnchorHref(address.startsWith(QLatin1String("www."), Qt::CaseInsensitive)
                               ? QStringLiteral("http://") + address
                               : address);
        link.setForeground(linkBrush);
        link.setFontUnderline(true);
        cursor.insertText(address, link);
        done = start + length;
    }
    cursor.insertText(line.mid(done), plain);
}

} // namespace

QString NoticesText(const QString &response)
{
    QString text = response;
    return text.replace(QLatin1Char('\n'), QStringLiteral("\r\n\r\n"));
}

// The waiting window

TfmBackground::TfmBackground(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), lbBackgroundMessage(new QLabel(this))
{
    setObjectName(QStringLiteral("fmBackground"));
    setWindowTitle(QString());
    setFixedSize(413, 98);

    lbBackgroundMessage->setObjectName(QStringLiteral("lbBackgroundMessage"));
    lbBackgroundMessage->setGeometry(8, 41, 397, 16);
    lbBackgroundMessage->setAlignment(Qt::AlignCenter);
    lbBackgroundMessage->setFont(tahoma13());
    lbBackgroundMessage->setText(QStringLiteral("Ожидайте, идет получение данных..."));

    centreOnScreen(this);
}

TfmBackground::~TfmBackground()
{
    FActiveThread.cancel();
}

void TfmBackground::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (FWorkerStarted)
        return;
    FWorkerStarted = true;
    InProcess = true;
    FActiveThread = TMessageBoardThread::Create(
        this,
        [this] {
            return MessageBoardInputs{FSoftwareID, FURL, FProxy};
        },
        [this](const QString &Response) { SendDataToComponent(Response); },
        [this](const std::exception &ErrorObject, int ErrorCode) {
            SendErrorToComponent(ErrorObject, ErrorCode);
        });
}

void TfmBackground::keyPressEvent(QKeyEvent *event)
{
    // No cancel button: Esc does not close the window.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfmBackground::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    lbBackgroundMessage->resize(width() - 16, lbBackgroundMessage->height());
}

void TfmBackground::done(int result)
{
    if (InProcess) {
        FActiveThread.cancel();
        InProcess = false;
    }
    QDialog::done(result);
}

void TfmBackground::SendDataToComponent(const QString &Response)
{
    InProcess = false;
    FResponse = Response;
    accept();
}

void TfmBackground::SendErrorToComponent(const std::exception &ErrorObject, int ErrorCode)
{
    InProcess = false;
    QString message = platform::errorText(ErrorObject);
    if (ErrorCode > 0)
        message = QStringLiteral("(%1) %2").arg(ErrorCode).arg(message);
    FErrorText = message;
    QMessageBox box(QMessageBox::NoIcon, windowTitle(), message, QMessageBox::Ok, this);
    box.exec();
    reject();
}

// The notices window

TfmMessageBoard::TfmMessageBoard(QWidget *parent)
    : QDialog(parent), memNotices(new QTextBrowser(this)), btnClose(new QPushButton(this))
{
    setObjectName(QStringLiteral("fmMessageBoard"));
    setWindowIcon(NoticeBoardIcon());
    setFixedSize(480, 360);

    memNotices->setObjectName(QStringLiteral("memNotices"));
    memNotices->setGeometry(6, 6, 468, 313);
    memNotices->setFont(tahoma13());
    memNotices->setReadOnly(true);
    memNotices->setOpenExternalLinks(true);
    memNotices->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memNotices->setFocusPolicy(Qt::ClickFocus); // out of the Tab order

    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setText(QStringLiteral("Закрыть"));
    btnClose->setGeometry(203, 327, 75, 25);
    // The cancel button: Esc rejects the dialog as the button does.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::reject);

    centreOnScreen(this);
}

void TfmMessageBoard::SetNotices(const QString &text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    memNotices->clear();
    QTextCursor cursor(memNotices->document());
    const QBrush linkBrush = memNotices->palette().link();
    const QStringList lines = text.split(lineBreak);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i > 0)
            cursor.insertBlock();
        insertLine(cursor, lines[i], linkBrush);
    }
    memNotices->moveCursor(QTextCursor::Start);
}

void TfmMessageBoard::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    memNotices->setGeometry(6, 6, width() - 12, height() - 47);
    btnClose->move(btnClose->x(), height() - 33);
}

QIcon NoticeBoardIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x7a, 0x4e, 0x2a), 1.5));
    painter.setBrush(QColor(0xc8, 0x93, 0x5e));
    painter.drawRoundedRect(QRectF(1.5, 3.5, 29, 25), 3, 3);
    painter.setPen(QPen(QColor(0xb0, 0xa0, 0x60), 1));
    painter.setBrush(QColor(0xff, 0xf6, 0xa8));
    painter.drawRect(QRectF(8.5, 7.5, 16, 18));
    painter.setPen(QPen(QColor(0x70, 0x70, 0x70), 1));
    for (int y = 13; y <= 22; y += 3)
        painter.drawLine(QPointF(11, y + 0.5), QPointF(22, y + 0.5));
    painter.setPen(QPen(QColor(0x90, 0x10, 0x10), 1));
    painter.setBrush(QColor(0xe0, 0x30, 0x30));
    painter.drawEllipse(QPointF(16.5, 8.5), 2.5, 2.5);
    painter.end();
    return QIcon(pixmap);
}

} // namespace noticeboard
