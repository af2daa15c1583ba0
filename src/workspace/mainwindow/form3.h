#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace workspace {

// The help window "Помощь": three fixed texts on the work with bids. It lives for the whole
// run; no command of the program opens it.
class TForm3 : public QDialog {
    Q_OBJECT
public:
    explicit TForm3(QWidget *parent = nullptr);

    QPlainTextEdit *Memo1 = nullptr;
    QPlainTextEdit *Memo2 = nullptr;
    QPlainTextEdit *Memo3 = nullptr;
};

} // namespace workspace
