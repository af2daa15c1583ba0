#include "messages.h"

#include <QApplication>
#include <QMessageBox>

namespace workspace {

QString errorText(const std::exception &error)
{
    // Every failure of the lower rooms carries its Russian text as UTF-8.
    return QString::fromUtf8(error.what());
}

void showError(QWidget *parent, const QString &text)
{
    QMessageBox::critical(parent, QApplication::applicationDisplayName(), text);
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

void BusyCursor::release()
{
    if (m_set)
        QApplication::restoreOverrideCursor();
    m_set = false;
}

} // namespace workspace
