#pragma once

// What the updater's window tests share: the folders the updater works in, a signed installer
// that records how it was run, the publisher's certificate, and a hand that answers the
// message boxes.

#include "testcertificates.h"

#include "updater/commandline.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <functional>
#include <memory>
#include <stdexcept>

namespace fixture {

inline bool writeFile(const QString &path, const QByteArray &content,
                      QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size() &&
           file.setPermissions(permissions);
}

inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// --- signatures ----------------------------------------------------------------------------------

template <typename T, void (*Free)(T *)> struct Deleter {
    void operator()(T *p) const { Free(p); }
};
using Bio = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using Certificate = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using Cms = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;

inline void require(bool ok, const char *what)
{
    if (!ok)
        throw std::runtime_error(what);
}

inline Key keyOf(const QByteArray &pem)
{
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    Key key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    require(bool(key), "key");
    return key;
}

inline Certificate certificateOf(const QByteArray &pem)
{
    Bio bio(BIO_new_mem_buf(pem.constData(), int(pem.size())));
    Certificate certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    require(bool(certificate), "certificate");
    return certificate;
}

inline QByteArray derOf(CMS_ContentInfo *cms)
{
    Bio out(BIO_new(BIO_s_mem()));
    require(out && i2d_CMS_bio(out.get(), cms) == 1, "i2d_CMS_bio");
    char *data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return QByteArray(data, int(size));
}

enum SignFlags { Detached = 0, WithoutCertificates = 1, Attached = 2 };

// A CMS signature over `content` by each of `signers` (certificate and key), DER.
inline QByteArray sign(const QByteArray &content, const QList<TestCertificate> &signers, int flags = Detached)
{
    Bio in(BIO_new_mem_buf(content.constData(), int(content.size())));
    unsigned int cmsFlags = CMS_BINARY | CMS_PARTIAL;
    if (!(flags & Attached))
        cmsFlags |= CMS_DETACHED;
    if (flags & WithoutCertificates)
        cmsFlags |= CMS_NOCERTS;
    Cms cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, cmsFlags));
    require(bool(cms), "CMS_sign");
    for (const TestCertificate &signer : signers) {
        const Certificate certificate = certificateOf(signer.certificatePem);
        const Key key = keyOf(signer.keyPem);
        require(CMS_add1_signer(cms.get(), certificate.get(), key.get(), EVP_sha256(), cmsFlags) != nullptr,
                "CMS_add1_signer");
    }
    require(CMS_final(cms.get(), in.get(), nullptr, cmsFlags) == 1, "CMS_final");
    return derOf(cms.get());
}

// Another self-signed certificate for the key of `holder` (a renewed certificate: same key,
// other name and serial).
inline TestCertificate renewed(const TestCertificate &holder, const QString &commonName)
{
    const Key key = keyOf(holder.keyPem);
    Certificate certificate(X509_new());
    require(bool(certificate), "X509_new");
    X509_set_version(certificate.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate.get()), 7000);
    X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -86400);
    X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 86400L * 365);
    X509_set_pubkey(certificate.get(), key.get());
    const QByteArray cn = commonName.toUtf8();
    X509_NAME_add_entry_by_txt(X509_get_subject_name(certificate.get()), "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char *>(cn.constData()), -1, -1, 0);
    X509_set_issuer_name(certificate.get(), X509_get_subject_name(certificate.get()));
    require(X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0, "X509_sign");
    Bio out(BIO_new(BIO_s_mem()));
    require(PEM_write_bio_X509(out.get(), certificate.get()) == 1, "PEM");
    char *data = nullptr;
    const long size = BIO_get_mem_data(out.get(), &data);
    return {QByteArray(data, int(size)), holder.keyPem};
}

// --- installer and program -----------------------------------------------------------------------

// A shell installer stating `version` that writes its arguments, one a line, and then its own
// file mode ("mode=700") to `record`, and exits 3.
inline QByteArray installerScript(const QString &version, const QString &record)
{
    return "#!/bin/sh\n"
           "# Vaskrel test installer\n"
           "VASKREL_PACKAGE_VERSION=" +
           version.toUtf8() +
           "\n"
           "printf '%s\\n' \"$@\" > '" +
           record.toUtf8() +
           "'\n"
           "echo \"mode=$(stat -c %a \"$0\")\" >> '" +
           record.toUtf8() +
           "'\n"
           "exit 3\n";
}

// A stand-in for the client in the program's folder: writes `marker` when started.
inline QByteArray programScript(const QString &marker)
{
    return "#!/bin/sh\necho restarted > '" + marker.toUtf8() + "'\n";
}

