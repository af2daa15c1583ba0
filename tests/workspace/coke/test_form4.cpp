#include "workspace/coke/form4.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace workspace;

namespace {

const QString programTitle = QStringLiteral("Заявки на торги по секции металлопродукция");

// The figure fields in window order.
const QStringList figureFields = {"cxETZoln",       "cxEdHumidity", "cxETSulfur",
                                  "cxETVolatility", "cxETStrength", "cxETTrifle"};

template <typename W> W *child(QWidget &form, const QString &name)
{
    auto *w = form.findChild<W *>(name);
    if (!w)
        qFatal("no control %s", qPrintable(name));
    return w;
}

QLineEdit *figure(QWidget &form, int i)
{
    return child<QLineEdit>(form, figureFields.at(i));
}

// Types each figure into its field, as a user would, then puts the memo in (key clicks carry
// Latin-1 only).
void fill(QWidget &form, const QStringList &figures, const QString &memo)
{
    for (int i = 0; i < figures.size(); ++i)
        QTest::keyClicks(figure(form, i), figures.at(i));
    if (!memo.isEmpty())
        child<QPlainTextEdit>(form, "cxMAddInfo")->insertPlainText(memo);
}

// Records the next message box that opens during an action and presses its OK button; a box
// that never opens leaves nothing behind (the look-up dies with the watcher).
class MessageBoxWatcher {
public:
    MessageBoxWatcher()
    {
        QTimer::singleShot(0, &m_context, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *box = qobject_cast<QMessageBox *>(w);
                if (!box || !box->isVisible())
                    continue;
                seen = true;
                title = box->windowTitle();
                text = box->text();
                icon = box->icon();
                QAbstractButton *ok = box->button(QMessageBox::Ok);
                onlyOk = ok && box->buttons().size() == 1;
                ok ? ok->click() : box->reject();
                return;
            }
        });
    }
    bool seen = false;
    bool onlyOk = false;
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;

private:
    QObject m_context;
};

} // namespace

class TestForm4 : public QObject {
    Q_OBJECT

    std::unique_ptr<TForm4> m_form;
    QStringList m_written;

    AddInformationWriter writer()
    {
        return [this](const QString &text) { m_written << text; };
    }

private slots:
    void init()
    {
        m_form = std::make_unique<TForm4>();
        m_written.clear();
    }

    void cleanup() { m_form.reset(); }

    void layout()
    {
        TForm4 &f = *m_form;
        QCOMPARE(f.windowTitle(), QStringLiteral("Дополнительная информация"));
        QCOMPARE(child<QPushButton>(f, "cxBtnOK")->text(), QStringLiteral("ОК"));
        QCOMPARE(child<QPushButton>(f, "cxBtnCancel")->text(), QStringLiteral("Отмена"));
        const QStringList labels = {"lblZoln",       "lblHumidity", "lblSulfur",
                                    "lblVolatility", "lblStrength", "lblTrifle"};
        const QStringList captions = {"Зольность, Max %", "Влажность, Max %",     "Сера, Max %",
                                      "Летучесть, Max %", "Прочность, M40 Min %", "Мелочь, Max %"};
        for (int i = 0; i < labels.size(); ++i) {
            QCOMPARE(child<QLabel>(f, labels.at(i))->text(), captions.at(i));
            QCOMPARE(child<QLabel>(f, labels.at(i))->buddy(), figure(f, i));
        }
    }

