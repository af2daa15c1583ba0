#include "xlswriter.h"

#include "compoundfile.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace office {

namespace {

// Record types.
enum : quint16 {
    kBof = 0x0809,
    kEof = 0x000A,
    kInterfaceHdr = 0x00E1,
    kMms = 0x00C1,
    kInterfaceEnd = 0x00E2,
    kWriteAccess = 0x005C,
    kCodePage = 0x0042,
    kDsf = 0x0161,
    kFnGroupCount = 0x009C,
    kWindowProtect = 0x0019,
    kProtect = 0x0012,
    kPassword = 0x0013,
    kProt4Rev = 0x01AF,
    kProt4RevPass = 0x01BC,
    kWindow1 = 0x003D,
    kBackup = 0x0040,
    kHideObj = 0x008D,
    kDate1904 = 0x0022,
    kCalcPrecision = 0x000E,
    kRefreshAll = 0x01B7,
    kBookBool = 0x00DA,
    kFont = 0x0031,
    kFormat = 0x041E,
    kXf = 0x00E0,
    kStyle = 0x0293,
    kUsesElfs = 0x0160,
    kBoundSheet = 0x0085,
    kCountry = 0x008C,
    kSst = 0x00FC,
    kContinue = 0x003C,
    kExtSst = 0x00FF,
    kIndex = 0x020B,
    kCalcMode = 0x000D,
    kCalcCount = 0x000C,
    kRefMode = 0x000F,
    kIteration = 0x0011,
    kDelta = 0x0010,
    kSaveRecalc = 0x005F,
    kPrintHeaders = 0x002A,
    kPrintGridlines = 0x002B,
    kGridSet = 0x0082,
    kGuts = 0x0080,
    kDefaultRowHeight = 0x0225,
    kWsBool = 0x0081,
    kHCenter = 0x0083,
    kVCenter = 0x0084,
    kDefColWidth = 0x0055,
    kColInfo = 0x007D,
    kDimensions = 0x0200,
    kRow = 0x0208,
    kLabelSst = 0x00FD,
    kNumber = 0x0203,
    kDbCell = 0x00D7,
    kWindow2 = 0x023E,
};

constexpr int kMaxRecordData = 8224;
constexpr int kRowsPerBlock = 32;
constexpr int kDefaultCellXf = 15;
constexpr int kFirstOwnXf = 16;
constexpr int kMaxXf = 4000;
constexpr int kFirstOwnFormat = 164;
constexpr int kMaxFormats = 200;
constexpr int kBoldFont = 5; // the fifth FONT record: index 4 does not exist in the file format
// Equal texts share one string while the remembered texts stay within these bounds.
constexpr qsizetype kRememberedTextLength = 1024;
constexpr qint64 kRememberedChars = 2 * 1024 * 1024;
constexpr qsizetype kRememberedTexts = 65536;
constexpr int kMaxBuckets = 128;

// Little-endian bytes of a record's data.
class Bytes {
public:
    Bytes &u8(quint8 v)
    {
        m_data.append(char(v));
        return *this;
    }
    Bytes &u16(quint16 v)
    {
        char b[2];
        qToLittleEndian(v, b);
        m_data.append(b, 2);
        return *this;
    }
    Bytes &u32(quint32 v)
    {
        char b[4];
        qToLittleEndian(v, b);
        m_data.append(b, 4);
        return *this;
    }
    Bytes &f64(double v)
    {
        quint64 bits;
        std::memcpy(&bits, &v, 8);
        char b[8];
        qToLittleEndian(bits, b);
        m_data.append(b, 8);
        return *this;
    }
    Bytes &raw(const QByteArray &bytes)
    {
        m_data.append(bytes);
        return *this;
    }
    Bytes &zeros(int n)
    {
        m_data.append(QByteArray(n, '\0'));
        return *this;
    }
    const QByteArray &data() const { return m_data; }

private:
    QByteArray m_data;
};

void record(QByteArray &out, quint16 type, const QByteArray &data = {})
{
    char head[4];
    qToLittleEndian(type, head);
    qToLittleEndian(quint16(data.size()), head + 2);
    out.append(head, 4);
    out.append(data);
}

void record(QByteArray &out, quint16 type, const Bytes &data)
{
    record(out, type, data.data());
}

bool isCompressible(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() <= 0xFF; });
}

