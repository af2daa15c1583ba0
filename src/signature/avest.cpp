#include "avest.h"

#include "certinfo.h"

#include <QDate>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace signature {

TAvestFunctions AvestFunctions;

namespace {

// Guards the table, the number of its holders and the shared library's name.
std::mutex g_avestLock;
int g_avestHolders = 0;
QString g_avestFile; // the file the table is bound from, while it is held

[[noreturn]] void fail(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// The file of a library name, as the loader would find it; empty when there is none. A name
// with a folder is that file (or that file with ".so", or "lib" + name + ".so" beside it); a
// bare name is looked for as lib<name>.so in LD_LIBRARY_PATH and the system's library folders.
QString findLibraryFile(const QString &name)
{
    const QFileInfo given(name);
    QStringList candidates;
    if (name.contains(u'/')) {
        candidates << name << name + QStringLiteral(".so")
                   << given.path() + QStringLiteral("/lib") + given.fileName() + QStringLiteral(".so");
    } else {
        QStringList folders = qEnvironmentVariable("LD_LIBRARY_PATH").split(u':', Qt::SkipEmptyParts);
        folders << QStringLiteral("/usr/local/lib") << QStringLiteral("/usr/lib/x86_64-linux-gnu")
                << QStringLiteral("/usr/lib/aarch64-linux-gnu") << QStringLiteral("/usr/lib")
                << QStringLiteral("/lib/x86_64-linux-gnu") << QStringLiteral("/lib/aarch64-linux-gnu")
                << QStringLiteral("/lib");
        for (const QString &folder : folders)
            candidates << folder + QStringLiteral("/lib") + name + QStringLiteral(".so");
    }
    for (const QString &candidate : candidates) {
        const QFileInfo file(candidate);
        if (file.isFile())
            return file.absoluteFilePath();
    }
    return {};
}

enum class LoadOutcome { Loaded, Missing, Failed };

// The error number a library file that is there and does not load is reported with: ENOEXEC,
// "not an executable format". The loader tells no reliable number of its own (errno keeps what its
// search of other folders left), and whether a library it needs is missing shows only in its text.
constexpr int kLoadFailureCode = ENOEXEC;

// Loads a library. Missing: there is no such file. Failed: the file is there and cannot be loaded
// (not a library, or a library it needs is missing); `code` is kLoadFailureCode.
LoadOutcome loadLibrary(QLibrary &library, const QString &name, int &code)
{
    if (!name.contains(u'/')) {
        library.setFileName(name);
        if (library.load())
            return LoadOutcome::Loaded;
    }
    const QString file = findLibraryFile(name);
    if (file.isEmpty())
        return LoadOutcome::Missing;
    // An absolute name is tried as it is, with no other names after it.
    library.setFileName(file);
    if (library.load())
        return LoadOutcome::Loaded;
    code = kLoadFailureCode;
    return LoadOutcome::Failed;
}

template <typename F> bool bind(QLibrary &library, F &function, const char *name)
{
    function = reinterpret_cast<F>(library.resolve(name));
    return function != nullptr;
}

bool bindAll(QLibrary &library, TAvestFunctions &t)
{
    return bind(library, t.AvCmGetErrorInfo, "AvCmGetErrorInfo") &&
           bind(library, t.AvCmCloseHandle, "AvCmCloseHandle") && bind(library, t.AvCmInit, "AvCmInit") &&
           bind(library, t.AvCmLogin, "AvCmLogin") && bind(library, t.AvCmLogout, "AvCmLogout") &&
           bind(library, t.AvCmOpenMsg, "AvCmOpenMsg") &&
           bind(library, t.AvCmMsgSetAttribute, "AvCmMsgSetAttribute") &&
           bind(library, t.AvCmMsgSign, "AvCmMsgSign") && bind(library, t.AvCmGetMsg, "AvCmGetMsg") &&
           bind(library, t.AvCmOpenCertEnum, "AvCmOpenCertEnum") &&
           bind(library, t.AvCmGetCertAttr, "AvCmGetCertAttr") &&
           bind(library, t.AvCmVerifyCertStatus, "AvCmVerifyCertStatus") &&
           bind(library, t.AvCmEnumGet, "AvCmEnumGet") &&
           bind(library, t.AvCmGetMsgParam, "AvCmGetMsgParam") &&
           bind(library, t.AvCmGetMsgSign, "AvCmGetMsgSign") &&
           bind(library, t.AvCmFindCertBySign, "AvCmFindCertBySign") &&
           bind(library, t.AvCmMsgVerifySign, "AvCmMsgVerifySign") &&
           bind(library, t.AvCmGetSignAttr, "AvCmGetSignAttr") &&
           bind(library, t.AvCmSetMsgContent, "AvCmSetMsgContent") &&
           bind(library, t.AvCmImport, "AvCmImport");
}

// Drops one holder (the lock held); the last one empties the table and unloads the library.
void releaseLocked(QLibrary *handle)
{
    if (--g_avestHolders == 0) {
        AvestFunctions = TAvestFunctions();
        g_avestFile.clear();
    }
    handle->unload(); // the library goes once no handle holds it
    delete handle;
}

} // namespace

QString AvestLibraryName()
{
    const QString configured = qEnvironmentVariable("VASKREL_AVEST_LIBRARY");
    return configured.isEmpty() ? QStringLiteral("AvCryptMail") : configured;
}

QLibrary *AvestAcquire()
{
    const std::lock_guard<std::mutex> lock(g_avestLock);
    auto *handle = new QLibrary;
    int code = 0;
    // While the table is held, every engine takes the very library it is bound from.
    const QString name = g_avestHolders > 0 ? g_avestFile : AvestLibraryName();
    switch (loadLibrary(*handle, name, code)) {
    case LoadOutcome::Loaded:
        break;
    case LoadOutcome::Missing:
        delete handle;
        return nullptr;
    case LoadOutcome::Failed:
        delete handle;
        fail(QStringLiteral("сбой при обращении к AvestCSP : код ошибки ") + QString::number(code));
    }
    if (g_avestHolders == 0) {
        TAvestFunctions table;
        if (!bindAll(*handle, table)) {
            handle->unload();
            delete handle;
            return nullptr;
        }
        AvestFunctions = table;
        g_avestFile = handle->fileName();
    }
    ++g_avestHolders;
    try {
        CheckAvestResult(QStringLiteral("AvCmInit"), AvestFunctions.AvCmInit(1), nullptr);
    } catch (const std::runtime_error &) {
        releaseLocked(handle);
        return nullptr;
    }
    return handle;
}

void AvestRelease(QLibrary *handle)
{
    if (!handle)
        return;
    const std::lock_guard<std::mutex> lock(g_avestLock);
    AvestFunctions.AvCmInit(2);
    releaseLocked(handle);
}

int AvestHolders()
{
    const std::lock_guard<std::mutex> lock(g_avestLock);
    return g_avestHolders;
}

void CheckAvestResult(const QString &operation, AvCmResult code, AvCmHandle session)
{
    if (code == 0)
        return;
    QString text;
    std::uint32_t size = 0;
    if (AvestFunctions.AvCmGetErrorInfo(session, code, 1, nullptr, &size, 8) == 0 && size > 0) {
        QByteArray buffer(qsizetype(size), '\0');
        if (AvestFunctions.AvCmGetErrorInfo(session, code, 1, buffer.data(), &size, 8) == 0) {
            buffer.truncate(qMin(qsizetype(size), buffer.size()));
            const qsizetype end = buffer.indexOf('\0');
            text = QString::fromUtf8(end >= 0 ? buffer.left(end) : buffer);
        }
    }
    fail(text + QStringLiteral(" (") + operation + QStringLiteral(") ") +
         QString::number(std::uint32_t(code + kAvestCodeOffset)));
}

void AvestHandle::reset()
{
    if (m_handle)
        AvestFunctions.AvCmCloseHandle(m_handle);
    m_handle = nullptr;
}

AvestSession::~AvestSession()
{
    if (m_handle)
        AvestFunctions.AvCmLogout(m_handle);
}

namespace {

const QString kOwnAttribute = QStringLiteral("1.3.6.1.4.1.40346.1");
constexpr std::uint32_t kAttrCount = 804;
constexpr std::uint32_t kAttrOid = 4162;
constexpr std::uint32_t kAttrAsString = 4163;

// One attribute of a certificate, size first, then the bytes.
QByteArray certAttribute(AvCmHandle session, AvCmHandle certificate, std::uint32_t code, std::uint32_t index,
                         const QString &name)
{
    std::uint32_t size = 0;
    CheckAvestResult(name + u'1', AvestFunctions.AvCmGetCertAttr(certificate, code, index, nullptr, &size),
                     session);
    QByteArray buffer(qsizetype(size), '\0');
    CheckAvestResult(name + u'2',
                     AvestFunctions.AvCmGetCertAttr(certificate, code, index, buffer.data(), &size), session);
    buffer.truncate(qMin(qsizetype(size), buffer.size()));
    return buffer;
}

QString certText(AvCmHandle session, AvCmHandle certificate, std::uint32_t code, std::uint32_t index,
                 const QString &name)
{
    QByteArray bytes = certAttribute(session, certificate, code, index, name);
    const qsizetype end = bytes.indexOf('\0');
    if (end >= 0)
        bytes.truncate(end);
    return QString::fromUtf8(bytes);
}

// Deletes from the first "<oid>=" up to and including the line break after it (or the end).
void removeLine(QString &text, const QString &oid)
{
    const qsizetype start = text.indexOf(oid + u'=');
    if (start < 0)
        return;
    const qsizetype lineBreak = text.indexOf(u'\n', start);
    text.remove(start, lineBreak < 0 ? text.size() - start : lineBreak - start + 1);
}

QString subjectField(const QString &subject, const QString &oid)
{
    for (const QString &line : subject.split(u'\n')) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals >= 0 && QStringView(line).left(equals).compare(oid, Qt::CaseInsensitive) == 0)
            return line.mid(equals + 1).remove(u'\r');
    }
    return {};
}

} // namespace

