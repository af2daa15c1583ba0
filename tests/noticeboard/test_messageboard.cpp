// The notice board: the line rule, the notices window, and Execute against the sandbox's
// notice-board service, its refusals and chosen failures, and a local server that hangs or
// answers what no service would.

#include "noticeboard/messageboard.h"
#include "noticeboard/messageboardforms.h"
#include "noticeboard/orvuinfointf.h"
#include "screenshot.h"

#include "locator/pathloader.h"
#include "platform/serviceworker.h"
#include "sandboxprocess.h"
#include "soap/envelope.h"
#include "soap/errors.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>

#include <functional>
#include <memory>

using namespace noticeboard;

namespace {

// Runs Execute of the notice board with its real windows and checks which windows appeared, what
// they said and what ErrorMessage() holds afterwards. Execute blocks in modal windows, so a
// ModalDriver has to exist before the call: it notices each window as it shows, records it and
// queues the click that closes it. Answers come from one sandbox process whose database init()
// puts back before each test and sql() alters for a case. For answers the sandbox does not give,
// FixtureServer sends prepared bytes or holds the request. A few tests need no service and check
// the line rule, the links in the memo and the properties directly.
const QString kCaption = QStringLiteral("Доска объявлений ОРВУ");
// Both texts have to match the sandbox's seeded notices word for word, and the tests expect them
// in this order.
const QString kNotice1 = QStringLiteral("Уважаемые участники торгов! 28 декабря с 18:00 до 20:00 проводятся "
                                        "регламентные работы, подача заявок в это время невозможна.");
const QString kNotice2 =
    QStringLiteral("С 1 января вступает в силу новая редакция правил биржевой торговли металлопродукцией.");

// What the windows of one Execute showed.
struct Seen {
    int waitingWindows = 0;
    int noticeWindows = 0;
    // Texts in the order in which the boxes showed. Comparing with a one-element list therefore
    // also proves that there was only one box.
    QStringList boxTexts;
    QStringList boxTitles;
    QString caption;
    QString notices; // memNotices as plain text
};

// Answers the modal windows of Execute from inside their own event loops: every window that
// shows is handled by a queued call, so nothing here waits for a clock.
class ModalDriver : public QObject {
public:
    // A QPointer becomes null when the window is destroyed, so a test can ask whether the window
    // still exists.
    QPointer<TfmBackground> waiting; // the last waiting window shown
    // A replacement must close the window itself, as this default does; otherwise Execute never
    // leaves the window's modal loop.
    std::function<void(TfmMessageBoard *)> onNotices = [](TfmMessageBoard *board) {
        board->btnClose->click();
    };
    Seen seen;

    // A filter on the application object also sees the windows that Execute creates inside itself,
    // to which a test has no pointer. A driver therefore records every window shown during its
    // lifetime.
    ModalDriver() { qApp->installEventFilter(this); }
    ~ModalDriver() override { qApp->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The widget test is what makes the static_cast below valid, since the filter receives the
        // events of objects of any kind.
        if (event->type() != QEvent::Show || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        // Buttons and labels inside a window get show events of their own; only top-level windows
        // matter.
        if (!widget->isWindow())
            return false;
        // The waiting window is recorded but not closed: it stays until the fetch ends or a test
        // closes it.
        if (auto *waiting = qobject_cast<TfmBackground *>(widget)) {
            ++seen.waitingWindows;
            this->waiting = waiting;
        } else if (auto *board = qobject_cast<TfmMessageBoard *>(widget)) {
            ++seen.noticeWindows;
            seen.caption = board->windowTitle();
            // Read while the window is being shown, because it may be gone by the time Execute
            // returns. The text must therefore be set before the window shows.
            seen.notices = board->memNotices->toPlainText();
            queue(board, onNotices);
        } else if (auto *box = qobject_cast<QMessageBox *>(widget)) {
            seen.boxTexts.append(box->text());
            seen.boxTitles.append(box->windowTitle());
            // The lambda is wrapped by hand because W cannot be deduced from a bare lambda. The
            // click relies on the box having an OK button.
            queue(box, std::function<void(QMessageBox *)>(
                           [](QMessageBox *b) { b->button(QMessageBox::Ok)->click(); }));
        }
        // The event is only observed; returning true would keep it from the window.
        return false;
    }

private:
    // Runs the handler on a later turn of the event loop. Inside the show event the window's modal
    // loop has not started yet, so closing it there would come too early. The window may vanish
    // before the call runs, hence the QPointer check, and the call is discarded if the driver is
    // destroyed first.
    template <typename W> void queue(W *window, std::function<void(W *)> handler)
    {
        QMetaObject::invokeMethod(
            this,
            [w = QPointer<W>(window), handler] {
                if (w)
                    handler(w);
            },
            Qt::QueuedConnection);
    }
};

// A local HTTP server that answers every request with fixed bytes, or holds it without an
// answer (answer left empty).
class FixtureServer : public QObject {
    Q_OBJECT
public:
    explicit FixtureServer(QByteArray answer) : m_answer(std::move(answer))
    {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One signal may stand for several waiting connections, so the queue is emptied each
            // time.
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                if (m_dropped) {
                    socket->abort();
                    continue;
                }
                m_sockets.append(socket);
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            }
        });
    }

    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort()); }

    // Aborts the held requests and every later one (the network stack sends a request again
    // once when its connection closes before an answer).
    void drop()
    {
        m_dropped = true;
        for (QTcpSocket *socket : std::as_const(m_sockets))
            socket->abort();
    }