void appendChars(QByteArray &out, QStringView text, bool wide)
{
    if (wide) {
        const qsizetype at = out.size();
        out.resize(at + text.size() * 2);
        char *d = out.data() + at;
        for (qsizetype i = 0; i < text.size(); ++i)
            qToLittleEndian(text.at(i).unicode(), d + 2 * i);
    } else {
        for (const QChar c : text)
            out.append(char(c.unicode()));
    }
}

// A text with a 2-byte length (XLUnicodeString).
QByteArray unicodeString(const QString &text)
{
    const bool wide = !isCompressible(text);
    QByteArray out = Bytes().u16(quint16(text.size())).u8(wide ? 1 : 0).data();
    appendChars(out, text, wide);
    return out;
}

// A text with a 1-byte length (ShortXLUnicodeString).
QByteArray shortUnicodeString(const QString &text)
{
    const bool wide = !isCompressible(text);
    QByteArray out = Bytes().u8(quint8(text.size())).u8(wide ? 1 : 0).data();
    appendChars(out, text, wide);
    return out;
}

QByteArray bof(quint16 kind)
{
    return Bytes().u16(0x0600).u16(kind).u16(0x0DBB).u16(0x07CC).u32(0).u32(6).data();
}

QByteArray font(bool bold)
{
    Bytes f;
    f.u16(200)       // 10 points
        .u16(0)      // no italics, no strike-out
        .u16(0x7FFF) // the window's text colour
        .u16(bold ? 700 : 400)
        .u16(0)  // no super- or subscript
        .u8(0)   // no underline
        .u8(0)   // family
        .u8(204) // Cyrillic character set
        .u8(0)
        .raw(shortUnicodeString(QStringLiteral("Arial")));
    return f.data();
}

// An XF: style XFs (0 … 14) have no parent; cell XFs name the attributes they set.
QByteArray xf(int fontIndex, int format, bool styleXf, quint16 usedAttributes)
{
    Bytes x;
    x.u16(quint16(fontIndex)).u16(quint16(format));
    x.u16(styleXf ? 0xFFF5 : 0x0001); // locked; style XF with parent 0xFFF, or parent 0
    x.u8(0x20);                       // general alignment, bottom
    x.u8(0);                          // no rotation
    x.u16(usedAttributes);
    x.u32(0).u32(0);           // no borders, no fill
    x.u16(0x40 | (0x41 << 7)); // pattern colours: system foreground and background
    return x.data();
}

// The first `n` code units of a text, without the first half of a pair at the end.
QString leftWhole(const QString &text, qsizetype n)
{
    QString out = text.left(n);
    if (!out.isEmpty() && out.back().isHighSurrogate() && out.size() < text.size())
        out.chop(1);
    return out;
}

// A sheet name of at most 31 characters ending in the sheet's number, without the
// characters that sheet names cannot have.
QString sheetName(QString base, int number)
{
    static const QString forbidden = QStringLiteral("[]:*?/\\");
    for (QChar &c : base)
        if (forbidden.contains(c) || c.unicode() < 0x20)
            c = u'_';
    if (base.startsWith(u'\''))
        base[0] = u'_';
    const QString suffix = QString::number(number);
    return leftWhole(cellText(base), 31 - suffix.size()) + suffix;
}

} // namespace

// --- cells -------------------------------------------------------------------------------------

XlsCell XlsCell::fromText(const QString &text, int style)
{
    XlsCell c;
    if (text.isEmpty())
        return c;
    c.kind = Kind::Text;
    c.text = text;
    c.style = style;
    return c;
}

