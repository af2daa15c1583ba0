/*
 * Puts the questions and messages of a bid's filing on screen as modal message boxes over the
 * parent window. Both methods translate the icon and caption through the same two helpers, then
 * block until the user answers.
 */
#include "newbid_filingui.h"

#include "workspace/common/messages.h"

#include <QMessageBox>

namespace workspace {

namespace {

QMessageBox::Icon boxIcon(IFilingUi::Icon icon)
{
    switch (icon) {
    case IFilingUi::Icon::Question:
        return QMessageBox::Question;
    case IFilingUi::Icon::Error:
        return QMessageBox::Critical;
    case IFilingUi::Icon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

QString boxCaption(const QString &caption)
{
    return caption.isEmpty() ? ApplicationTitle() : caption;
}

} // namespace

bool MessageBoxFilingUi::askYesNo(const QString &caption, const QString &text, Icon icon)
{
    QMessageBox box(boxIcon(icon), boxCaption(caption), text, QMessageBox::Yes | QMessageBox::No, m_parent);
    box.setDefaultButton(QMessageBox::Yes);
    // Anything but Yes counts as a refusal, closing the box included. Enter agrees, as Yes is the
    // default button.
    return box.exec() == QMessageBox::Yes;
}

void MessageBoxFilingUi::showMessage(const QString &caption, const QString &text, Icon icon)
{
    QMessageBox box(boxIcon(icon), boxCaption(caption), text, QMessageBox::Ok, m_parent);
    box.exec();
}

} // namespace workspace
