#pragma once

#include "bids/bidchecks.h"

class QWidget;

namespace workspace {

// The message boxes of "Подать заявку": Yes/No questions and OK messages over the window,
// with the caption and icon the filing asks for (an empty caption: the program's own).
class MessageBoxFilingUi : public IFilingUi {
public:
    explicit MessageBoxFilingUi(QWidget *parent) : m_parent(parent) {}
    bool askYesNo(const QString &caption, const QString &text, Icon icon) override;
    void showMessage(const QString &caption, const QString &text, Icon icon) override;

private:
    QWidget *m_parent;
};

} // namespace workspace