XlsCell XlsCell::fromNumber(double value, int style)
{
    if (!std::isfinite(value))
        return fromText(QString::number(value), style);
    XlsCell c;
    c.kind = Kind::Number;
    c.number = value;
    c.style = style;
    return c;
}

XlsCell XlsCell::fromDate(const QDate &date, int style)
{
    if (!date.isValid())
        return {};
    if (const auto serial = excelDateSerial(date))
        return fromNumber(*serial, style);
    return fromText(date.toString(QStringLiteral("dd.MM.yyyy")), style);
}

XlsCell XlsCell::fromDateTime(const QDateTime &dateTime, int style)
{
    if (!dateTime.isValid())
        return {};
    if (const auto serial = excelDateSerial(dateTime.date(), dateTime.time()))
        return fromNumber(*serial, style);
    return fromText(dateTime.toString(dateTime.time() == QTime(0, 0) ? QStringLiteral("dd.MM.yyyy")
                                                                     : QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                    style);
}

std::optional<double> excelDateSerial(const QDate &date, const QTime &time)
{
    if (!date.isValid() || date.year() < 1900 || date.year() > 9999)
        return std::nullopt;
    // Day 60 is the 29 February 1900 that never was: the days before it count from 31.12.1899.
    const qint64 base =
        date < QDate(1900, 3, 1) ? QDate(1899, 12, 31).toJulianDay() : QDate(1899, 12, 30).toJulianDay();
    double serial = double(date.toJulianDay() - base);
    if (time.isValid())
        serial += time.msecsSinceStartOfDay() / 86400000.0;
    return serial;
}

QString cellText(const QString &text)
{
    QString out;
    const qsizetype n = text.size();
    out.reserve(std::min<qsizetype>(n, XlsWriter::kMaxTextLength));
    for (qsizetype i = 0; i < n && out.size() < XlsWriter::kMaxTextLength; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < n && text.at(i + 1).isLowSurrogate()) {
            if (out.size() + 2 > XlsWriter::kMaxTextLength)
                break; // a pair is never cut in two
            out.append(c);
            out.append(text.at(++i));
        } else if (c.isSurrogate()) {
            out.append(QChar::ReplacementCharacter);
        } else {
            out.append(c);
        }
    }
    return out;
}

// --- the writer --------------------------------------------------------------------------------

XlsWriter::XlsWriter(const QString &fileName) : m_fileName(fileName), m_sheetBase(QStringLiteral("Лист")) {}

XlsWriter::~XlsWriter() = default;

bool XlsWriter::fail(const QString &reason)
{
    if (m_error.isEmpty())
        m_error = QStringLiteral("Не удалось сохранить файл «%1»: %2.")
                      .arg(QDir::toNativeSeparators(m_fileName), reason);
    return false;
}

QString XlsWriter::reasonOf(const QFileDevice &device) const
{
    switch (device.error()) {
    case QFileDevice::WriteError:
    case QFileDevice::ResourceError:
        return QStringLiteral("ошибка записи на диск (возможно, на диске нет места)");
    case QFileDevice::PermissionsError:
        return QStringLiteral("нет прав доступа");
    case QFileDevice::RenameError:
        return QStringLiteral("файл с этим именем занят другой программой или защищён от записи");
    case QFileDevice::ReadError:
        return QStringLiteral("ошибка чтения временного файла");
    default:
        return QStringLiteral("файл не удалось создать");
    }
}

