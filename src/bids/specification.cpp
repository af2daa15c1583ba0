/*
 * Runs the commands that attach a specification file to a bid or remove it, and shapes the names
 * such files carry to the service and onto the local disk. Both commands pass the bid through the
 * same refusal check, call the service, show the result and reload the list, collecting everything
 * in one SpecificationOutcome. For adding, the dialog's filter index gives the kind, and the kind
 * decides the name sent. Saving a viewed file is a separate path through the name cleaning and the
 * folder writer.
 */
#include "specification.h"

#include "platform/errortext.h"
#include "tradingservice/loader_offerts_intf.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QSaveFile>

#include <algorithm>
#include <stdexcept>

namespace workspace {

namespace {

using Icon = IFilingUi::Icon;
using Status = SpecificationOutcome::Status;

const QString kPurchase = QStringLiteral("покупка");

struct Filter {
    const char *name;
    const char *pattern;
};
// The order matters: position plus one is the SpecificationKind value, so *.rar at position 2 is
// kind 3. Moving an entry without renumbering the enum would pick the wrong upload name.
constexpr Filter kFilters[] = {
    {"Excel", "*.xls"}, {"Word", "*.doc"}, {"RAR", "*.rar"}, {"Adobe Reader", "*.pdf"}, {"Excelx", "*.xlsx"},
};

constexpr qsizetype kMaxNameChars = 120;
// Counted after UTF-8 encoding, since common file systems allow 255 bytes for one name. Cyrillic
// letters take two bytes, so 120 of them reach both bounds at once; three-byte characters reach
// this one first, at 80.
constexpr qsizetype kMaxNameBytes = 240;
constexpr qsizetype kMaxExtensionChars = 16;

// The words of one command's refusals.
struct RefusalTexts {
    QString caption;
    QString stageClosed;
    QString purchaseClosed;
    QString saleClosed;
    QString overLimit; // followed by the limit
};

const RefusalTexts kAddRefusals{
    kAddSpecificationCaption,
    QStringLiteral("Ваша спецификация к заявке не принята. Прием заявок завершен."),
    QStringLiteral("Ваша спецификация к заявке не принята. Прием заявок на ПОКУПКУ завершен."),
    QStringLiteral("Ваша спецификация к заявке не принята. Прием заявок  на ПРОДАЖУ завершен."),
    QStringLiteral("Невозможно добавить спецификацию к  заявке на покупку свыше "),
};

const RefusalTexts kDeleteRefusals{
    kDeleteSpecificationCaption,
    QStringLiteral("Нельзя удалить спецификацию. Прием заявок завершен."),
    QStringLiteral("Нельзя удалить спецификацию. Прием заявок на ПОКУПКУ завершен."),
    QStringLiteral("Нельзя удалить спецификацию. Прием заявок  на ПРОДАЖУ завершен."),
    QStringLiteral("Нельзя удалить спецификацию к  заявке на покупку свыше "),
};

// Shows every refusal that holds for the bid; true when one did.
bool refused(const FieldText &bid, int stage, const RefusalTexts &t, IFilingUi &ui,
             ISpecificationService &service, SpecificationOutcome &out)
{
    const bool purchase = bid(QStringLiteral("id_naprav")) == kPurchase;
    bool blocked = false;
    // Leaves out.status alone: callers return the outcome as it stands, and its initial value is
    // already Refused. When two boxes appear, out.message ends up with the second text.
    const auto refuse = [&](const QString &caption, const QString &text, Icon icon) {
        ui.showMessage(caption, text, icon);
        out.message = text;
        blocked = true;
    };
    if (stage == 4)
        refuse(t.caption, t.stageClosed, Icon::Error);
    if ((stage == 3 || stage == 5) && purchase)
        refuse(t.caption, t.purchaseClosed, Icon::Error);
    if ((stage == 2 || stage == 6) && !purchase)
        refuse(t.caption, t.saleClosed, Icon::Error);
    // Independent of the stage tests, so a purchase in stage 3 that is also above the limit gets
    // two boxes. The && spares sale bids the Reglament call, and Limit is asked only once this
    // refusal is certain.
    if (purchase && ReglamentCl(0, bid, [&service](const QStringList &send) {
                        return service.Reglament(send);
                    }) == kReglamentAboveLimit)
        refuse({}, t.overLimit + service.Limit(), Icon::None);
    return blocked;
}

bool isFormatCharacter(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Other_NotAssigned:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        // U+FFFD is classed as a symbol, so it needs its own test; toUcs4 puts it in place of an
        // unpaired surrogate.
        return c == 0xFFFD;
    }
}

bool strippedInFront(QChar c)
{
    return c == u'.' || c == u'-' || c == u'_' || c.isSpace();
}

// Cuts a name to the bounds, keeping a short extension.
QString bounded(const QString &name)
{
    const auto fits = [](const QString &s) {
        return s.size() <= kMaxNameChars && s.toUtf8().size() <= kMaxNameBytes;
    };
    if (fits(name))
        return name;
    QString stem = name;
    QString extension;
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot > 0 && name.size() - dot - 1 <= kMaxExtensionChars) {
        stem = name.left(dot);
        extension = name.mid(dot);
    }
    // Characters first, then bytes. With ".pdf" the stem drops to 116 characters; if each takes
    // three bytes, that makes 352 bytes with the extension, and the loop below shortens the stem
    // to 78, for 238.
    stem.truncate(std::max<qsizetype>(0, kMaxNameChars - extension.size()));
    if (!stem.isEmpty() && stem.back().isHighSurrogate())
        stem.chop(1);
    while (!stem.isEmpty() && !fits(stem + extension)) {
        stem.chop(1);
        if (!stem.isEmpty() && stem.back().isHighSurrogate())
            stem.chop(1);
    }
    // The cut may land just after a dot: "a." plus ".pdf" would bring back the double dot that the
    // caller has already merged.
    while (!stem.isEmpty() && (stem.back() == u'.' || stem.back().isSpace()))
        stem.chop(1);
    return stem.isEmpty() ? QString() : stem + extension;
}

} // namespace

