#pragma once

#include <QString>

#include <exception>

class QWidget;

namespace workspace {

// The user's text of any failure a command can end in (service faults, transport errors,
// unreadable packets, dataset errors).
QString errorText(const std::exception &error);

// An error message box with the program's caption.
void showError(QWidget *parent, const QString &text);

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