bool XlsWriter::open()
{
    if (m_opened)
        return m_error.isEmpty();
    m_opened = true;
    const QFileInfo target(m_fileName);
    const QFileInfo folder(target.absolutePath());
    if (!folder.exists() || !folder.isDir())
        return fail(
            QStringLiteral("папка «%1» не найдена").arg(QDir::toNativeSeparators(folder.absoluteFilePath())));
    if (target.isDir())
        return fail(QStringLiteral("это имя носит папка"));
    const QString pattern = QDir(folder.absoluteFilePath()).filePath(QStringLiteral(".vaskrel-XXXXXX.tmp"));
    m_cells = std::make_unique<QTemporaryFile>(pattern);
    m_strings = std::make_unique<QTemporaryFile>(pattern);
    for (QTemporaryFile *spool : {m_cells.get(), m_strings.get()}) {
        if (!spool->open()) {
            if (!folder.isWritable())
                return fail(QStringLiteral("нет права записи в папку «%1»")
                                .arg(QDir::toNativeSeparators(folder.absoluteFilePath())));
            return fail(reasonOf(*spool));
        }
    }
    m_stringRecord = QByteArray(8, '\0'); // the counts, filled in by finish()
    return true;
}

int XlsWriter::style(const QString &numberFormat, bool bold)
{
    const QString key = (bold ? QStringLiteral("b") : QStringLiteral("n")) + numberFormat;
    const auto known = m_styleOf.constFind(key);
    if (known != m_styleOf.cend())
        return *known;
    if (kFirstOwnXf + int(m_styles.size()) >= kMaxXf)
        return 0;
    int format = 0;
    if (!numberFormat.isEmpty()) {
        const QString code = leftWhole(cellText(numberFormat), 255);
        qsizetype at = m_formats.indexOf(code);
        if (at < 0) {
            if (m_formats.size() >= kMaxFormats)
                return 0;
            m_formats.append(code);
            at = m_formats.size() - 1;
        }
        format = kFirstOwnFormat + int(at);
    }
    m_styles.push_back({format, bold});
    const int handle = kFirstOwnXf + int(m_styles.size()) - 1;
    m_styleOf.insert(key, handle);
    return handle;
}

void XlsWriter::setSheetBaseName(const QString &name)
{
    m_sheetBase = name;
}

void XlsWriter::setHeader(const QStringList &captions)
{
    m_header = captions;
    if (!m_header.isEmpty())
        m_headerStyle = style(QString(), true);
}

void XlsWriter::setColumnWidths(const QList<double> &characters)
{
    m_widths = characters;
}

bool XlsWriter::writeSpool(QTemporaryFile &file, const QByteArray &bytes)
{
    if (file.write(bytes) != bytes.size())
        return fail(reasonOf(file));
    return true;
}

bool XlsWriter::addRow(const QList<XlsCell> &cells)
{
    if (!m_error.isEmpty() || m_finished)
        return false;
    if (!m_opened && !open())
        return false;
    if (m_sheets.empty() || m_row >= kSheetRows) {
        if (!startSheet())
            return false;
    }
    ++m_dataRows;
    return writeRow(cells);
}

bool XlsWriter::startSheet()
{
    if (!m_sheets.empty() && !closeSheet())
        return false;
    Sheet sheet;
    sheet.name = sheetName(m_sheetBase, int(m_sheets.size()) + 1);
    sheet.cellsStart = m_cells->pos();
    m_sheets.push_back(std::move(sheet));
    m_row = 0;
    m_block = Block();
    if (m_header.isEmpty())
        return true;
    QList<XlsCell> header;
    header.reserve(m_header.size());
    for (const QString &caption : std::as_const(m_header))
        header.append(XlsCell::fromText(caption, m_headerStyle));
    return writeRow(header);
}

