// Helpers of the window tests that drive the "Новая" tab through its widgets: lookups picked
// and left as the keyboard does it, edits typed into, modal windows and message boxes answered
// from inside their own event loops.
#pragma once

#include "workspace/common/lookupcombo.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTest>
#include <QTimer>

#include <functional>

template <typename T> T *named(QWidget *root, const char *name)
{
    T *w = root->findChild<T *>(QLatin1String(name));
    if (!w)
        qFatal("no control %s", name);
    return w;
}

// The user opens the drop-down, moves to the row of that key and presses Enter.
inline bool pick(workspace::LookupComboBox *lookup, const QVariant &key)
{
    const int row = lookup->rowOf(key);
    if (row < 0)
        return false;
    lookup->showPopup();
    QAbstractItemView *view = lookup->view();
    view->setCurrentIndex(view->model()->index(row, lookup->modelColumn()));
    QTest::keyClick(view, Qt::Key_Return);
    return lookup->valueText() == lookup->keyAt(row).toString();
}

// Tab to the next control.
inline void leave(QWidget *w)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(w, &out);
}

inline bool choose(workspace::LookupComboBox *lookup, const QVariant &key)
{
    if (!pick(lookup, key))
        return false;
    leave(lookup);
    return true;
}

// Typing into an edit and confirming with Enter, as the keyboard does (the validator sees
// every key).
inline void type(QLineEdit *edit, const QString &text)
{
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    for (const QChar c : text) {
        // QTest::keyClicks takes Latin-1 only.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(edit, &press);
    }
    QTest::keyClick(edit, Qt::Key_Return);
}

// Runs `drive` on the first modal window of type T once it is shown, inside its event loop.
template <typename T> class WhenModal {
public:
    explicit WhenModal(std::function<void(T &)> drive) : m_drive(std::move(drive))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *window = qobject_cast<T *>(QApplication::activeModalWidget());
            if (!window || !window->isVisible())
                return;
            m_timer.stop();
            m_done = true;
            m_drive(*window);
        });
        m_timer.start();
    }
    bool done() const { return m_done; }

private:
    std::function<void(T &)> m_drive;
    QTimer m_timer;
    bool m_done = false;
};

// Answers every message box with the first of `answers` that it offers, keeping what it saw.
class MessageBoxes {
public:
    struct Box {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };
    QList<Box> seen;

    explicit MessageBoxes(QList<QMessageBox::StandardButton> answers) : m_answers(std::move(answers))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || m_handled.contains(box))
                return;
            m_handled << box;
            seen.append({box->windowTitle(), box->text(), box->icon(), box->standardButtons()});
            for (const auto answer : std::as_const(m_answers)) {
                if (QAbstractButton *button = box->button(answer)) {
                    button->click();
                    return;
                }
            }
        });
        m_timer.start();
    }

private:
    QList<QMessageBox::StandardButton> m_answers;
    QList<QPointer<QMessageBox>> m_handled;
    QTimer m_timer;
};