signals:
    // Emitted when a complete request has arrived and will get no answer, the moment at which the
    // client is known to be waiting. Slots on this thread run inside readFrom.
    void requestHeld();

private:
    // Collects one request, which may arrive in several pieces, and acts only when it is complete.
    // With headers ending at offset 100 and a Content-Length of 50, it waits for 100 + 4 + 50 =
    // 154 bytes.
    void readFrom(QTcpSocket *socket)
    {
        QByteArray &buffer = m_buffers[socket];
        buffer += socket->readAll();
        const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return;
        // Stays 0 for a request without a Content-Length header, which is then complete at its
        // blank line.
        qsizetype length = 0;
        for (const QByteArray &line : buffer.left(headerEnd).split('\n')) {
            // Header names are compared without regard to case, and 15 is the length of
            // "content-length:". The split leaves a CR at the end of the line, which trimmed()
            // removes: " 512\r" becomes 512.
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toLongLong();
        }
        if (buffer.size() < headerEnd + 4 + length)
            return;
        // Emptied so that another request on the same connection starts from nothing.
        buffer.clear();
        if (m_answer.isEmpty()) {
            emit requestHeld();
            return;
        }
        socket->write(m_answer);
        // Closes only after the written bytes have gone out, unlike abort(), which would discard
        // them.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_answer;
    bool m_dropped = false;
    // Not owned here: the sockets are children of m_server and are deleted with it. Nothing
    // removes them earlier, so the pointers stay valid for drop().
    QList<QTcpSocket *> m_sockets;
    QHash<QTcpSocket *, QByteArray> m_buffers;
};

// Content-Length is the size of the encoded body in bytes, not in characters, which matters for
// Cyrillic text. The status and the reason are independent arguments, so the caller has to make
// them agree.
QByteArray httpAnswer(int status, const QByteArray &reason, const QByteArray &body)
{
    return "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason +
           "\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: " +
           QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// The probe holds a port chosen by the system just long enough to read its number. Its destructor
// then closes the port, so a connection to it is refused.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

} // namespace

class TestMessageBoard : public QObject {
    Q_OBJECT

    std::unique_ptr<SandboxProcess> m_sandbox;

    // A prefix such as "/failing" selects a failure set up in initTestCase. The client adds
    // /soap/IORVUInfo to this address.
    QString sandboxUrl(const QString &prefix = {}) const { return m_sandbox->baseUrl().toString() + prefix; }

