#include "pathloadermenu.h"

#include <QGroupBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>

namespace locator {

namespace {

constexpr int kDesignWidth = 330;
constexpr int kDesignHeight = 141;
// gbChoice keeps its distance to every side of the window (anchored on all four).
constexpr int kChoiceLeft = 16;
constexpr int kChoiceTop = 16;
constexpr int kChoiceRightGap = kDesignWidth - 16 - 298;
constexpr int kChoiceBottomGap = kDesignHeight - 16 - 109;

} // namespace

TfmPathLoaderMenu::TfmPathLoaderMenu(QWidget *parent)
    : QDialog(parent), gbChoice(new QGroupBox(QStringLiteral("Выберите подключение:"), this)),
      btnDummy1(new QPushButton(gbChoice)), btnDummy2(new QPushButton(gbChoice))
{
    setObjectName(QStringLiteral("fmPathLoaderMenu"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    gbChoice->setObjectName(QStringLiteral("gbChoice"));
    btnDummy1->setObjectName(QStringLiteral("btnDummy1"));
    btnDummy2->setObjectName(QStringLiteral("btnDummy2"));
    btnDummy1->setGeometry(16, 24, 265, 25);
    btnDummy2->setGeometry(16, 64, 265, 25);
    btnDummy1->hide();
    btnDummy2->hide();
    resize(kDesignWidth, kDesignHeight);
    gbChoice->setGeometry(kChoiceLeft, kChoiceTop, 298, 109);
}

void TfmPathLoaderMenu::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    gbChoice->setGeometry(kChoiceLeft, kChoiceTop, width() - kChoiceLeft - kChoiceRightGap,
                          height() - kChoiceTop - kChoiceBottomGap);
}

void TfmPathLoaderMenu::SetLines(const QStringList &lines)
{
    const int step = btnDummy2->y() - btnDummy1->y();
    for (int i = 0; i < lines.size(); ++i) {
        auto *button = new QPushButton(lines[i], gbChoice);
        button->setObjectName(QStringLiteral("btnChoice%1").arg(i));
        button->setProperty("tag", i);
        button->setGeometry(btnDummy1->x(), btnDummy1->y() + i * step, btnDummy1->width(),
                            btnDummy1->height());
        connect(button, &QPushButton::clicked, this, [this, i] { ChoiceClick(i); });
    }
    resize(width(), height() + step * (int(lines.size()) - 2));
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const int right = area.x() + area.width();
        const int bottom = area.y() + area.height();
        move((area.x() + right - width()) / 2, (area.y() + bottom - height()) / 2);
    }
}

void TfmPathLoaderMenu::ChoiceClick(int tag)
{
    FChoice = tag;
    accept();
}

int ShowPathLoaderMenu(const QString &caption, const QStringList &lines)
{
    TfmPathLoaderMenu menu;
    menu.setWindowTitle(caption);
    menu.SetLines(lines);
    return menu.exec() == QDialog::Accepted ? menu.FChoice : -1;
}

} // namespace locator
