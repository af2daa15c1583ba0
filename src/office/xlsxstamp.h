#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

class QIODevice;

namespace office {

// A file that could not be stamped; the message is for the user (Russian).
class StampError : public std::exception {
public:
    explicit StampError(QString message) : m_message(std::move(message)), m_utf8(m_message.toUtf8()) {}
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// An Excel workbook (.xlsx, Office Open XML) with cell B2 of its active sheet (the sheet
// that workbook.xml's activeTab names, the first one without it) set to `text` as an inline
// string, returned as the bytes of a new workbook; the source is only read.
//
// Only the active sheet's part is rewritten, and in it only the cell B2 (with its row 2 and
// the sheet's dimension when they have to be made or widened): every other byte of that
// part stays as it was, and every other part is copied as it is stored, compressed bytes
// and all, in the same order. The cell keeps its style; a formula it held goes, and with it
// the workbook's calculation chain (so that Excel does not find a formula missing); the
// cells that shared that formula keep their values. Shared strings are left alone: a shared
// string that B2 used stays in the table.
//
// Throws StampError when the file is not such a workbook, is encrypted, or is beyond the
// sizes a specification can have.
QByteArray stampXlsx(QIODevice &source, const QString &text);
QByteArray stampXlsx(const QString &path, const QString &text);

// The largest part of a workbook that is read into memory (uncompressed).
inline constexpr qint64 kMaxXlsxPartBytes = 256 * 1024 * 1024;

} // namespace office