// --- message boxes -------------------------------------------------------------------------------

struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QString button;
};

// Answers every message box as it comes with its (only) button; `beforeAnswer` runs while a
// box is on the screen.
class BoxHand : public QObject {
public:
    std::function<void(const SeenBox &)> beforeAnswer;
    QList<SeenBox> boxes;

    BoxHand()
    {
        connect(&m_timer, &QTimer::timeout, this, &BoxHand::poll);
        m_timer.start(5);
    }

private:
    void poll()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible() || m_answered.contains(box))
            return;
        m_answered << box;
        const QList<QAbstractButton *> buttons = box->buttons();
        const SeenBox seen{box->windowTitle(), box->text(), box->icon(),
                           buttons.size() == 1 ? buttons[0]->text() : QStringLiteral("<several>")};
        boxes << seen;
        if (beforeAnswer)
            beforeAnswer(seen);
        buttons.value(0)->click();
    }

    QTimer m_timer;
    QList<QPointer<QMessageBox>> m_answered;
};

// The ten values of a test run (module "vaskrel", running 1.2.0.0, offered 1.3.0.0).
inline updater::TArguments arguments(const QString &folder, const QString &url, updater::TLanguage language)
{
    updater::TArguments a;
    a.ModuleName = QStringLiteral("vaskrel");
    a.CurVersion = QStringLiteral("1.2.0.0");
    a.ActVersion = QStringLiteral("1.3.0.0");
    a.InitialDir = folder;
    a.URL = url;
    a.Language = language;
    return a;
}

// The lines of a log with their time stamps checked and taken off: each event's line reads
// "<short date> <long time>   <text>"; a line without a stamp (an event's second line) is kept
// as it is (so a malformed stamp shows in the comparison).
inline QStringList logTexts(const QString &path)
{
    static const QRegularExpression stamped(
        QStringLiteral("^\\d{2}\\.\\d{2}\\.\\d{4} \\d{2}:\\d{2}:\\d{2}(?: [^ ]+)?   (.*)$"));
    QStringList texts;
    const QString all = QString::fromUtf8(readFile(path));
    if (all.isEmpty())
        return texts;
    QStringList lines = all.split(u'\n');
    if (lines.last().isEmpty())
        lines.removeLast();
    else
        lines.last() += QStringLiteral("<no newline>");
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = stamped.match(line);
        texts << (match.hasMatch() ? match.captured(1) : line);
    }
    return texts;
}

// Where one run of the updater lives: a home with the documents folder, the program's folder
// (with the publisher's certificate, the shipped updater and a stand-in for the client) and the
// files the installer and the client leave.
class Site {
public:
    TestCertificate publisher = makeTestAuthority(QStringLiteral("Издатель Vaskrel"));

    bool prepare()
    {
        if (!m_home.isValid())
            return false;
        qputenv("HOME", m_home.path().toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
        return QDir().mkpath(folder()) &&
               writeFile(folder() + QStringLiteral("publisher.pem"), publisher.certificatePem) &&
               writeFile(folder() + QStringLiteral("vaskrel"), programScript(marker()),
                         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) &&
               writeFile(folder() + QStringLiteral("zentrup"), "the shipped updater");
    }
    // Between the runs of one test function: nothing of the last run is left.
    void clean() const
    {
        QFile::remove(record());
        QFile::remove(marker());
        QFile::remove(folder() + QStringLiteral("update.log"));
        QFile::remove(installer());
        QFile::remove(installer() + QStringLiteral(".p7s"));
    }

    // The program's folder as the client gives it: with its trailing separator.
    QString folder() const { return m_home.filePath(QStringLiteral("Торги ОРВУ")) + u'/'; }
    QString documents() const { return m_home.filePath(QStringLiteral("Documents")); }
    QString installer() const { return documents() + QStringLiteral("/vaskrel.run"); }
    QString log() const { return folder() + QStringLiteral("update.log"); }
    QString record() const { return m_home.filePath(QStringLiteral("installer-arguments.txt")); }
    QString marker() const { return m_home.filePath(QStringLiteral("restarted.marker")); }
    // What the installer records when the updater runs it as it should.
    QByteArray installerRun() const { return "/verysilent\n/dir=" + folder().toUtf8() + "\nmode=700\n"; }
    QByteArray installerBytes(const QString &version = QStringLiteral("1.3.0.0")) const
    {
        return installerScript(version, record());
    }

private:
    QTemporaryDir m_home;
};

} // namespace fixture
