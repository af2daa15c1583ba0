#pragma once

// The two small windows of the signing component: the choice of a signer's certificate and
// the key password.

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace signin {

class TChooseSignerForm : public QDialog {
    Q_OBJECT
public:
    explicit TChooseSignerForm(QWidget *owner = nullptr);

    QLabel *lblCertName;
    QComboBox *edtCertName;
    QPushButton *btnChoose;
    QPushButton *btnCancel;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void edtCertNameChange();
};

class TEnterPasswordForm : public QDialog {
    Q_OBJECT
public:
    explicit TEnterPasswordForm(QWidget *owner = nullptr);

    QLabel *lblPassword;
    QLineEdit *edtPassword;
    QPushButton *btnOk;
    QPushButton *btnCancel;

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace signin