bool XlsWriter::writeRow(const QList<XlsCell> &cells)
{
    const int row = m_row++;
    const int blockStart = row - row % kRowsPerBlock;
    if (m_block.first != blockStart) {
        if (!flushBlock())
            return false;
        m_block.first = blockStart;
    }
    const qsizetype rowStart = m_block.cells.size();
    int first = -1;
    int last = -1;
    const int columns = int(std::min<qsizetype>(cells.size(), kSheetColumns));
    for (int column = 0; column < columns; ++column) {
        const XlsCell &cell = cells.at(column);
        if (cell.kind == XlsCell::Kind::Empty)
            continue;
        const int xfIndex = cell.style >= kFirstOwnXf && cell.style < kFirstOwnXf + int(m_styles.size())
                                ? cell.style
                                : kDefaultCellXf;
        Bytes b;
        b.u16(quint16(row)).u16(quint16(column)).u16(quint16(xfIndex));
        if (cell.kind == XlsCell::Kind::Number) {
            if (!std::isfinite(cell.number))
                continue; // fromNumber never makes one
            b.f64(cell.number);
            record(m_block.cells, kNumber, b);
        } else {
            const QString text = office::cellText(cell.text);
            if (text.isEmpty())
                continue;
            b.u32(addString(text));
            record(m_block.cells, kLabelSst, b);
        }
        if (first < 0)
            first = column;
        last = column;
    }
    if (!m_error.isEmpty())
        return false;
    if (first < 0)
        return true; // a row without cells needs no record
    Sheet &sheet = m_sheets.back();
    if (sheet.firstRow < 0)
        sheet.firstRow = row;
    sheet.lastRow = row;
    sheet.firstColumn = sheet.firstColumn < 0 ? first : std::min(sheet.firstColumn, first);
    sheet.lastColumn = std::max(sheet.lastColumn, last);
    Bytes r;
    r.u16(quint16(row)).u16(quint16(first)).u16(quint16(last + 1));
    r.u16(0x00FF).u16(0).u16(0); // default height; reserved
    r.u16(0x0100).u16(kDefaultCellXf);
    record(m_block.rows, kRow, r);
    m_block.firstCell.push_back(int(rowStart));
    return true;
}

bool XlsWriter::flushBlock()
{
    Block &block = m_block;
    if (block.firstCell.empty()) {
        block = Block();
        return true;
    }
    // DBCELL: back to the first ROW record, then from the end of that record to the first cell
    // of the first row, and from each row's first cell to the next row's.
    const qsizetype rowsSize = block.rows.size();
    const qsizetype dbCell = rowsSize + block.cells.size();
    Bytes d;
    d.u32(quint32(dbCell));
    constexpr int kRowRecord = 20;
    d.u16(quint16(rowsSize - kRowRecord + block.firstCell.front()));
    for (std::size_t i = 1; i < block.firstCell.size(); ++i)
        d.u16(quint16(block.firstCell[i] - block.firstCell[i - 1]));
    QByteArray out = block.rows;
    out.append(block.cells);
    record(out, kDbCell, d);
    Sheet &sheet = m_sheets.back();
    sheet.dbCells.push_back(quint32(sheet.cellsSize + dbCell));
    sheet.cellsSize += out.size();
    block = Block();
    return writeSpool(*m_cells, out);
}

bool XlsWriter::closeSheet()
{
    return flushBlock();
}

// --- shared strings ----------------------------------------------------------------------------

bool XlsWriter::flushStringRecord()
{
    QByteArray out;
    record(out, m_stringsSpooled == 0 ? kSst : kContinue, m_stringRecord);
    m_stringsSpooled += out.size();
    m_stringRecord.clear();
    return writeSpool(*m_strings, out);
}

