/*
 * Shows the program's message boxes, turns exceptions into user text and manages the wait cursor.
 * The two-argument showError adds the program title and passes on to the three-argument one.
 */
#include "messages.h"

#include <QApplication>
#include <QMessageBox>

namespace workspace {

QString ApplicationTitle()
{
    return QStringLiteral("Заявки на торги по секции металлопродукция");
}

QString errorText(const std::exception &error)
{
    // Every failure of the lower rooms carries its Russian text as UTF-8.
    return QString::fromUtf8(error.what());
}

void showError(QWidget *parent, const QString &text)
{
    showError(parent, text, ApplicationTitle());
}

void showError(QWidget *parent, const QString &text, const QString &caption)
{
    QMessageBox::critical(parent, caption, text);
}

void showMessage(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, ApplicationTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}

// Yes is the default button, so Enter confirms; a result other than Yes counts as a refusal.
bool askYesNo(QWidget *parent, const QString &text, const QString &caption)
{
    return QMessageBox::question(parent, caption, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

} // namespace workspace

namespace workspace {

BusyCursor::BusyCursor()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
}

BusyCursor::~BusyCursor()
{
    release();
}

// Qt stacks override cursors, so a second restore would remove an outer BusyCursor's entry. The
// flag prevents that when guarded releases early and the destructor runs afterwards.
void BusyCursor::release()
{
    if (m_set)
        QApplication::restoreOverrideCursor();
    m_set = false;
}

// The search is case-sensitive, which is why several spellings are listed.
bool mentionsTimeout(const QString &text)
{
    for (const char *word : {"таймауту", "timeout", "TIMEOUT", "time-out", "Time-out"})
        if (text.contains(QString::fromUtf8(word)))
            return true;
    return false;
}

} // namespace workspace
