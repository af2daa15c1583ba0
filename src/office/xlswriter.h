#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

class QFileDevice;
class QSaveFile;
class QTemporaryFile;

namespace office {

// One cell of a row handed to XlsWriter.
struct XlsCell {
    enum class Kind : quint8 { Empty, Text, Number };
    Kind kind = Kind::Empty;
    int style = 0; // a style of the writer; 0 is the general style
    double number = 0;
    QString text;

    static XlsCell empty() { return {}; }
    // An empty text is an empty cell.
    static XlsCell fromText(const QString &text, int style = 0);
    // A number that is not finite (NaN, infinities) has no place in a workbook: it is written as
    // its text.
    static XlsCell fromNumber(double value, int style = 0);
    // A date (and time) as the workbook's day number with a date style; a date the workbook
    // cannot hold (before 1900, after 9999, invalid) becomes its text "dd.MM.yyyy" (with
    // " HH:mm:ss" when it has a time), an invalid one an empty cell.
    static XlsCell fromDate(const QDate &date, int style);
    static XlsCell fromDateTime(const QDateTime &dateTime, int style);
};

// The day number of the workbook's 1900 date system (1 = 1 January 1900, with the system's
// phantom 29 February 1900), the time as the fraction of the day; nothing for a date before
// 1900 or after 9999.
std::optional<double> excelDateSerial(const QDate &date, const QTime &time = QTime(0, 0));

// A text as a workbook cell can hold it: lone UTF-16 surrogates replaced by U+FFFD, cut to
// 32767 code units (never between the two halves of a pair). Other characters, control
// characters and NULs included, are kept.
QString cellText(const QString &text);

// Writes an Excel 97-2003 workbook (BIFF8 in a version 3 compound file) of one table: an
// optional header row, written bold at the top of every sheet, then rows of texts, numbers and
// dates. A table longer than a sheet holds (65 536 rows, the header included) continues on
// the next sheet ("Лист1", "Лист2", …) with the header repeated; cells beyond the 256th column
// are left out.
//
// Memory stays bounded whatever the size: the cells and the shared strings are written to
// temporary files beside the target as the rows come; equal texts share one string up to a
// fixed budget of remembered texts, beyond which new texts are stored once per cell. finish()
// assembles the file under a temporary name in the target's folder and renames it; until then
// (and whenever writing fails or the writer is dropped unfinished) no file of that name is
// created or changed.
//
// Errors are Russian texts for the user (errorString()); after one every call does nothing and
// returns false.
class XlsWriter {
public:
    static constexpr int kSheetRows = 65536;
    static constexpr int kSheetColumns = 256;
    static constexpr int kMaxTextLength = 32767;

    explicit XlsWriter(const QString &fileName);
    ~XlsWriter();
    XlsWriter(const XlsWriter &) = delete;
    XlsWriter &operator=(const XlsWriter &) = delete;

    // Creates the temporary files; false (with the error) when the folder cannot be written.
    bool open();

    // A cell style with a number format in the workbook's notation ("#,##0.00", "DD.MM.YYYY";
    // "" is the general format), bold or not. The same arguments give the same style.
    int style(const QString &numberFormat, bool bold = false);
    // Texts of the sheet names ("Лист" gives "Лист1", "Лист2", …); before the first row.
    void setSheetBaseName(const QString &name);
    // The header row and the width of each column in characters (0 leaves a column at the
    // sheet's default width); before the first row.
    void setHeader(const QStringList &captions);
    void setColumnWidths(const QList<double> &characters);

    bool addRow(const QList<XlsCell> &cells);
    // Writes the file; false with the error (and no file written) when it fails.
    bool finish();

    QString errorString() const { return m_error; }
    QString fileName() const { return m_fileName; }
    int sheetCount() const { return int(m_sheets.size()); }
    qint64 rowCount() const { return m_dataRows; } // data rows added, the headers not counted

private:
    struct Sheet {
        QString name;
        qint64 cellsStart = 0; // in the cell spool
        qint64 cellsSize = 0;
        int firstRow = -1;
        int lastRow = -1;
        int firstColumn = -1;
        int lastColumn = -1;
        std::vector<quint32> dbCells; // DBCELL offsets from cellsStart, one per row block
    };
    struct Block {
        int first = -1;             // first row number of the block (a multiple of 32)
        QByteArray rows;            // ROW records
        QByteArray cells;           // cell records of the rows, in order
        std::vector<int> firstCell; // per row: offset of its first cell in `cells`
    };
    struct Style {
        int format = 0; // format index
        bool bold = false;
    };

    bool fail(const QString &reason);
    bool writeSpool(QTemporaryFile &file, const QByteArray &bytes);
    bool startSheet();
    bool writeRow(const QList<XlsCell> &cells);
    bool flushBlock();
    bool closeSheet();
    quint32 addString(const QString &text);
    bool flushStringRecord();
    QByteArray globalsBeforeStrings() const;
    QByteArray sheetHead(const Sheet &sheet, quint32 position) const;
    QByteArray sheetTail(int index) const;
    QByteArray extSst(quint32 sstPosition) const;
    bool copySpool(QTemporaryFile &spool, qint64 from, qint64 size, QFileDevice &out);
    QString reasonOf(const QFileDevice &device) const;

    QString m_fileName;
    QString m_error;
    bool m_opened = false;
    bool m_finished = false;
    std::unique_ptr<QTemporaryFile> m_cells;
    std::unique_ptr<QTemporaryFile> m_strings;

    QString m_sheetBase;
    QStringList m_header;
    QList<double> m_widths;
    std::vector<Sheet> m_sheets;
    int m_row = 0; // the next row of the current sheet
    Block m_block;
    qint64 m_dataRows = 0;

    std::vector<Style> m_styles;   // XF 16 onwards
    QStringList m_formats;         // FORMAT 164 onwards
    QHash<QString, int> m_styleOf; // (format, bold) key → style
    int m_headerStyle = 0;

    // Shared strings: the record being filled (SST, then CONTINUE), what is spooled before it.
    QByteArray m_stringRecord;
    qint64 m_stringsSpooled = 0;
    quint32 m_stringCount = 0;
    quint32 m_stringRefs = 0;
    QHash<QString, quint32> m_stringIndex;
    qint64 m_rememberedChars = 0;
    // Every m_bucket-th string's place: offset from the start of the SST record, and offset in
    // its record counted from the record's header.
    struct BucketStart {
        quint32 offset;
        quint16 inRecord;
    };
    std::vector<BucketStart> m_buckets;
    quint32 m_bucket = 8;
};

} // namespace office