    // "ОК" under each tag: what goes back to the caller, which message stops it.
    void ok_data()
    {
        QTest::addColumn<int>("subGroup");
        QTest::addColumn<int>("tag");
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("memo");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QString>("message");

        const QString ash = QStringLiteral("Зольность, Max %");
        QTest::newRow("new bid, sale, family A: strict")
            << 71 << 0 << QStringList{"10,00", "5", "0.6", "", "075", ""} << QString() << true
            << QStringList{"Зольность, Max %=10; Влажность, Max %=5; Сера, Max %=0,6; Прочность, M40 Min "
                           "%=75;   "}
            << QString();
        QTest::newRow("new bid, sale, family A: ash alone refused")
            << 71 << 0 << QStringList{"10"} << QString() << false << QStringList()
            << QStringLiteral("Заполните поле  Влажность, Max %");
        QTest::newRow("new bid, sale, family A: no strength")
            << 221 << 0 << QStringList{"10", "5", "0,6", "20"} << QString() << false << QStringList()
            << QStringLiteral("Заполните поле  Прочность, M40 Min %");
        QTest::newRow("new bid, purchase, family A: lenient")
            << 313 << 1 << QStringList{"10"} << QStringLiteral("Кокс КДМ") << true
            << QStringList{ash + "=10;  Кокс КДМ"} << QString();
        QTest::newRow("edit window, purchase, family B: strict")
            << 217 << 2 << QStringList{"1", "2", "3"} << QString() << false << QStringList()
            << QStringLiteral("Заполните поле  Летучесть, Max %");
        QTest::newRow("edit window, sale, family A: lenient")
            << 71 << 3 << QStringList{"10"} << QString() << true << QStringList{ash + "=10;  "} << QString();
        QTest::newRow("edit window, sale, family B: ash still required")
            << 349 << 3 << QStringList{"", "2", "3", "4", "", "5"} << QString() << false << QStringList()
            << QStringLiteral("Заполните поле  Зольность, Max %");
        QTest::newRow("other subgroup: caller's text emptied, window stays")
            << 5 << 1 << QStringList{"10"} << QStringLiteral("x") << false << QStringList{QString()}
            << QString();
    }
    void ok()
    {
        QFETCH(int, subGroup);
        QFETCH(int, tag);
        QFETCH(QStringList, typed);
        QFETCH(QString, memo);
        QFETCH(bool, closes);
        QFETCH(QStringList, written);
        QFETCH(QString, message);

        TForm4 &f = *m_form;
        f.prepare(subGroup, tag, QString(), writer());
        f.show();
        fill(f, typed, memo);
        MessageBoxWatcher box;
        child<QPushButton>(f, "cxBtnOK")->click();

        QCOMPARE(m_written, written);
        QCOMPARE(f.isVisible(), !closes);
        if (closes)
            QCOMPARE(f.result(), int(QDialog::Accepted));
        QCOMPARE(box.seen, !message.isEmpty());
        if (box.seen) {
            QCOMPARE(box.text, message);
            QCOMPARE(box.title, programTitle);
            QCOMPARE(box.icon, QMessageBox::NoIcon);
            QVERIFY(box.onlyOk);
        }
    }

    // The refusal puts the cursor into the field it names.
    void refusalFocusesTheField()
    {
        TForm4 &f = *m_form;
        f.prepare(217, 0, QString(), writer());
        f.show();
        fill(f, {"1", "2", "3"}, QString());
        MessageBoxWatcher box;
        child<QPushButton>(f, "cxBtnOK")->click();
        QVERIFY(box.seen);
        QCOMPARE(f.focusWidget(), figure(f, 3));
    }

    void cancelWritesNothing()
    {
        TForm4 &f = *m_form;
        f.prepare(71, 1, QStringLiteral("Зольность, Max %=1; было"), writer());
        f.show();
        fill(f, {"2"}, QStringLiteral(" и стало"));
        child<QPushButton>(f, "cxBtnCancel")->click();
        QVERIFY(!f.isVisible());
        QCOMPARE(f.result(), int(QDialog::Rejected));
        QVERIFY(m_written.isEmpty());
    }

    // Opening with the caller's text fills the fields by `parsing`; "ОК" gives the same text
    // back.
    void opensWithExistingText()
    {
        TForm4 &f = *m_form;
        const QString text = QStringLiteral("Зольность, Max %=10,5; Влажность, Max %=5; Сера, Max %=0.6; "
                                            "Прочность, M40 Min %=75; Мелочь, Max %=abc;   примечание");
        f.prepare(221, 0, text, writer());
        QCOMPARE(f.Tag, 0);
        QCOMPARE(f.SubGroup, 221);
        const QStringList shown = {"10,5", "5", "0,6", "", "75", ""};
        for (int i = 0; i < shown.size(); ++i)
            QCOMPARE(figure(f, i)->text(), shown.at(i));
        QCOMPARE(child<QPlainTextEdit>(f, "cxMAddInfo")->toPlainText(), QStringLiteral("примечание"));
        QVERIFY(figure(f, 4)->isVisibleTo(&f));

        f.show();
        child<QPushButton>(f, "cxBtnOK")->click();
        QCOMPARE(m_written,
                 QStringList{QStringLiteral("Зольность, Max %=10,5; Влажность, Max %=5; Сера, Max %=0,6; "
                                            "Прочность, M40 Min %=75;   примечание")});

        // An empty text clears every field and the memo.
        f.prepare(349, 3, QString(), writer());
        for (int i = 0; i < figureFields.size(); ++i)
            QVERIFY(figure(f, i)->text().isEmpty());
        QVERIFY(child<QPlainTextEdit>(f, "cxMAddInfo")->toPlainText().isEmpty());
    }

