#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace sandbox {

// The client's software identifier: the program whose update the sandbox offers.
inline const QString kClientSoftwareId = QStringLiteral("{2763BAD9-9EBD-4A49-A28D-89419AAA8EE4}");

// An installer the sandbox offers as the client's latest version (--update-package FILE). The
// file is read whole once, at start: every download shares those bytes, and the HTTP server
// sends them in pieces as the connection takes them, so no download copies them.
struct UpdatePackage {
    QString version;                     // from its line VASKREL_PACKAGE_VERSION=
    QByteArray path;                     // where it is served: "/download/" and its file name
    QByteArray bytes;                    // the file
    std::optional<QByteArray> signature; // FILE.p7s when it exists, served at path + ".p7s"
};

// The version a package states: the line "VASKREL_PACKAGE_VERSION=" and digits and dots within
// its first 4096 bytes (lines end with LF); nothing when there is no such line.
std::optional<QString> packageVersion(const QByteArray &bytes);

// Reads FILE and, when it exists, FILE.p7s. Throws SandboxError with the reason when the file
// cannot be read or states no version.
UpdatePackage readUpdatePackage(const QString &file);

// What the update service offers for one program in place of its row's latest version and
// download link.
struct UpdateOffer {
    QString softwareId;
    QString version;
    QString path; // on the sandbox itself: the caller's base address goes before it
};

} // namespace sandbox
