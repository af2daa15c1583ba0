#pragma once

// A SoftHSM of the test's own: its configuration and its token folder in a temporary folder,
// named by SOFTHSM2_CONF while the fixture lives, so that no test sees the user's tokens. Tokens
// and keys are made with softhsm2-util; certificates are written with PKCS#11 calls.

#include "sigfixtures.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <p11-kit/p11-kit.h>
#include <p11-kit/pkcs11.h>

#include <vector>

namespace sigtest {

// The SoftHSM module (found when the build was configured).
inline QString softHsmModule()
{
    return QStringLiteral(SOFTHSM2_MODULE);
}

inline const QByteArray kSoPin = "87654321";

class SoftHsm {
public:
    QTemporaryDir dir;

    SoftHsm()
        : m_previous(qgetenv("SOFTHSM2_CONF")), m_hadPrevious(qEnvironmentVariableIsSet("SOFTHSM2_CONF"))
    {
        require(dir.isValid() && QDir(dir.path()).mkdir(QStringLiteral("tokens")), "SoftHSM folder");
        require(QFile::exists(softHsmModule()), "the SoftHSM module (package softhsm2)");
        writeFile(dir.filePath(QStringLiteral("softhsm2.conf")),
                  "directories.tokendir = " + QFile::encodeName(dir.filePath(QStringLiteral("tokens"))) +
                      "\nobjectstore.backend = file\nlog.level = ERROR\nslots.removable = false\n");
        qputenv("SOFTHSM2_CONF", QFile::encodeName(dir.filePath(QStringLiteral("softhsm2.conf"))));
    }
    ~SoftHsm()
    {
        if (m_hadPrevious)
            qputenv("SOFTHSM2_CONF", m_previous);
        else
            qunsetenv("SOFTHSM2_CONF");
    }
    SoftHsm(const SoftHsm &) = delete;
    SoftHsm &operator=(const SoftHsm &) = delete;

    void initToken(const QString &label, const QByteArray &pin)
    {
        util({QStringLiteral("--init-token"), QStringLiteral("--free"), QStringLiteral("--label"), label,
              QStringLiteral("--so-pin"), QString::fromLatin1(kSoPin), QStringLiteral("--pin"),
              QString::fromLatin1(pin)});
    }

    void deleteToken(const QString &label)
    {
        util({QStringLiteral("--delete-token"), QStringLiteral("--token"), label});
    }

    // The key pair (its private and public key objects) under the label and identifier.
    void importKey(const QString &token, const QByteArray &pin, const Key &key, const QString &label,
                   const QByteArray &id)
    {
        BIO *bio = BIO_new(BIO_s_mem());
        require(PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1,
                "key PEM");
        char *data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        const QString file = dir.filePath(QStringLiteral("key.pem"));
        writeFile(file, QByteArray(data, qsizetype(size)));
        BIO_free(bio);
        util({QStringLiteral("--import"), file, QStringLiteral("--token"), token, QStringLiteral("--label"),
              label, QStringLiteral("--id"), QString::fromLatin1(id.toHex()), QStringLiteral("--pin"),
              QString::fromLatin1(pin)});
        QFile::remove(file);
    }

    // A public X.509 certificate object (no label when the label is empty).
    void addCertificate(const QString &token, const QByteArray &pin, const QByteArray &der,
                        const QString &label, const QByteArray &id)
    {
        CK_FUNCTION_LIST *module = p11_kit_module_load(QFile::encodeName(softHsmModule()).constData(), 0);
        require(module != nullptr, "SoftHSM loads");
        struct Release {
            CK_FUNCTION_LIST *module;
            CK_SESSION_HANDLE session = 0;
            ~Release()
            {
                if (session) {
                    module->C_Logout(session);
                    module->C_CloseSession(session);
                }
                p11_kit_module_finalize(module);
                p11_kit_module_release(module);
            }
        } release{module};
        require(p11_kit_module_initialize(module) == CKR_OK, "SoftHSM initialises");
        CK_ULONG count = 0;
        require(module->C_GetSlotList(CK_TRUE, nullptr, &count) == CKR_OK, "slotIds");
        std::vector<CK_SLOT_ID> slotIds(count);
        require(module->C_GetSlotList(CK_TRUE, slotIds.data(), &count) == CKR_OK, "slotIds");
        CK_SLOT_ID slot = 0;
        bool found = false;
        for (CK_ULONG i = 0; i < count && !found; ++i) {
            CK_TOKEN_INFO info{};
            if (module->C_GetTokenInfo(slotIds[i], &info) != CKR_OK)
                continue;
            const QString name =
                QString::fromUtf8(reinterpret_cast<const char *>(info.label), sizeof info.label).trimmed();
            if (name == token) {
                slot = slotIds[i];
                found = true;
            }
        }
        require(found, "the token");
        require(module->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                      &release.session) == CKR_OK,
                "session");
        QByteArray pinBytes = pin;
        require(module->C_Login(release.session, CKU_USER, reinterpret_cast<CK_UTF8CHAR *>(pinBytes.data()),
                                CK_ULONG(pinBytes.size())) == CKR_OK,
                "login");
        Cert certificate = certFromDer(der);
        unsigned char *subjectDer = nullptr;
        const int subjectSize = i2d_X509_NAME(X509_get_subject_name(certificate.get()), &subjectDer);
        QByteArray subject(reinterpret_cast<const char *>(subjectDer), subjectSize);
        OPENSSL_free(subjectDer);
        CK_OBJECT_CLASS objectClass = CKO_CERTIFICATE;
        CK_CERTIFICATE_TYPE type = CKC_X_509;
        CK_BBOOL yes = CK_TRUE, no = CK_FALSE;
        QByteArray labelBytes = label.toUtf8(), idBytes = id, value = der;
        std::vector<CK_ATTRIBUTE> attributes{{CKA_CLASS, &objectClass, sizeof objectClass},
                                             {CKA_CERTIFICATE_TYPE, &type, sizeof type},
                                             {CKA_TOKEN, &yes, sizeof yes},
                                             {CKA_PRIVATE, &no, sizeof no},
                                             {CKA_ID, idBytes.data(), CK_ULONG(idBytes.size())},
                                             {CKA_SUBJECT, subject.data(), CK_ULONG(subject.size())},
                                             {CKA_VALUE, value.data(), CK_ULONG(value.size())}};
        if (!labelBytes.isEmpty())
            attributes.push_back({CKA_LABEL, labelBytes.data(), CK_ULONG(labelBytes.size())});
        CK_OBJECT_HANDLE object = 0;
        require(module->C_CreateObject(release.session, attributes.data(), CK_ULONG(attributes.size()),
                                       &object) == CKR_OK,
                "certificate object");
    }

private:
    void util(const QStringList &arguments)
    {
        QProcess process;
        process.start(QStringLiteral("softhsm2-util"), arguments);
        require(process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
                    process.exitCode() == 0,
                (QByteArray("softhsm2-util failed: ") + process.readAllStandardError() +
                 process.readAllStandardOutput())
                    .constData());
    }

    QByteArray m_previous;
    bool m_hadPrevious;
};

} // namespace sigtest
