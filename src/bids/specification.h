#pragma once

#include "bidchecks.h"
#include "bidrecord.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tradingservice {
class ILOADER_OFFERTS;
}

namespace workspace {

// The kinds of specification file, numbered as the open dialog's filters (from 1).
enum class SpecificationKind {
    Excel = 1,  // .xls: heading in cell B2, sent as "спецификация № N.xls"
    Word = 2,   // .doc: heading at the start of the text, sent as "СПЕЦИФИКАЦИЯ № N.doc"
    Rar = 3,    // sent unchanged under its own name
    Pdf = 4,    // sent unchanged under its own name
    Excelx = 5, // .xlsx: heading in cell B2, sent as "спецификация № N.xlsx"
};

// The open dialog's filter, "Excel|*.xls|Word|*.doc|RAR|*.rar|Adobe Reader|*.pdf|Excelx|*.xlsx",
// as the name filters of a Qt file dialog, in the same order: "Excel (*.xls)", ….
QStringList specificationNameFilters();
// The kind of a filter index (1 to 5); none for any other index.
std::optional<SpecificationKind> specificationKind(int filterIndex);
// The index (from 1) of one of specificationNameFilters(); 0 for any other text.
int specificationFilterIndex(const QString &nameFilter);

// The specification number of a bid: what its size_good holds after the first "№", to the
// end (blanks kept); the whole size_good when it holds no "№".
QString specificationNumber(const QString &sizeGood);
// The heading stamped into spreadsheets and Word documents: "СПЕЦИФИКАЦИЯ № " + number.
QString specificationHeading(const QString &sizeGood);
// The file name sent with addspecif: by the kind (not by the chosen file's extension), the
// chosen file's own name (without folder) for RAR and PDF.
QString specificationUploadName(SpecificationKind kind, const QString &sizeGood, const QString &chosenPath);

// The largest file sent as a specification; a larger one is refused before it is read.
inline constexpr qint64 kMaxSpecificationBytes = 64 * 1024 * 1024;

// A name for a file of the server's in the local specification folder: the server's name
// reduced to a plain file name whatever it holds. Path separators of both kinds become "_",
// control and invisible formatting characters (NUL, line breaks, direction overrides) are
// dropped, runs of dots become one dot, leading dots, dashes, blanks and "_" and trailing
// blanks and dots go; a name longer than 120 characters or 240 bytes of UTF-8 is cut before
// its extension. When nothing is left, `fallback` (a name of ours) is used.
QString safeSpecificationFileName(const QString &serverName, const QString &fallback);

// The local folder of viewed specifications under a user data folder: folder + "/ORVU/SPECIF".
QString specificationFolder(const QString &userDataFolder);
inline const QString kSpecificationFolderError = QStringLiteral("Cannot create c:\\..\\SPECIF");

// Writes a viewed specification into `folder` (created with its parents when missing; failing
// that, std::runtime_error with kSpecificationFolderError) under the safe form of the server's
// name, replacing a file of that name. The name of ours for an empty result is
// "спецификация_" + idGood with the extension the bytes' content suggests. Returns the path
// written. Write errors throw std::runtime_error with a Russian text.
QString writeSpecificationFile(const QString &folder, const QString &serverName, const QByteArray &bytes,
                               const QString &idGood);

// The trading-service calls of the specification commands.
class ISpecificationService {
public:
    virtual ~ISpecificationService() = default;
    virtual QString Limit() = 0;
    virtual int Reglament(const QStringList &send) = 0;
    virtual QString addspecif(const QString &specif, const QString &id_good, const QString &fileName) = 0;
    virtual QString Deletespecif(const QString &id_good) = 0;
};

// ISpecificationService over the trading-service proxy.
class TradingSpecificationService : public ISpecificationService {
public:
    explicit TradingSpecificationService(const tradingservice::ILOADER_OFFERTS &service) : m_service(service)
    {
    }
    QString Limit() override;
    int Reglament(const QStringList &send) override;
    QString addspecif(const QString &specif, const QString &id_good, const QString &fileName) override;
    QString Deletespecif(const QString &id_good) override;

private:
    const tradingservice::ILOADER_OFFERTS &m_service;
};

inline const QString kAddSpecificationCaption = QStringLiteral("Добавление спецификации");
inline const QString kDeleteSpecificationCaption = QStringLiteral("Подача новой заявки");
inline const QString kSpecificationAdded = QStringLiteral("Спецификация добавлена");

// The file the trader chose in the open dialog and the filter index left selected there.
struct SpecificationChoice {
    QString path;
    int filterIndex = 1;
};

// What adding needs beyond the rules: the open dialog (none when cancelled), the bytes to
// send for a chosen file of a kind (stamped with the heading for Excel and Word; failures
// throw with the user's text), and the own-bids list's refresh.
struct SpecificationAddSteps {
    std::function<std::optional<SpecificationChoice>()> choose;
    std::function<QByteArray(SpecificationKind kind, const QString &path, const QString &heading)> prepare;
    std::function<void()> refresh;
};

struct SpecificationOutcome {
    enum class Status {
        Refused,   // a refusal shown; nothing sent
        Cancelled, // the open dialog cancelled; nothing sent
        Done,      // sent; the message shown and the list refreshed
        Failed,    // a call, the file or the stamping failed; its error shown
    };
    Status status = Status::Refused;
    QString message;  // the last text shown
    QString fileName; // the name sent with addspecif
    QString reply;    // the service's answer (shown for Deletespecif only)
};

// "Добавить Спецификацию" on an own bid: every refusal that holds is shown (stage 4; a
// purchase in stage 3 or 5; a sale in stage 2 or 6: error boxes captioned
// kAddSpecificationCaption; a purchase whose ReglamentCl(0) is -100: a plain message with
// the limit, asked then), and blocks; otherwise the open dialog, the file prepared by its
// kind, addspecif with its Base64 (reply not shown), kSpecificationAdded, the refresh.
// `stage` is the current session's stage.
SpecificationOutcome addSpecification(const FieldText &bid, const std::function<int()> &stage, IFilingUi &ui,
                                      ISpecificationService &service, const SpecificationAddSteps &steps);

// "Удалить спецификацию" on an own bid, without a question: the refusals as for adding in
// the words of deletion (error boxes captioned kDeleteSpecificationCaption), otherwise
// Deletespecif, its reply shown, the refresh.
SpecificationOutcome deleteSpecification(const FieldText &bid, const std::function<int()> &stage,
                                         IFilingUi &ui, ISpecificationService &service,
                                         const std::function<void()> &refresh);

} // namespace workspace
