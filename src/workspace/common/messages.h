#pragma once

#include <QString>

#include <exception>

class QWidget;

namespace workspace {

// The program's title, "Заявки на торги по секции металлопродукция": the caption of the
// program's own message boxes. It is not given to Qt as the application's display name, which
// Qt would add to the caption of every window.
QString ApplicationTitle();

// The user's text of any failure a command can end in (service faults, transport errors,
// unreadable packets, dataset errors).
QString errorText(const std::exception &error);

// An error message box with the program's caption.
void showError(QWidget *parent, const QString &text);
// An error message box with a caption of its own ("Снятие заявки" and the like).
void showError(QWidget *parent, const QString &text, const QString &caption);
// A plain message with the program's caption, no icon and an "OK" button.
void showMessage(QWidget *parent, const QString &text);
// A question with a question icon and "Да"/"Нет"; true for "Да".
bool askYesNo(QWidget *parent, const QString &text, const QString &caption);

// The error text of a request that ran out of time, in the words of the transport and of the
// server ("таймауту", "timeout", "TIMEOUT", "time-out", "Time-out").
bool mentionsTimeout(const QString &text);

// The busy cursor for as long as it lives.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    void release();
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;

private:
    bool m_set = true;
};

// Runs a command under the busy cursor; a failure restores the cursor, is shown as an error
// message and abandons the command. Returns false when it failed.
template <typename F> bool guarded(QWidget *parent, F &&command)
{
    BusyCursor busy;
    try {
        command();
        return true;
    } catch (const std::exception &e) {
        busy.release();
        showError(parent, errorText(e));
        return false;
    }
}

} // namespace workspace
