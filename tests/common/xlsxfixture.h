// Small .xlsx workbooks built part by part, and their parts read back as stored, for the
// tests of the specification stamping.
#pragma once

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <QBuffer>
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

struct XlsxPart {
    QString name;
    QByteArray data;
    int method = Z_DEFLATED; // 0: stored
};

// A zip of the parts, in their order, with a fixed time stamp.
inline QByteArray zipOf(const QList<XlsxPart> &parts)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdCreate))
        return {};
    for (const XlsxPart &part : parts) {
        QuaZipNewInfo info(part.name);
        info.dateTime = QDateTime(QDate(2026, 12, 14), QTime(9, 30, 4));
        QuaZipFile file(&zip);
        if (!file.open(QIODevice::WriteOnly, info, nullptr, 0, part.method, part.method ? 6 : 0))
            return {};
        file.write(part.data);
        file.close();
    }
    zip.close();
    return bytes;
}

// One part as the archive stores it.
struct StoredPart {
    QString name;
    int method = 0;
    QByteArray raw;  // the stored (compressed) bytes
    QByteArray data; // unpacked
    bool crcOk = false;
};

inline QList<StoredPart> partsOf(QByteArray bytes)
{
    QList<StoredPart> parts;
    QBuffer buffer(&bytes);
    QuaZip zip(&buffer);
    if (!zip.open(QuaZip::mdUnzip))
        return parts;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        StoredPart part;
        part.name = zip.getCurrentFileName();
        {
            QuaZipFile raw(&zip);
            int level = 0;
            raw.open(QIODevice::ReadOnly, &part.method, &level, true);
            part.raw = raw.readAll();
            raw.close();
        }
        QuaZipFile file(&zip);
        file.open(QIODevice::ReadOnly);
        part.data = file.readAll();
        file.close();
        part.crcOk = file.getZipError() == UNZ_OK;
        parts << part;
    }
    return parts;
}