    // Family A shows the strength row, family B hides it, other subgroups leave it.
    void strengthRowFollowsFamily()
    {
        TForm4 &f = *m_form;
        QLineEdit *strength = figure(f, 4);
        QLabel *label = child<QLabel>(f, "lblStrength");
        const QList<std::pair<int, bool>> steps = {
            {71, true}, {5, true}, {217, false}, {5, false}, {313, true}};
        for (const auto &[subGroup, shown] : steps) {
            f.prepare(subGroup, 1, QString(), writer());
            QCOMPARE(strength->isVisibleTo(&f), shown);
            QCOMPARE(label->isVisibleTo(&f), shown);
            QCOMPARE(f.strengthShown(), shown);
        }
    }

    // The whole "..." path as a caller runs it: modal window, text written back.
    void editAddInformationModal()
    {
        TForm4 &f = *m_form;
        QObject context;
        QTimer::singleShot(0, &context, [&] {
            fill(f, {"", "", "", "", "", "3.5"}, QStringLiteral("фракция 25-80"));
            child<QPushButton>(f, "cxBtnOK")->click();
        });
        const int result =
            f.editAddInformation(280, cokeTagForEditWindow(true),
                                 QStringLiteral("Зольность, Max %=12; Сера, Max %=0,5;"), writer());
        QCOMPARE(result, int(QDialog::Accepted));
        QCOMPARE(m_written, QStringList{QStringLiteral(
                                "Зольность, Max %=12; Сера, Max %=0,5; Мелочь, Max %=3,5; фракция 25-80")});
    }

    // Limits hold for typing and pasting alike.
    void figureInput_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("shown");

        QTest::newRow("point typed as comma") << "12.5" << QString() << "12,5";
        QTest::newRow("fourth digit refused") << "1005" << QString() << "100";
        QTest::newRow("above hundred refused") << "105" << QString() << "10";
        QTest::newRow("sign and letters refused") << "-3a" << QString() << "3";
        QTest::newRow("third decimal refused") << "1,239" << QString() << "1,23";
        QTest::newRow("pasted with a point") << QString() << "0.75"
                                             << "0,75";
        QTest::newRow("pasted with blanks") << QString() << " 45 "
                                            << "45";
        QTest::newRow("pasted above hundred refused") << "5"
                                                      << "150"
                                                      << "5";
        QTest::newRow("pasted text refused") << QString() << "десять"
                                             << "";
    }
    void figureInput()
    {
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, shown);
        QLineEdit *ash = figure(*m_form, 0);
        QTest::keyClicks(ash, typed);
        if (!pasted.isEmpty()) {
            QApplication::clipboard()->setText(pasted);
            QCOMPARE(QApplication::clipboard()->text(), pasted);
            ash->paste();
        }
        QCOMPARE(ash->text(), shown);
    }

    // Leaving a field shows its figure as it will be composed.
    void leavingShowsTheComposedForm()
    {
        QLineEdit *ash = figure(*m_form, 0);
        QTest::keyClicks(ash, "07,50");
        QCOMPARE(ash->text(), QStringLiteral("07,50"));
        QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(ash, &leave);
        QCOMPARE(ash->text(), QStringLiteral("7,5"));
    }

    // The memo stops where the composed text would no longer fit the caller's field.
    void memoIsLimited()
    {
        QPlainTextEdit *memo = child<QPlainTextEdit>(*m_form, "cxMAddInfo");
        const int max = TForm4::memoMaxLength();
        QVERIFY(max > 3500);
        memo->setPlainText(QStringLiteral("начало конец"));
        QTextCursor cursor = memo->textCursor();
        cursor.setPosition(7);
        memo->setTextCursor(cursor);
        QApplication::clipboard()->setText(QString(max, QLatin1Char('x')));
        memo->paste();
        const QString text = memo->toPlainText();
        QCOMPARE(text.size(), max);
        QVERIFY(text.startsWith(QStringLiteral("начало x")));
        QVERIFY(text.endsWith(QStringLiteral("xконец")));
        QTest::keyClicks(memo, QStringLiteral("y"));
        QCOMPARE(memo->toPlainText(), text);
    }

    void screenshot()
    {
        const QString dir = qEnvironmentVariable("VASKREL_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("VASKREL_SCREENSHOT_DIR is not set");
        TForm4 &f = *m_form;
        f.prepare(71, 0,
                  QStringLiteral(
                      "Зольность, Max %=10,5; Влажность, Max %=5; Сера, Max %=0,6; Летучесть, Max %=1,2; "
                      "Прочность, M40 Min %=75; Мелочь, Max %=3;   Поставка партиями по 60 т"),
                  writer());
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        QVERIFY(QDir().mkpath(dir));
        QVERIFY(f.grab().save(QDir(dir).filePath(QStringLiteral("form4.png"))));
    }
};

QTEST_MAIN(TestForm4)
#include "test_form4.moc"