quint32 XlsWriter::addString(const QString &text)
{
    ++m_stringRefs;
    const auto known = m_stringIndex.constFind(text);
    if (known != m_stringIndex.cend())
        return *known;
    const quint32 index = m_stringCount++;
    if (text.size() <= kRememberedTextLength && m_rememberedChars + text.size() <= kRememberedChars &&
        m_stringIndex.size() < kRememberedTexts) {
        m_stringIndex.insert(text, index);
        m_rememberedChars += text.size();
    }

    const bool wide = !isCompressible(text);
    const int unit = wide ? 2 : 1;
    const qsizetype n = text.size();
    // The string's header never splits, and it keeps at least its first character (a whole
    // surrogate pair) with it.
    const qsizetype needed = 3 + std::min<qsizetype>(n, wide ? 2 : 1) * unit;
    if (kMaxRecordData - m_stringRecord.size() < needed)
        flushStringRecord();

    if (index % m_bucket == 0) {
        m_buckets.push_back(
            {quint32(m_stringsSpooled + 4 + m_stringRecord.size()), quint16(4 + m_stringRecord.size())});
        if (int(m_buckets.size()) > kMaxBuckets) {
            // Twice as many strings a bucket: every other start stays.
            std::vector<BucketStart> kept;
            for (std::size_t i = 0; i < m_buckets.size(); i += 2)
                kept.push_back(m_buckets[i]);
            m_buckets.swap(kept);
            m_bucket *= 2;
        }
    }

    m_stringRecord.append(Bytes().u16(quint16(n)).u8(wide ? 1 : 0).data());
    qsizetype done = 0;
    while (done < n) {
        const qsizetype room = (kMaxRecordData - m_stringRecord.size()) / unit;
        qsizetype take = std::min(room, n - done);
        // The two halves of a pair stay in one record.
        if (wide && take > 0 && take < n - done && text.at(done + take - 1).isHighSurrogate())
            --take;
        appendChars(m_stringRecord, QStringView(text).mid(done, take), wide);
        done += take;
        if (done < n) {
            // The rest continues in a CONTINUE record that starts with the flags byte.
            flushStringRecord();
            m_stringRecord.append(char(wide ? 1 : 0));
        }
    }
    return index;
}

QByteArray XlsWriter::extSst(quint32 sstPosition) const
{
    Bytes e;
    e.u16(quint16(m_bucket));
    for (const BucketStart &b : m_buckets)
        e.u32(sstPosition + b.offset).u16(b.inRecord).u16(0);
    QByteArray out;
    record(out, kExtSst, e);
    return out;
}

// --- the workbook ------------------------------------------------------------------------------

QByteArray XlsWriter::globalsBeforeStrings() const
{
    QByteArray g;
    record(g, kBof, bof(0x0005));
    record(g, kInterfaceHdr, Bytes().u16(1200));
    record(g, kMms, Bytes().u16(0));
    record(g, kInterfaceEnd);
    QByteArray user = unicodeString(QStringLiteral("Vaskrel"));
    user.append(QByteArray(112 - user.size(), ' '));
    record(g, kWriteAccess, user);
    record(g, kCodePage, Bytes().u16(1200)); // UTF-16
    record(g, kDsf, Bytes().u16(0));
    record(g, kFnGroupCount, Bytes().u16(14));
    record(g, kWindowProtect, Bytes().u16(0));
    record(g, kProtect, Bytes().u16(0));
    record(g, kPassword, Bytes().u16(0));
    record(g, kProt4Rev, Bytes().u16(0));
    record(g, kProt4RevPass, Bytes().u16(0));
    record(g, kWindow1,
           Bytes().u16(360).u16(270).u16(14940).u16(9150).u16(0x0038).u16(0).u16(0).u16(1).u16(600));
    record(g, kBackup, Bytes().u16(0));
    record(g, kHideObj, Bytes().u16(0));
    record(g, kDate1904, Bytes().u16(0));
    record(g, kCalcPrecision, Bytes().u16(1));
    record(g, kRefreshAll, Bytes().u16(0));
    record(g, kBookBool, Bytes().u16(0));
    for (int i = 0; i < 4; ++i)
        record(g, kFont, font(false));
    record(g, kFont, font(true)); // index 5
    for (qsizetype i = 0; i < m_formats.size(); ++i)
        record(g, kFormat, Bytes().u16(quint16(kFirstOwnFormat + i)).raw(unicodeString(m_formats.at(i))));
    // The built-in style XFs (the Normal style, then the outline styles), the default cell XF,
    // then the writer's own.
    for (int i = 0; i < 15; ++i)
        record(g, kXf, xf(i == 1 || i == 2 ? 1 : i == 3 || i == 4 ? 2 : 0, 0, true, i == 0 ? 0 : 0xF400));
    record(g, kXf, xf(0, 0, false, 0));
    for (const Style &s : m_styles)
        record(g, kXf,
               xf(s.bold ? kBoldFont : 0, s.format, false,
                  quint16((s.format ? 0x0400 : 0) | (s.bold ? 0x0800 : 0))));
    record(g, kStyle, Bytes().u16(0x8000).u8(0).u8(0xFF)); // Normal, on XF 0
    record(g, kUsesElfs, Bytes().u16(1));
    return g;
}