QStringList specificationNameFilters()
{
    QStringList filters;
    for (const Filter &f : kFilters)
        filters << QStringLiteral("%1 (%2)").arg(QLatin1String(f.name), QLatin1String(f.pattern));
    return filters;
}

std::optional<SpecificationKind> specificationKind(int filterIndex)
{
    // Index 0, which specificationFilterIndex gives for unknown text, ends here too. Unchecked,
    // the cast would yield a value with no enumerator, and specificationUploadName would name the
    // file as it does for RAR.
    if (filterIndex < 1 || filterIndex > 5)
        return std::nullopt;
    return SpecificationKind(filterIndex);
}

int specificationFilterIndex(const QString &nameFilter)
{
    return int(specificationNameFilters().indexOf(nameFilter)) + 1;
}

QString specificationNumber(const QString &sizeGood)
{
    const qsizetype mark = sizeGood.indexOf(u'№');
    return mark < 0 ? sizeGood : sizeGood.mid(mark + 1);
}

QString specificationHeading(const QString &sizeGood)
{
    return QStringLiteral("СПЕЦИФИКАЦИЯ № ") + specificationNumber(sizeGood);
}

QString specificationUploadName(SpecificationKind kind, const QString &sizeGood, const QString &chosenPath)
{
    const QString number = specificationNumber(sizeGood);
    switch (kind) {
    case SpecificationKind::Excel:
        return QStringLiteral("спецификация № ") + number + QStringLiteral(".xls");
    case SpecificationKind::Word:
        return QStringLiteral("СПЕЦИФИКАЦИЯ № ") + number + QStringLiteral(".doc");
    case SpecificationKind::Excelx:
        return QStringLiteral("спецификация № ") + number + QStringLiteral(".xlsx");
    case SpecificationKind::Rar:
    case SpecificationKind::Pdf:
        break;
    }
    return QFileInfo(chosenPath).fileName();
}

QString safeSpecificationFileName(const QString &serverName, const QString &fallback)
{
    QString plain;
    // Goes by whole code points, because one QChar cannot hold a character outside the basic
    // plane. Dropping comes before the dot pass: two dots with an invisible character between them
    // become neighbours and are then merged.
    for (const char32_t c : serverName.toUcs4()) {
        if (c == U'/' || c == U'\\')
            plain += u'_';
        else if (!isFormatCharacter(c))
            plain += QString::fromUcs4(&c, 1);
    }
    QString name;
    for (const QChar c : plain)
        if (c != u'.' || !name.endsWith(u'.'))
            name += c;
    // Example: "..\..\a.pdf" is ".._.._a.pdf" after the first loop, "._._a.pdf" after the second,
    // and "a.pdf" once the front is stripped.
    qsizetype front = 0;
    while (front < name.size() && strippedInFront(name[front]))
        ++front;
    name = name.mid(front);
    while (!name.isEmpty() && (name.back() == u'.' || name.back().isSpace()))
        name.chop(1);
    name = bounded(name);
    return name.isEmpty() ? fallback : name;
}

