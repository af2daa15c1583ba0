#include "specifcommands.h"

#include "formparts.h"
#include "messages.h"

#include "workspace/mainwindow/createoffert.h"

#include "office/officestamp.h"
#include "office/xlsxstamp.h"
#include "tradingservice/dmoduleinit.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QUrl>

#include <stdexcept>

namespace workspace {

namespace {

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

QByteArray wholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("Не удалось открыть файл «%1»: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("Не удалось прочитать файл «%1»: %2").arg(path, file.errorString()));
    return bytes;
}

} // namespace

std::optional<SpecificationChoice> chooseSpecificationFile(QWidget *parent)
{
    QFileDialog dialog(parent, QStringLiteral("Открыть"), QDir::homePath());
    dialog.setObjectName(QStringLiteral("OpenDialog1"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    const QStringList filters = specificationNameFilters();
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.first());
    dialog.setLabelText(QFileDialog::LookIn, QStringLiteral("Папка:"));
    dialog.setLabelText(QFileDialog::FileName, QStringLiteral("Имя файла:"));
    dialog.setLabelText(QFileDialog::FileType, QStringLiteral("Тип файлов:"));
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Открыть"));
    dialog.setLabelText(QFileDialog::Reject, QStringLiteral("Отмена"));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return SpecificationChoice{dialog.selectedFiles().first(),
                               specificationFilterIndex(dialog.selectedNameFilter())};
}

QByteArray specificationUpload(SpecificationKind kind, const QString &path, const QString &heading)
{
    const QFileInfo info(path);
    if (!info.isFile())
        fail(QStringLiteral("Файл «%1» не найден.").arg(path));
    if (info.size() > kMaxSpecificationBytes)
        fail(QStringLiteral("Файл «%1» больше 64 МБ: такой файл не отправить как спецификацию.").arg(path));
    switch (kind) {
    case SpecificationKind::Excel:
        return office::stampWithOffice(office::OfficeDocument::Xls, path, heading);
    case SpecificationKind::Word:
        return office::stampWithOffice(office::OfficeDocument::Doc, path, heading);
    case SpecificationKind::Excelx:
        return office::stampXlsx(path, heading);
    case SpecificationKind::Rar:
    case SpecificationKind::Pdf:
        break;
    }
    return wholeFile(path);
}

void viewSpecification(QWidget *parent, tradingservice::TDModuleInitF &dm, const QString &idGood)
{
    QString written;
    guarded(parent, [&] {
        dm.ID_GOOD = idGood;
        reopen(dm.ClientDataSetSpec);
        const QVariant bytes = dm.ClientDataSetSpec->value(QStringLiteral("SPECIF"));
        if (!bytes.isValid())
            return; // no specification stored: nothing to show
        written = writeSpecificationFile(specificationFolder(GetUserAppDir()),
                                         dm.ClientDataSetSpec->asString(QStringLiteral("FILENAME")),
                                         bytes.toByteArray(), idGood);
    });
    if (written.isEmpty())
        return;
    if (auto *main = qobject_cast<TCreateOffertF *>(parent->window())) {
        main->sNameFl = QFileInfo(written).fileName();
        main->FileName = written;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(written)))
        showError(parent, QStringLiteral(
                              "Не удалось открыть файл «%1»: в системе нет программы для файлов этого типа.")
                              .arg(written));
}

void connectRegistrySpecification(QWidget *parent, tradingservice::TDModuleInitF &dm, QMenu *menu,
                                  QAction *item, tradingservice::ClientDataSet *bids)
{
    QObject::connect(menu, &QMenu::aboutToShow, item, [item, bids] {
        item->setEnabled(bids->asString(QStringLiteral("specif1")) == u"есть");
    });
    QObject::connect(item, &QAction::triggered, parent, [parent, &dm, bids] {
        if (bids->active() && !bids->isEmpty())
            viewSpecification(parent, dm, bids->asString(QStringLiteral("id_good")));
    });
}

} // namespace workspace