QByteArray XlsWriter::sheetHead(const Sheet &sheet, quint32 position) const
{
    const int blocks = int(sheet.dbCells.size());
    const bool any = sheet.firstRow >= 0;
    QByteArray h;
    record(h, kBof, bof(0x0010));
    const qsizetype indexAt = h.size() + 4;
    record(h, kIndex, Bytes().zeros(16 + 4 * blocks));
    record(h, kCalcMode, Bytes().u16(1));
    record(h, kCalcCount, Bytes().u16(100));
    record(h, kRefMode, Bytes().u16(1));
    record(h, kIteration, Bytes().u16(0));
    record(h, kDelta, Bytes().f64(0.001));
    record(h, kSaveRecalc, Bytes().u16(1));
    record(h, kPrintHeaders, Bytes().u16(0));
    record(h, kPrintGridlines, Bytes().u16(0));
    record(h, kGridSet, Bytes().u16(1));
    record(h, kGuts, Bytes().u16(0).u16(0).u16(0).u16(0));
    record(h, kDefaultRowHeight, Bytes().u16(0).u16(0x00FF));
    record(h, kWsBool, Bytes().u16(0x04C1));
    record(h, kHCenter, Bytes().u16(0));
    record(h, kVCenter, Bytes().u16(0));
    const quint32 defColWidth = position + quint32(h.size());
    record(h, kDefColWidth, Bytes().u16(8));
    for (int c = 0; c < std::min<qsizetype>(m_widths.size(), kSheetColumns); ++c) {
        const double w = m_widths.at(c);
        if (!(w > 0))
            continue;
        const quint16 width = quint16(std::lround(std::min(w, 255.0) * 256));
        record(h, kColInfo,
               Bytes().u16(quint16(c)).u16(quint16(c)).u16(width).u16(kDefaultCellXf).u16(0x0002).u16(0));
    }
    record(h, kDimensions,
           Bytes()
               .u32(any ? quint32(sheet.firstRow) : 0)
               .u32(any ? quint32(sheet.lastRow + 1) : 0)
               .u16(any ? quint16(sheet.firstColumn) : 0)
               .u16(any ? quint16(sheet.lastColumn + 1) : 0)
               .u16(0));
    // The index: the rows used, the DEFCOLWIDTH record, and each block's DBCELL.
    const quint32 cellsAt = position + quint32(h.size());
    char *index = h.data() + indexAt;
    qToLittleEndian(quint32(any ? sheet.firstRow : 0), index + 4);
    qToLittleEndian(quint32(any ? sheet.lastRow + 1 : 0), index + 8);
    qToLittleEndian(defColWidth, index + 12);
    for (int b = 0; b < blocks; ++b)
        qToLittleEndian(quint32(cellsAt + sheet.dbCells[std::size_t(b)]), index + 16 + 4 * b);
    return h;
}

QByteArray XlsWriter::sheetTail(int index) const
{
    QByteArray t;
    record(t, kWindow2,
           Bytes()
               .u16(index == 0 ? 0x06B6 : 0x00B6)
               .u16(0)
               .u16(0)
               .u16(0x0040)
               .u16(0)
               .u16(0)
               .u16(0)
               .u16(0)
               .u16(0));
    record(t, kEof);
    return t;
}