void MergeAttributeCertificate(AvCmHandle session, AvCmHandle certificate, TCertInfo &info)
{
    const QString countName = QStringLiteral("AvCmGetCertAttrAVCM_ATTR_COUNT");
    const QString oidName = QStringLiteral("AvCmGetCertAttrAVCM_ATTR_OID");
    const QString valueName = QStringLiteral("AvCmGetCertAttrAVCM_ATTR_AS_STRING");

    const QByteArray countBytes = certAttribute(session, certificate, kAttrCount, 0, countName);
    std::uint32_t count = 0;
    memcpy(&count, countBytes.constData(), size_t(qMin(countBytes.size(), qsizetype(sizeof count))));

    bool ours = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (certText(session, certificate, kAttrOid, i, oidName) == kOwnAttribute)
            ours = true;
    }
    if (!ours)
        return;

    static const QStringList address = {QStringLiteral("2.5.4.17"), QStringLiteral("2.5.4.6"),
                                        QStringLiteral("2.5.4.8"), QStringLiteral("2.5.4.7"),
                                        QStringLiteral("2.5.4.9")};
    static const QStringList dates = {QStringLiteral("1.3.6.1.4.1.12156.2.2.2.3"),
                                      QStringLiteral("1.3.6.1.4.1.12156.2.2.2.4"),
                                      QStringLiteral("1.3.6.1.4.1.12156.2.2.2.5")};
    static const QList<std::pair<QString, QString>> forms = {
        {QStringLiteral("1.2.643.6.3.1.2.1"), QStringLiteral("Юридическое лицо")},
        {QStringLiteral("1.2.643.6.3.1.2.2"), QStringLiteral("Физическое лицо")},
        {QStringLiteral("1.2.643.6.3.1.2.3"), QStringLiteral("Индивидуальный предприниматель")}};

    QString subject = info.SubjectString();
    bool addressRemoved = false;
    for (std::uint32_t i = 0; i < count; ++i) {
        QString oid = certText(session, certificate, kAttrOid, i, oidName);
        QString value = certText(session, certificate, kAttrAsString, i, valueName);
        if (!addressRemoved && address.contains(oid)) {
            for (const QString &line : address)
                removeLine(subject, line);
            addressRemoved = true;
        }
        if (oid == QLatin1String("2.5.29.37")) {
            for (const auto &[formOid, formName] : forms) {
                if (value.contains(formOid + u'=')) {
                    oid = formOid;
                    value = formName;
                    break;
                }
            }
        }
        oid = MapOID(oid);
        if (dates.contains(oid) && !value.isEmpty()) {
            // A date that is no dd.mm.yyyy stays as the certificate gives it.
            const QDate date = QDate::fromString(value.trimmed(), QStringLiteral("dd.MM.yyyy"));
            if (date.isValid())
                value = QString::number(QDate(1899, 12, 30).daysTo(date));
        }
        if (!subjectField(subject, oid).isEmpty())
            removeLine(subject, oid);
        if (!oid.isEmpty() || !value.isEmpty()) {
            // The subject text holds no closing line break; the appended line starts a line of its own.
            if (!subject.isEmpty() && !subject.endsWith(u'\n'))
                subject += u'\n';
            subject += oid + u'=' + value + u'\n';
        }
        info.setSubjectString(subject);
        info.setSubjectOIDString(subject);
    }
}

} // namespace signature