    // Runs statements through a connection of the test's own to the sandbox's database.
    void sql(const QStringList &statements)
    {
        const QString name = QStringLiteral("test-notices");
        {
            // db and the queries must be destroyed before removeDatabase, which is why they live
            // in a block of their own.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_sandbox->databasePath());
            // The sandbox has the same file in use, so a lock is waited out for up to 15 seconds.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            // Each statement gets its own query, in the order given; the first failure ends the
            // series.
            for (const QString &statement : statements) {
                QSqlQuery q(db);
                QVERIFY2(q.exec(statement), qPrintable(statement + ": " + q.lastError().text()));
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }

    // Counts the journalled GetNotices calls whose parameters contain the tests' software ID. The
    // journal keeps growing across tests, so callers compare a reading from before with one from
    // after. A result of -1 means that it could not be read.
    int noticeCalls()
    {
        const QString name = QStringLiteral("test-journal");
        int count = -1;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_sandbox->databasePath());
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=15000"));
            if (db.open()) {
                QSqlQuery q(db);
                q.prepare(QStringLiteral("SELECT count(*) FROM calls WHERE interface = 'IORVUInfo' "
                                         "AND operation = 'GetNotices' AND parameters LIKE ?"));
                q.addBindValue(QStringLiteral("%") + locator::kSoftwareID + QStringLiteral("%"));
                if (q.exec() && q.next())
                    count = q.value(0).toInt();
            }
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return count;
    }

    // Sets all that Execute asks for. The address is passed on untouched, so blanks around it
    // reach the board.
    static void configure(TMessageBoard &board, const QString &url)
    {
        board.setCaption(kCaption);
        board.setSoftwareID(locator::kSoftwareID);
        board.setURL(url);
    }

    // One Execute with every worker gone afterwards, so that nothing of it reaches the next.
    static bool execute(TMessageBoard &board)
    {
        const bool result = board.Execute();
        // Ends the program on a time-out, since a worker still running could show its windows in
        // the next test.
        if (!platform::waitForWorkers(120000))
            qFatal("the notice-board worker did not end");
        return result;
    }

private slots:
    void initTestCase()
    {
        // The rules name prefixed paths only, so the plain address answers normally until a row in
        // http_faults says otherwise.
        m_sandbox = std::make_unique<SandboxProcess>(
            QString(), QStringList{"--fail-status", "/failing/soap/IORVUInfo=503", "--fail-status",
                                   "/broken/soap/IORVUInfo=500", "--drop", "/dropping/soap/IORVUInfo"});
        QVERIFY2(m_sandbox->isRunning(), qPrintable(m_sandbox->errorText()));
    }
    void cleanupTestCase() { m_sandbox.reset(); }

    // Every test starts from the seeded notices without refusals or faults.
    void init()
    {
        // Runs before every data row as well. Ids from 100 up are kept for notices added by tests,
        // so a new test must use them for its rows to be removed here; the seeded ones are only
        // switched on again.
        sql({"DELETE FROM notices WHERE id_notice >= 100", "UPDATE notices SET active = 1",
             "UPDATE software SET notices_refusal = NULL", "DELETE FROM http_faults"});
    }

    void noticesText_data()
    {
        // Each LF becomes CR LF CR LF and every other character is copied. "A\r\nB" therefore
        // keeps its CR in front of the four new characters and gives "A\r\r\n\r\nB".
        QTest::addColumn<QString>("response");
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("one line") << QStringLiteral("Объявление") << QStringLiteral("Объявление");
        QTest::newRow("two lines") << QStringLiteral("A\nB") << QStringLiteral("A\r\n\r\nB");
        QTest::newRow("empty line between")
            << QStringLiteral("A\n\nB") << QStringLiteral("A\r\n\r\n\r\n\r\nB");
        QTest::newRow("trailing LF") << QStringLiteral("A\n") << QStringLiteral("A\r\n\r\n");
        QTest::newRow("CR LF keeps its CR") << QStringLiteral("A\r\nB") << QStringLiteral("A\r\r\n\r\nB");
        QTest::newRow("lone CR untouched") << QStringLiteral("A\rB") << QStringLiteral("A\rB");
    }
    void noticesText()
    {
        QFETCH(QString, response);
        QFETCH(QString, text);
        QCOMPARE(NoticesText(response), text);
    }

    void memoShowsLinks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QStringList>("links"); // anchor text, then href, for each link

        QTest::newRow("paragraphs, no links")
            << NoticesText(QStringLiteral("A\nB")) << QStringLiteral("A\n\nB") << QStringList();
        // The full stop that ends the sentence stays outside the link, while the dots, the "?" and
        // the "=" inside the address belong to it.
        QTest::newRow("https with a full stop after it")
            << QStringLiteral("Правила: https://orvu.example/rules?id=5. Читайте.")
            << QStringLiteral("Правила: https://orvu.example/rules?id=5. Читайте.")
            << QStringList{"https://orvu.example/rules?id=5", "https://orvu.example/rules?id=5"};
        QTest::newRow("www gets http")
            << QStringLiteral("Сайт (www.orvu.example), почта mailto:help@orvu.example")
            << QStringLiteral("Сайт (www.orvu.example), почта mailto:help@orvu.example")
            << QStringList{"www.orvu.example", "http://www.orvu.example", "mailto:help@orvu.example",
                           "mailto:help@orvu.example"};
        QTest::newRow("links on two lines")
            << NoticesText(QStringLiteral("ftp://files.orvu.example/a\nhttp://orvu.example"))
            << QStringLiteral("ftp://files.orvu.example/a\n\nhttp://orvu.example")
            << QStringList{"ftp://files.orvu.example/a", "ftp://files.orvu.example/a", "http://orvu.example",
                           "http://orvu.example"};
        QTest::newRow("bare scheme and www are no links")
            << QStringLiteral("http:// и www. и help@orvu.example")
            << QStringLiteral("http:// и www. и help@orvu.example") << QStringList();
    }
    void memoShowsLinks()
    {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QFETCH(QStringList, links);

        // The window is filled but never shown, so no driver is needed to close it.
        TfmMessageBoard board;
        board.SetNotices(text);
        QCOMPARE(board.memNotices->toPlainText(), plain);
        QStringList found;
        for (QTextBlock block = board.memNotices->document()->begin(); block.isValid();
             block = block.next()) {
            // Links are found by their character format. A fragment is a run of text with one
            // format, so each link adds a pair to found: its text and its address.
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (fragment.charFormat().isAnchor())
                    found << fragment.text() << fragment.charFormat().anchorHref();
            }
        }
        QCOMPARE(found, links);
        QVERIFY(board.memNotices->isReadOnly());
        // A clicked link opens in the system's browser instead of replacing the notices in the
        // memo.
        QVERIFY(board.memNotices->openExternalLinks());
    }

    void missingProperties_data()
    {
        QTest::addColumn<bool>("withUrl");
        QTest::addColumn<bool>("withSoftwareId");
        QTest::addColumn<QString>("message");
        QTest::newRow("no URL") << false << true << QStringLiteral("Не задан путь подключения");
        // The address is checked first, so its message is the one given when both properties are
        // empty.
        QTest::newRow("neither") << false << false << QStringLiteral("Не задан путь подключения");
        QTest::newRow("no software ID")
            << true << false << QStringLiteral("Не задан идентификатор приложения");
    }
    void missingProperties()
    {
        QFETCH(bool, withUrl);
        QFETCH(bool, withSoftwareId);
        QFETCH(QString, message);

        const int callsBefore = noticeCalls();
        TMessageBoard board;
        board.setURL(withUrl ? sandboxUrl() : QString());
        board.setSoftwareID(withSoftwareId ? locator::kSoftwareID : QString());
        ModalDriver driver;
        QVERIFY(!execute(board));
        QCOMPARE(board.ErrorMessage(), message);
        QCOMPARE(driver.seen.waitingWindows, 0);
        // The problem is reported through ErrorMessage() alone. Neither a window nor a call to the
        // service may come of it.
        QCOMPARE(driver.seen.boxTexts, QStringList());
        QCOMPARE(noticeCalls(), callsBefore);
    }

    void aboutIsALabel()
    {
        TMessageBoard board;
        board.setAbout(QStringLiteral("другое"));
        // The value set above is ignored: About() keeps its fixed text.
        QCOMPARE(board.About(), QStringLiteral("ORVU MessageBoard v1.01"));
        QCOMPARE(board.Caption(), QStringLiteral("Доска объявлений"));
    }

    void notices_data()
    {
        QTest::addColumn<QStringList>("statements");
        QTest::addColumn<QString>("urlAround"); // blanks put around the address
        QTest::addColumn<int>("windows");       // notices windows shown
        QTest::addColumn<QString>("memo");

        // The line rule turns a single break into an empty line, so two notices appear as two
        // paragraphs with a blank line between them.
        QTest::newRow("two notices") << QStringList() << QString() << 1 << kNotice1 + "\n\n" + kNotice2;
        QTest::newRow("with a link") << QStringList{"INSERT INTO notices (id_notice, text) VALUES (100, "
                                                    "'Правила торгов: https://orvu.example/rules')"}
                                     << QString() << 1
                                     << kNotice1 + "\n\n" + kNotice2 +
                                            "\n\nПравила торгов: https://orvu.example/rules";
        QTest::newRow("blanks around the address")
            << QStringList() << QStringLiteral(" \t ") << 1 << kNotice1 + "\n\n" + kNotice2;
        // char(10) is a line feed. A break inside a notice is doubled just like one between
        // notices.
        QTest::newRow("line break inside a notice")
            << QStringList{"UPDATE notices SET active = 0", "INSERT INTO notices (id_notice, text) VALUES "
                                                            "(100, 'Первая' || char(10) || 'Вторая')"}
            << QString() << 1 << QStringLiteral("Первая\n\nВторая");
        QTest::newRow("outside the code page")
            << QStringList{"UPDATE notices SET active = 0",
                           "INSERT INTO notices (id_notice, text) VALUES (100, 'Курс € и 漢字, № 5')"}
            << QString() << 1 << QStringLiteral("Курс € и ??, № 5");
        // Having nothing to show counts as success: Execute returns true, and the call and the
        // waiting window still take place.
        QTest::newRow("no notices") << QStringList{"UPDATE notices SET active = 0"} << QString() << 0
                                    << QString();
        // Spaces, tabs and line ends alone count as no notices, even when spread over two rows.
        QTest::newRow("only blanks")
            << QStringList{"UPDATE notices SET active = 0",
                           "INSERT INTO notices (id_notice, text) VALUES (100, '  ')",
                           "INSERT INTO notices (id_notice, text) VALUES (101, char(9) || ' ' || char(13))"}
            << QString() << 0 << QString();
    }
    void notices()
    {
        QFETCH(QStringList, statements);
        QFETCH(QString, urlAround);
        QFETCH(int, windows);
        QFETCH(QString, memo);

        sql(statements);
        const int callsBefore = noticeCalls();
        TMessageBoard board;
        configure(board, urlAround + sandboxUrl() + urlAround);
        ModalDriver driver;
        // Only the row with a link saves a picture. This happens in the handler, while the window
        // is still open and filled.
        const bool shot = qstrcmp(QTest::currentDataTag(), "with a link") == 0;
        driver.onNotices = [shot](TfmMessageBoard *window) {
            if (shot)
                saveScreenshot(*window, QStringLiteral("noticeboard"));
            window->btnClose->click();
        };

        QVERIFY(execute(board));
        QCOMPARE(board.ErrorMessage(), QString());
        // Exactly one call per Execute, so a repeated request would fail the test.
        QCOMPARE(noticeCalls(), callsBefore + 1);
        QCOMPARE(driver.seen.waitingWindows, 1);
        QCOMPARE(driver.seen.boxTexts, QStringList());
        QCOMPARE(driver.seen.noticeWindows, windows);
        // When no window shows, the recorded caption stays empty and would not equal kCaption.
        if (windows > 0) {
            QCOMPARE(driver.seen.caption, kCaption);
            QCOMPARE(driver.seen.notices, memo);
        }
    }

    void noticesWindowCloses_data()
    {
        QTest::addColumn<bool>("byEscape");
        QTest::newRow("btnClose") << false;
        QTest::newRow("Esc") << true;
    }
    void noticesWindowCloses()
    {
        QFETCH(bool, byEscape);
        TMessageBoard board;
        configure(board, sandboxUrl());
        ModalDriver driver;
        // Collected in the handler and compared after Execute. A QCOMPARE that failed inside the
        // lambda would return from the lambda before the window was closed.
        QStringList tabStops;
        driver.onNotices = [byEscape, &tabStops](TfmMessageBoard *window) {
            // Tab walks the window's focus chain: the memo is no stop on it.
            QApplication::setActiveWindow(window);
            // Gives the walk a known starting point and makes sure a widget has the focus, since
            // the key clicks below are sent to the focus widget.
            window->btnClose->setFocus();
            for (int i = 0; i < 3; ++i) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                tabStops << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                         : QString());
            }
            if (byEscape)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            else
                QTest::mouseClick(window->btnClose, Qt::LeftButton);
        };
        // Execute returning at all is the check: a window that did not close would hang here.
        QVERIFY(execute(board));
        QCOMPARE(driver.seen.noticeWindows, 1);
        // Three presses of Tab end on the button each time, so it is the only stop in the chain.
        QCOMPARE(tabStops, QStringList(3, QStringLiteral("btnClose")));
    }

    void refusal()
    {
        const QString refusal = QStringLiteral("Доска объявлений закрыта до 9:00.\nПопробуйте позже.");
        // The text goes into the statement as it stands, so it must not contain a single quote.
        sql({QStringLiteral("UPDATE software SET notices_refusal = '%1'").arg(refusal)});
        TMessageBoard board;
        configure(board, sandboxUrl());
        ModalDriver driver;
        QVERIFY(!execute(board));
        // A refusal is shown as the service worded it: its line break stays single, as the line
        // rule applies to notices and not to refusals.
        QCOMPARE(driver.seen.boxTexts, QStringList{refusal});
        QCOMPARE(driver.seen.boxTitles, QStringList{QString()});
        QCOMPARE(driver.seen.noticeWindows, 0);
        QCOMPARE(board.ErrorMessage(), refusal);
    }

    void sandboxFailures_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<int>("faultStatus"); // a http_faults row for the plain path; -1 none
        QTest::addColumn<QString>("box");

        // For HTTP failures the box puts the status in brackets before the text.
        QTest::newRow("503 by option")
            << QStringLiteral("/failing") << -1 << QStringLiteral("(503) Сервис недоступен");
        QTest::newRow("500 by option")
            << QStringLiteral("/broken") << -1 << QStringLiteral("(500) Внутренняя ошибка сервера");
        QTest::newRow("407 by fault row")
            << QString() << 407 << QStringLiteral("(407) Необходима авторизация прокси");
        // The service variant has no "was reset" rule: the transport's own message, no code.
        QTest::newRow("dropped") << QStringLiteral("/dropping") << -1
                                 << QStringLiteral("Соединение с сервером 127.0.0.1:%PORT% было сброшено");
    }
    void sandboxFailures()
    {
        QFETCH(QString, prefix);
        QFETCH(int, faultStatus);
        QFETCH(QString, box);
        // NULL in remaining makes the rule hold for every request until init() deletes the row
        // before the next test.
        if (faultStatus >= 0)
            sql({QStringLiteral("INSERT INTO http_faults (path, status, remaining) VALUES "
                                "('/soap/IORVUInfo', %1, NULL)")
                     .arg(faultStatus)});
        box.replace(QLatin1String("%PORT%"), QString::number(m_sandbox->port()));

        TMessageBoard board;
        configure(board, sandboxUrl(prefix));
        ModalDriver driver;
        QVERIFY(!execute(board));
        QCOMPARE(driver.seen.boxTexts, QStringList{box});
        QCOMPARE(driver.seen.noticeWindows, 0);
        QCOMPARE(board.ErrorMessage(), box);
    }

    void otherFailures_data()
    {
        QTest::addColumn<QByteArray>("answer"); // empty: nobody listens
        QTest::addColumn<QString>("box");

        QTest::newRow("nobody listens")
            << QByteArray() << QStringLiteral("Невозможно установить соединение с сервером");
        // The fault's own text takes precedence over the status: no "(500)" is put before it,
        // unlike the plain 500 of sandboxFailures.
        QTest::newRow("SOAP fault with status 500")
            << httpAnswer(
                   500, "Internal Server Error",
                   soap::writeFault(QStringLiteral("Server"), QStringLiteral("Служба объявлений на ремонте")))
            << QStringLiteral("Служба объявлений на ремонте");

        // The expected text is taken from soap::readResponse itself, so the test does not fix its
        // wording, only that the message reaches the box unchanged. If nothing were thrown,
        // unreadable would stay empty and otherFailures would reject the row.
        const QByteArray garbage = "<html><body>Шлюз</body></html>";
        QString unreadable;
        try {
            soap::readResponse(garbage);
        } catch (const soap::Error &e) {
            unreadable = e.message();
        }
        QTest::newRow("unreadable answer") << httpAnswer(200, "OK", garbage) << unreadable;
        // A well-formed answer that carries only the Response parameter and no return value is
        // still treated as a failure.
        QTest::newRow("answer without result")
            << httpAnswer(200, "OK",
                          soap::writeResponse(IORVUInfo::kNamespace, QStringLiteral("GetNotices"),
                                              {{QStringLiteral("Response"), soap::Value::string("A")}}))
            << QStringLiteral("Ответ доски объявлений не содержит результата.");
    }
    void otherFailures()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, box);
        QVERIFY(!box.isEmpty());

        FixtureServer server(answer);
        TMessageBoard board;
        // For the row with an empty answer the address leads to a closed port. The fixture server
        // is not contacted then, as it would hold the request.
        configure(board, answer.isEmpty() ? QStringLiteral("http://127.0.0.1:%1").arg(closedPort())
                                          : server.baseUrl());
        ModalDriver driver;
        QVERIFY(!execute(board));
        QCOMPARE(driver.seen.boxTexts, QStringList{box});
        QCOMPARE(driver.seen.noticeWindows, 0);
    }

    // The waiting window has no way out for the user; closed by other means, it abandons the
    // worker, and nothing the worker reports afterwards shows.
    void waitingWindowClosedWhileFetching()
    {
        FixtureServer server({}); // holds every request
        TMessageBoard board;
        configure(board, server.baseUrl());
        ModalDriver driver;
        bool frameless = false;
        QString label;
        bool stayedAfterEscape = false;
        // The signal arrives while Execute is blocked in the waiting window, so the window is
        // examined here and the findings are checked after Execute has returned.
        connect(&server, &FixtureServer::requestHeld, this, [&] {
            TfmBackground *waiting = driver.waiting;
            // Fatal rather than a failed check, because nothing in this handler could then bring
            // Execute to an end.
            if (!waiting)
                qFatal("a request arrived without a waiting window");
            frameless = waiting->windowFlags().testFlag(Qt::FramelessWindowHint);
            label = waiting->lbBackgroundMessage->text();
            QTest::keyClick(waiting, Qt::Key_Escape);
            // Esc must leave the window visible and the fetch in progress.
            stayedAfterEscape = waiting->isVisible() && waiting->InProcess;
            waiting->close();
        });

        // Calls Execute directly and not through execute(), which would wait for a worker that
        // cannot end until server.drop() releases its request.
        QVERIFY(!board.Execute());
        QVERIFY(frameless);
        QCOMPARE(label, QStringLiteral("Ожидайте, идет получение данных..."));
        QVERIFY(stayedAfterEscape);
        QCOMPARE(driver.seen.waitingWindows, 1);
        // An abandoned fetch returns false but is not an error, so no message is left behind.
        QCOMPARE(board.ErrorMessage(), QString());
        // The held request now fails; the abandoned worker must not show its error.
        server.drop();
        // The worker has to be gone before the boxes are counted; otherwise an error shown late
        // would escape the checks below.
        QVERIFY(platform::waitForWorkers(120000));
        QCOMPARE(driver.seen.boxTexts, QStringList());
        QCOMPARE(driver.seen.noticeWindows, 0);
    }
};

QTEST_MAIN(TestMessageBoard)
#include "test_messageboard.moc"