bool XlsWriter::copySpool(QTemporaryFile &spool, qint64 from, qint64 size, QFileDevice &out)
{
    if (!spool.seek(from))
        return fail(reasonOf(spool));
    constexpr qint64 kChunk = 1 << 20;
    while (size > 0) {
        const QByteArray chunk = spool.read(std::min(size, kChunk));
        if (chunk.isEmpty())
            return fail(QStringLiteral("ошибка чтения временного файла"));
        if (out.write(chunk) != chunk.size())
            return fail(reasonOf(out));
        size -= chunk.size();
    }
    return true;
}

bool XlsWriter::finish()
{
    if (!m_error.isEmpty() || m_finished)
        return false;
    if (!m_opened && !open())
        return false;
    if (m_sheets.empty() && !startSheet())
        return false;
    if (!closeSheet() || !flushStringRecord())
        return false;
    // The string counts at the head of the SST record's data.
    char counts[8];
    qToLittleEndian(m_stringRefs, counts);
    qToLittleEndian(m_stringCount, counts + 4);
    if (!m_strings->seek(4) || m_strings->write(counts, 8) != 8)
        return fail(reasonOf(*m_strings));

    // Where everything goes in the stream.
    const QByteArray before = globalsBeforeStrings();
    qint64 boundSheets = 0;
    for (const Sheet &s : m_sheets)
        boundSheets += 4 + 6 + shortUnicodeString(s.name).size();
    QByteArray country;
    record(country, kCountry, Bytes().u16(7).u16(7));
    const qint64 sstAt = before.size() + boundSheets + country.size();
    const QByteArray ext = extSst(quint32(sstAt));
    QByteArray eof;
    record(eof, kEof);
    qint64 position = sstAt + m_stringsSpooled + ext.size() + eof.size();
    std::vector<quint32> sheetAt;
    std::vector<QByteArray> heads;
    for (std::size_t i = 0; i < m_sheets.size(); ++i) {
        if (position > qint64(CompoundFileLayout::kMaxStreamSize))
            break;
        sheetAt.push_back(quint32(position));
        heads.push_back(sheetHead(m_sheets[i], quint32(position)));
        position += heads.back().size() + m_sheets[i].cellsSize + sheetTail(int(i)).size();
    }
    if (position > qint64(CompoundFileLayout::kMaxStreamSize))
        return fail(QStringLiteral("список слишком велик для файла Excel"));
    const qint64 streamSize = std::max<qint64>(position, CompoundFileLayout::kMiniStreamCutoff);
    const CompoundFileLayout layout{quint64(streamSize)};

    QSaveFile out(m_fileName);
    if (!out.open(QIODevice::WriteOnly))
        return fail(reasonOf(out));
    const auto write = [&](const QByteArray &bytes) {
        return out.write(bytes) == bytes.size() || fail(reasonOf(out));
    };
    if (!write(layout.header()) || !write(before))
        return false;
    for (std::size_t i = 0; i < m_sheets.size(); ++i) {
        QByteArray b;
        record(b, kBoundSheet, Bytes().u32(sheetAt[i]).u8(0).u8(0).raw(shortUnicodeString(m_sheets[i].name)));
        if (!write(b))
            return false;
    }
    if (!write(country) || !copySpool(*m_strings, 0, m_stringsSpooled, out) || !write(ext) || !write(eof))
        return false;
    for (std::size_t i = 0; i < m_sheets.size(); ++i) {
        if (!write(heads[i]) || !copySpool(*m_cells, m_sheets[i].cellsStart, m_sheets[i].cellsSize, out) ||
            !write(sheetTail(int(i))))
            return false;
    }
    // A workbook stream shorter than the mini-stream cut-off is padded to it.
    if (streamSize > position && !write(QByteArray(streamSize - position, '\0')))
        return false;
    if (!layout.writeTail(out, QStringLiteral("Workbook")))
        return fail(reasonOf(out));
    if (!out.commit())
        return fail(reasonOf(out));
    m_finished = true;
    m_cells.reset();
    m_strings.reset();
    return true;
}

} // namespace office