QString specificationFolder(const QString &userDataFolder)
{
    return userDataFolder + QStringLiteral("/ORVU/SPECIF");
}

QString writeSpecificationFile(const QString &folder, const QString &serverName, const QByteArray &bytes,
                               const QString &idGood)
{
    if (!QDir().mkpath(folder))
        throw std::runtime_error(kSpecificationFolderError.toStdString());
    const QString suffix = QMimeDatabase().mimeTypeForData(bytes).preferredSuffix();
    const QString ours =
        QStringLiteral("спецификация_") + idGood + (suffix.isEmpty() ? QString() : u'.' + suffix);
    // filePath returns an absolute name as it is and ignores the folder, so the separators have to
    // be gone before this join.
    const QString path = QDir(folder).filePath(safeSpecificationFileName(serverName, ours));
    // Written beside and renamed over the old file: a link standing there is replaced, not followed.
    QSaveFile file(path);
    // A write that takes fewer bytes than given counts as failed. Unless commit succeeds,
    // QSaveFile discards its temporary file, and a file already under this name keeps its old
    // content.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw std::runtime_error(QStringLiteral("Не удалось записать файл спецификации «%1»: %2")
                                     .arg(path, file.errorString())
                                     .toStdString());
    return path;
}

// This and the next three methods only forward. The proxy is held by reference and must outlive
// this object.
QString TradingSpecificationService::Limit()
{
    return m_service.Limit();
}

int TradingSpecificationService::Reglament(const QStringList &send)
{
    return m_service.Reglament(send);
}

QString TradingSpecificationService::addspecif(const QString &specif, const QString &id_good,
                                               const QString &fileName)
{
    return m_service.addspecif(specif, id_good, fileName);
}

QString TradingSpecificationService::Deletespecif(const QString &id_good)
{
    return m_service.Deletespecif(id_good);
}

SpecificationOutcome addSpecification(const FieldText &bid, const std::function<int()> &stage, IFilingUi &ui,
                                      ISpecificationService &service, const SpecificationAddSteps &steps)
{
    SpecificationOutcome out;
    try {
        if (refused(bid, stage(), kAddRefusals, ui, service, out))
            return out;
        const std::optional<SpecificationChoice> choice = steps.choose();
        const std::optional<SpecificationKind> kind =
            choice ? specificationKind(choice->filterIndex) : std::nullopt;
        // An index outside 1 to 5 ends like a cancelled dialog, without a message.
        if (!kind) {
            out.status = Status::Cancelled;
            return out;
        }
        const QString sizeGood = bid(QStringLiteral("size_good"));
        const QByteArray bytes = steps.prepare(*kind, choice->path, specificationHeading(sizeGood));
        out.fileName = specificationUploadName(*kind, sizeGood, choice->path);
        out.reply = service.addspecif(QString::fromLatin1(bytes.toBase64()), bid(QStringLiteral("id_good")),
                                      out.fileName);
    } catch (const std::exception &e) {
        out.message = platform::errorText(e);
        ui.showMessage({}, out.message, Icon::Error);
        out.status = Status::Failed;
        return out;
    }
    out.status = Status::Done;
    out.message = kSpecificationAdded;
    ui.showMessage({}, kSpecificationAdded, Icon::None);
    // A separate try, because the service has already taken the file: a failed reload changes the
    // message, but the status stays Done. Reported as Failed, it would invite a second upload.
    try {
        steps.refresh();
    } catch (const std::exception &e) {
        out.message = platform::errorText(e);
        ui.showMessage({}, out.message, Icon::Error);
    }
    return out;
}

SpecificationOutcome deleteSpecification(const FieldText &bid, const std::function<int()> &stage,
                                         IFilingUi &ui, ISpecificationService &service,
                                         const std::function<void()> &refresh)
{
    SpecificationOutcome out;
    try {
        if (refused(bid, stage(), kDeleteRefusals, ui, service, out))
            return out;
        out.reply = service.Deletespecif(bid(QStringLiteral("id_good")));
    } catch (const std::exception &e) {
        out.message = platform::errorText(e);
        ui.showMessage({}, out.message, Icon::Error);
        out.status = Status::Failed;
        return out;
    }
    out.status = Status::Done;
    // The reply's text is not examined: a call that returns without throwing counts as Done, and
    // the user learns the result from this text.
    out.message = out.reply;
    ui.showMessage({}, out.reply, Icon::None);
    try {
        refresh();
    } catch (const std::exception &e) {
        out.message = platform::errorText(e);
        ui.showMessage({}, out.message, Icon::Error);
    }
    return out;
}

} // namespace workspace
