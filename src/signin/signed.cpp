#include "signed.h"

#include "signerforms.h"

#include "signature/simplesignverify.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>

#include <stdexcept>

namespace signin {

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

} // namespace

TSignED::TSignED(QObject *owner)
    : QObject(owner), FContainerInfo(std::make_unique<signature::TContainerInfo>())
{
}

TSignED::~TSignED() = default;

void TSignED::setContainerNameAsContId(const QString &value)
{
    if (FContainerInfo && FContainerInfo->ContainerName() != FContainerNameAsContId)
        FContainerInfo.reset();
    FContainerNameAsContId = value;
}

bool TSignED::SignFile(const QString &sFileName, QBuffer &msSignature, signature::TCertInfo *CertificateInfo,
                       const QDateTime &dtSigningTime)
{
    QFile file(sFileName);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Выполнение операции невозможно, т.к. файл %1 используется другим процессом.")
                 .arg(sFileName));
    QBuffer text;
    text.setData(file.readAll());
    return SignBuffer(text, msSignature, CertificateInfo, dtSigningTime);
}

bool TSignED::SignBuffer(QBuffer &msText, QBuffer &msSignature, signature::TCertInfo *CertificateInfo,
                         const QDateTime &dtSigningTime)
{
    if (!FSimpleSignVerify)
        fail(objectName() + QStringLiteral(": Не заданно свойство SimpleSignVerify "));

    // The seconds the user spends choosing count into the signing time.
    QElapsedTimer counter;
    if (dtSigningTime.isValid())
        counter.start();

    // A password asked here serves this one signing.
    bool asked = false;
    const auto forget = qScopeGuard([&] {
        if (asked)
            FPassword.fill(u' ').clear();
    });
    if (!FSilentMode) {
        if (!ChooseSigner())
            return false;
        if (FContainerInfo && FContainerInfo->IsPasswordSet()) {
            if (!AskPassword())
                return false;
            asked = true;
        }
    }

    if (FContainerNameAsContId.trimmed().isEmpty())
        fail(QStringLiteral("Не задано имя контейнера."));
    if (!FContainerInfo)
        FContainerInfo = std::make_unique<signature::TContainerInfo>();
    if (FContainerInfo->ProviderType() != signature::kCryptoServiceProviderType &&
        FContainerInfo->ContainerName() != FContainerNameAsContId)
        FSimpleSignVerify->GetContainerInfo(FContainerNameAsContId, *FContainerInfo,
                                            FContainerInfo->ProviderType());

    const QDateTime signingTime =
        dtSigningTime.isValid() ? dtSigningTime.addSecs(counter.elapsed() / 1000) : QDateTime();
    FSimpleSignVerify->SignByCont(FContainerInfo.get(), FPassword, msText, msSignature, CertificateInfo,
                                  signingTime);
    return true;
}

bool TSignED::ChooseSigner()
{
    signature::TContainerList list;
    FSimpleSignVerify->GetContainerList(list, signature::coListWithCert);
    if (list.empty())
        fail(
            QStringLiteral("Нет ни одного подходящего сертификата.\r\nЕсли у вас есть носитель ключевой "
                           "информации, вставьте его в USB-порт компьютера.\r\nЕсли носителя нет, убедитесь, "
                           "что CryptoService запущен и повторите операцию"));
    std::size_t chosen = 0;
    if (list.size() > 1) {
        TChooseSignerForm form(FOwnerWindow);
        for (const signature::TContainerListItem &item : list) {
            const signature::TContainerInfo &info = *item.Object;
            form.edtCertName->addItem(info.ProviderType() == signature::kCryptoServiceProviderType
                                          ? info.ContainerName()
                                          : info.CertData().CertName);
        }
        form.edtCertName->setCurrentIndex(-1);
        if (form.exec() != QDialog::Accepted || form.edtCertName->currentIndex() < 0)
            return false;
        chosen = std::size_t(form.edtCertName->currentIndex());
    }
    FContainerInfo = std::move(list[chosen].Object);
    FContainerNameAsContId = FContainerInfo->ContainerName();
    return true;
}

bool TSignED::AskPassword()
{
    TEnterPasswordForm form(FOwnerWindow);
    form.setWindowTitle(QStringLiteral("Введите пароль для доступа к контейнеру \"%1\"")
                            .arg(FContainerInfo->ContainerName()));
    if (form.exec() != QDialog::Accepted)
        return false;
    FPassword = form.edtPassword->text();
    form.edtPassword->clear();
    return true;
}

} // namespace signin
