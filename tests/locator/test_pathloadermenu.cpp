// The menu window of the locator: generated buttons, sizes, the choice.

#include "locator/pathloadermenu.h"

#include <QApplication>
#include <QGroupBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

using locator::ShowPathLoaderMenu;
using locator::TfmPathLoaderMenu;

namespace {

// Runs check on the modal menu window once it is shown, then lets finish close it.
int showMenuAnd(const QStringList &lines, const std::function<void(TfmPathLoaderMenu &)> &act)
{
    QTimer::singleShot(0, [act] {
        auto *menu = qobject_cast<TfmPathLoaderMenu *>(QApplication::activeModalWidget());
        QVERIFY(menu);
        act(*menu);
        if (menu->isVisible()) // the check failed half-way: do not hang
            menu->reject();
    });
    return ShowPathLoaderMenu(QStringLiteral("vaskrel 1.0.0.0"), lines);
}

} // namespace

class TestPathLoaderMenu : public QObject {
    Q_OBJECT

private slots:
    void buttonsAndSize_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<int>("clicked");
        QTest::newRow("two, first") << QStringList{"Основной", "Резервный"} << 0;
        QTest::newRow("three, last") << QStringList{"Основной", "Резервный", "Учебный"} << 2;
        QTest::newRow("five, middle") << QStringList{"1", "2", "3", "4", "5"} << 2;
    }
    void buttonsAndSize()
    {
        QFETCH(QStringList, lines);
        QFETCH(int, clicked);
        const int extra = 40 * (int(lines.size()) - 2);
        const int chosen = showMenuAnd(lines, [&](TfmPathLoaderMenu &menu) {
            QCOMPARE(menu.windowTitle(), QStringLiteral("vaskrel 1.0.0.0"));
            QCOMPARE(menu.FChoice, 0);
            QCOMPARE(menu.size(), QSize(330, 141 + extra));
            auto *group = menu.findChild<QGroupBox *>(QStringLiteral("gbChoice"));
            QVERIFY(group);
            QCOMPARE(group->title(), QStringLiteral("Выберите подключение:"));
            QCOMPARE(group->geometry(), QRect(16, 16, 298, 109 + extra));
            QVERIFY(menu.findChild<QPushButton *>(QStringLiteral("btnDummy1"))->isHidden());
            QVERIFY(menu.findChild<QPushButton *>(QStringLiteral("btnDummy2"))->isHidden());
            for (int i = 0; i < lines.size(); ++i) {
                auto *button = group->findChild<QPushButton *>(QStringLiteral("btnChoice%1").arg(i));
                QVERIFY(button);
                QCOMPARE(button->parentWidget(), group);
                QCOMPARE(button->text(), lines[i]);
                QCOMPARE(button->geometry(), QRect(16, 24 + 40 * i, 265, 25));
                QVERIFY(button->isVisible());
            }
            QVERIFY(!group->findChild<QPushButton *>(QStringLiteral("btnChoice%1").arg(lines.size())));
            const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
            QCOMPARE(menu.x(), (area.x() + area.x() + area.width() - menu.width()) / 2);
            QCOMPARE(menu.y(), (area.y() + area.y() + area.height() - menu.height()) / 2);
            QTest::mouseClick(group->findChild<QPushButton *>(QStringLiteral("btnChoice%1").arg(clicked)),
                              Qt::LeftButton);
        });
        QCOMPARE(chosen, clicked);
    }

    void closedWithoutChoice()
    {
        const int chosen =
            showMenuAnd({"Основной", "Резервный"}, [](TfmPathLoaderMenu &menu) { menu.close(); });
        QCOMPARE(chosen, -1);
    }
};

QTEST_MAIN(TestPathLoaderMenu)
#include "test_pathloadermenu.moc"
