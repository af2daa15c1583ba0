#include "signerforms.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

namespace signin {

namespace {

template <typename T> T *named(T *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Centred on the owner, else on the screen.
void centre(QDialog *dialog)
{
    const QWidget *owner = dialog->parentWidget();
    QRect area = owner ? owner->frameGeometry() : QRect();
    if (!owner) {
        if (const QScreen *screen = dialog->screen())
            area = screen->availableGeometry();
    }
    if (area.isValid())
        dialog->move(area.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
}

} // namespace

TChooseSignerForm::TChooseSignerForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("ChooseSignerForm"));
    setWindowTitle(QStringLiteral("Выберите сертификат для подписи:"));
    // No title-bar buttons, a single border.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    resize(428, 119);
    setMinimumHeight(119);
    setMaximumHeight(174 - 14); // the frame's 133 to 174 pixels, less the title bar and border
    setMinimumWidth(428);

    lblCertName = named(new QLabel(QStringLiteral("Владелец:"), this), "lblCertName");
    lblCertName->setGeometry(8, 8, 412, 16);
    edtCertName = named(new QComboBox(this), "edtCertName");
    edtCertName->setEditable(false);
    edtCertName->setGeometry(8, 28, 412, 24);
    btnChoose = named(new QPushButton(QStringLiteral("Выбрать"), this), "btnChoose");
    btnChoose->setGeometry(232, 80, 90, 28);
    btnChoose->setDefault(true);
    btnChoose->setEnabled(false);
    btnCancel = named(new QPushButton(QStringLiteral("Отмена"), this), "btnCancel");
    btnCancel->setGeometry(330, 80, 90, 28);

    connect(edtCertName, &QComboBox::currentTextChanged, this, [this] { edtCertNameChange(); });
    connect(btnChoose, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TChooseSignerForm::edtCertNameChange()
{
    const QString text = edtCertName->currentText();
    btnChoose->setEnabled(!text.isEmpty());
    edtCertName->setToolTip(text);
}

void TChooseSignerForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    centre(this);
    edtCertName->setFocus();
}

TEnterPasswordForm::TEnterPasswordForm(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("EnterPasswordForm"));
    setWindowTitle(QStringLiteral("Введите пароль для доступа к личному ключу"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(418, 102);

    lblPassword = named(new QLabel(QStringLiteral("Пароль:"), this), "lblPassword");
    lblPassword->setGeometry(8, 10, 402, 16);
    edtPassword = named(new QLineEdit(this), "edtPassword");
    edtPassword->setEchoMode(QLineEdit::Password);
    edtPassword->setStyleSheet(QStringLiteral("lineedit-password-character: 42")); // "*"
    edtPassword->setGeometry(8, 30, 402, 22);
    btnOk = named(new QPushButton(QStringLiteral("Ввод"), this), "btnOk");
    btnOk->setGeometry(222, 64, 90, 28);
    btnOk->setDefault(true);
    btnCancel = named(new QPushButton(QStringLiteral("Отмена"), this), "btnCancel");
    btnCancel->setGeometry(320, 64, 90, 28);

    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TEnterPasswordForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    centre(this);
    edtPassword->setFocus();
}

} // namespace signin
