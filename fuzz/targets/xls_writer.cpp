// The Excel 97-2003 writer on any texts and numbers: whatever the cells hold (lone surrogates,
// NULs, control characters, texts beyond a cell's 32767 characters, any double, dates out of the
// workbook's range, odd formats and sheet names, more columns than a sheet has, more rows than a
// sheet holds), the file it writes must read back with our own record walker to the cells given:
// texts as cellText makes them, numbers bit for bit, the header bold on every sheet.

#include "fuzzcheck.h"
#include "fuzzfiles.h"
#include "xlswalk.h"

#include "office/xlswriter.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QDate>
#include <QFile>

#include <bit>
#include <cmath>

using office::XlsCell;
using office::XlsWriter;

namespace {

// Draws a workbook from the input, writes it with XlsWriter and compares it with what
// xlswalk::read finds in the file. Each drawn cell is turned by expected into what it should read
// back as, and these lists are kept beside the writer for the cell checks. Styles are registered
// before the rows, because cellOf picks from the handles they return. finish must come before the
// file is read; the checks of sheets, cells, counts and styles then all use that one Book.
QString textOf(FuzzedDataProvider &in, int maxLength)
{
    QString text;
    // A run of up to 40000 units passes a cell's limit at the cost of a few input bytes. Once the
    // input is used up, a ranged draw gives its lower bound, so this branch is taken with length 0
    // and the text is empty.
    if (in.ConsumeIntegralInRange(0, 15) == 0) { // a long run of one character
        const char16_t unit = in.ConsumeIntegral<char16_t>();
        return QString(in.ConsumeIntegralInRange(0, 40000), QChar(unit));
    }
    const int length = in.ConsumeIntegralInRange(0, maxLength);
    // Without the test of remaining_bytes, a used-up input would fill the rest of the text with
    // U+0410, the lower bound of the first case.
    for (int i = 0; i < length && in.remaining_bytes() > 0; ++i) {
        switch (in.ConsumeIntegralInRange(0, 3)) {
        case 0: // Cyrillic
            text.append(QChar(char16_t(0x410 + in.ConsumeIntegralInRange(0, 0x4F))));
            break;
        case 1: // Latin-1, one byte a character in the file
            text.append(QChar(char16_t(in.ConsumeIntegral<quint8>())));
            break;
        default: // anything, surrogates included
            text.append(QChar(in.ConsumeIntegral<char16_t>()));
            break;
        }
    }
    return text;
}

// Raw bit patterns reach NaN, the infinities and subnormal numbers; the second case gives everyday
// amounts, such as -12345 / 100 = -123.45; the last draws from the whole finite range.
double anyDouble(FuzzedDataProvider &in)
{
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return std::bit_cast<double>(in.ConsumeIntegral<quint64>());
    case 1:
        return double(in.ConsumeIntegralInRange(-100000, 100000)) / 100;
    default:
        return in.ConsumeFloatingPoint<double>();
    }
}

// What a cell should read back as: nothing, a text or a number; and the style it was given.
struct Expected {
    enum Kind : quint8 { None, Text, Number } kind = None;
    QString text;
    // The number's bit pattern, so that 0.0 and -0.0 count as different, which comparing doubles
    // would miss.
    quint64 bits = 0;
    // The style as it was given; xfOf turns it into an XF index only once the book has been read.
    int style = 0;
};

// cellText's rule, as the writer promises it: lone surrogates become U+FFFD, and the text is
// cut to 32767 units, never between the halves of a pair.
QString expectedText(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A high surrogate at the very end has no partner, so it is no pair and gets replaced.
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate();
        // With 32766 units taken, a pair would make 32768, so the text ends one unit short of the
        // limit. The loop stops here for good: a later single unit must not fill the gap.
        if (out.size() + (pair ? 2 : 1) > XlsWriter::kMaxTextLength)
            break;
        if (pair) {
            out.append(c);
            // The step past the low half keeps it from coming round again as a lone surrogate.
            out.append(text[++i]);
        } else {
            out.append(c.isSurrogate() ? QChar(QChar::ReplacementCharacter) : c);
        }
    }
    return out;
}

// The kind stays None for an empty text, for NaN and the infinities, and for a cell that is
// neither text nor number: none of these may appear in the file. Dates have no case of their own,
// as the cell's kind and number are taken as its maker left them.
Expected expected(const XlsCell &cell)
{
    Expected e;
    e.style = cell.style;
    if (cell.kind == XlsCell::Kind::Text && !cell.text.isEmpty()) {
        e.kind = Expected::Text;
        e.text = expectedText(cell.text);
    } else if (cell.kind == XlsCell::Kind::Number && std::isfinite(cell.number)) {
        e.kind = Expected::Number;
        e.bits = std::bit_cast<quint64>(cell.number);
    }
    return e;
}

XlsCell cellOf(FuzzedDataProvider &in, const QList<int> &styles)
{
    // The index may equal the size of the list, and value then gives the default 0: with two
    // handles, index 2 means style 0. An empty list always gives 0.
    const int style = styles.value(in.ConsumeIntegralInRange<int>(0, int(styles.size())), 0);
    switch (in.ConsumeIntegralInRange(0, 6)) {
    case 0:
        return XlsCell::empty();
    case 1:
    case 2:
        return XlsCell::fromText(textOf(in, 60), style);
    case 3:
        return XlsCell::fromNumber(anyDouble(in), style);
    case 4:
        return XlsCell::fromDate(QDate::fromJulianDay(in.ConsumeIntegralInRange<qint64>(-1000000, 6000000)),
                                 style);
    case 5:
        // 86399999 is the last millisecond of a day. In UTC each of these times exists, while a
        // local zone may skip an hour.
        return XlsCell::fromDateTime(
            QDateTime(QDate::fromJulianDay(in.ConsumeIntegralInRange<qint64>(2000000, 6000000)),
                      QTime::fromMSecsSinceStartOfDay(in.ConsumeIntegralInRange(0, 86399999)), Qt::UTC),
            style);
    default: { // a cell made by hand: any kind, number and style
        XlsCell c;
        c.kind = XlsCell::Kind(in.ConsumeIntegralInRange(0, 2));
        c.number = anyDouble(in);
        c.text = textOf(in, 8);
        // May be negative or a number no style has; the check expects such a cell to carry XF 15.
        c.style = in.ConsumeIntegral<int>();
        return c;
    }
    }
}

// Returns the first problem found, or an empty string for a good name. Numbers count from 1, so
// the tenth sheet's name must end in "10" and still fit in 31 units, which means a long base name
// has to give way to the number.
QString sheetNameProblem(const QString &name, int number)
{
    if (name.size() > 31 || !name.endsWith(QString::number(number)))
        return QStringLiteral("sheet %1 named «%2»").arg(number).arg(name);
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name[i];
        // An apostrophe is looked for only at the start, since the name is already known to end
        // with a digit.
        if (QStringLiteral("[]:*?/\\").contains(c) || c.unicode() < 0x20 || (i == 0 && c == u'\''))
            return QStringLiteral("sheet name «%1» with a forbidden character").arg(name);
        // The high half looks forward and the low half looks back, so a whole pair passes both
        // tests, and a name cut between the two halves fails.
        if (c.isHighSurrogate() && !(i + 1 < name.size() && name[i + 1].isLowSurrogate()))
            return QStringLiteral("sheet name «%1» with a lone surrogate").arg(name);
        if (c.isLowSurrogate() && !(i > 0 && name[i - 1].isHighSurrogate()))
            return QStringLiteral("sheet name «%1» with a lone surrogate").arg(name);
    }
    return {};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    FuzzedDataProvider in(data, size);
    const QString path = fuzz::scratch().filePath(QStringLiteral("book.xls"));
    // Removed first, so that a file left by an earlier run cannot be read in place of this one's.
    QFile::remove(path);
    try {
        XlsWriter w(path);
        if (in.ConsumeBool())
            w.setSheetBaseName(textOf(in, 40));
        QStringList header;
        // Most draws leave the header out, which also changes how many rows fit on a sheet; the
        // others go up to 300 captions, past the last column.
        const int captions = in.ConsumeIntegralInRange(0, 3) == 0 ? in.ConsumeIntegralInRange(0, 300) : 0;
        for (int i = 0; i < captions; ++i)
            header.append(textOf(in, 10));
        w.setHeader(header);
        QList<double> widths;
        for (int i = in.ConsumeIntegralInRange(0, 4); i > 0; --i)
            widths.append(anyDouble(in));
        w.setColumnWidths(widths);
        QList<int> styles;
        // Keyed by handle, so a handle returned twice keeps the format and boldness asked for
        // last.
        QHash<int, std::pair<QString, bool>> styleOf;
        for (int i = in.ConsumeIntegralInRange(0, 4); i > 0; --i) {
            const QString format = textOf(in, 300);
            const bool bold = in.ConsumeBool();
            const int handle = w.style(format, bold);
            styles.append(handle);
            styleOf.insert(handle, {format, bold});
        }

        // Rows: distinct contents once, and the order they come in (a row may come many times).
        QList<QList<Expected>> contents;
        // Holds indexes into contents, so a repeated row costs one int: the rows A, B, B, B give
        // two contents and the order 0, 1, 1, 1.
        std::vector<int> order;
        while (in.remaining_bytes() > 0 && order.size() < 200000) {
            if (!order.empty() && in.ConsumeIntegralInRange(0, 15) == 0) {
                // One draw can repeat a row often enough to pass the 65536 rows of a sheet, which
                // rows drawn one by one would need far more input for.
                const int times = in.ConsumeIntegralInRange(1, 70000);
                const int last = order.back();
                for (int t = 0; t < times && order.size() < 200000; ++t) {
                    order.push_back(last);
                    // The repeat is built from texts already cleaned and cut. expectedText leaves
                    // its own result unchanged, so the entries in contents hold for the repeated
                    // row as well.
                    QList<XlsCell> cells;
                    // The same cells again, made from what they are to read back as.
                    for (const Expected &e : contents[last]) {
                        XlsCell c;
                        c.style = e.style;
                        if (e.kind == Expected::Text)
                            c = XlsCell::fromText(e.text, e.style);
                        else if (e.kind == Expected::Number)
                            c = XlsCell::fromNumber(std::bit_cast<double>(e.bits), e.style);
                        cells.append(c);
                    }
                    fuzz::check(w.addRow(cells), QStringLiteral("a row refused: ") + w.errorString());
                }
                continue;
            }
            QList<XlsCell> cells;
            const int count = in.ConsumeIntegralInRange(0, 7) == 0 ? in.ConsumeIntegralInRange(0, 300)
                                                                   : in.ConsumeIntegralInRange(0, 6);
            for (int c = 0; c < count && in.remaining_bytes() > 0; ++c)
                cells.append(cellOf(in, styles));
            QList<Expected> row;
            // Recorded from the very cells passed to addRow, in the same order, so that a position
            // in the list is also the column in the sheet.
            for (const XlsCell &c : cells)
                row.append(expected(c));
            contents.append(row);
            order.push_back(int(contents.size()) - 1);
            fuzz::check(w.addRow(cells), QStringLiteral("a row refused: ") + w.errorString());
        }
        fuzz::check(w.finish(), QStringLiteral("finish failed: ") + w.errorString());

        QFile file(path);
        fuzz::check(file.open(QIODevice::ReadOnly), QStringLiteral("the written file cannot be opened"));
        const xlswalk::Book book = xlswalk::read(file.readAll());
        fuzz::check(book.error.isEmpty(), QStringLiteral("the file does not read: ") + book.error);

        // The header takes the first row of every sheet, which leaves one row fewer for data.
        const int perSheet = XlsWriter::kSheetRows - (header.isEmpty() ? 0 : 1);
        // Rounds up: with 65535 data rows to a sheet, 65535 rows need one sheet and 65536 need
        // two. A book without rows still has one sheet.
        const int sheets = order.empty() ? 1 : int((order.size() + perSheet - 1) / perSheet);
        fuzz::check(book.sheets.size() == sheets && w.sheetCount() == sheets,
                    QStringLiteral("%1 sheets read, %2 expected").arg(book.sheets.size()).arg(sheets));
        // Asks for the general bold style again to learn which XF the header cells should carry;
        // this counts on equal requests giving equal handles. Without a header, -1 switches off
        // the last check.
        const int headerXf = header.isEmpty() ? -1 : w.style(QString(), true);
        // In a book of 20 XFs, the styles 16 to 19 stand for themselves, while -1, 3 and 20 all
        // become 15.
        const auto xfOf = [&](int style) {
            return style >= 16 && style < book.xfs.size() ? style : 15; // every XF from 16 on is a style
        };
        for (int s = 0; s < sheets; ++s) {
            const xlswalk::Sheet &sheet = book.sheets[s];
            const QString nameProblem = sheetNameProblem(sheet.name, s + 1);
            fuzz::check(nameProblem.isEmpty(), nameProblem);
            // A sheet's rows are a slice of order: with 65535 to a sheet, the second starts at
            // index 65535. The min cuts the last slice short.
            std::size_t next = std::size_t(s) * std::size_t(perSheet);
            const std::size_t end = std::min(order.size(), next + std::size_t(perSheet));
            int rowsSeen = 0;
            const auto checkCell = [&](int row, int column, const Expected &e, int xf) {
                const auto r = sheet.rows.constFind(row);
                const bool present = r != sheet.rows.cend() && r->contains(column);
                const QString where =
                    QStringLiteral("sheet %1 row %2 column %3: ").arg(s).arg(row).arg(column);
                // Columns past the sheet's edge must be left out rather than wrapped or moved, so
                // a cell given there is expected to be absent, like one without content.
                if (e.kind == Expected::None || column >= XlsWriter::kSheetColumns) {
                    fuzz::check(!present, where + QStringLiteral("a cell where none was given"));
                    return;
                }
                // Has to stand before r is used, since r is the end iterator when the sheet has no
                // such row.
                fuzz::check(present, where + QStringLiteral("missing"));
                const xlswalk::Cell &cell = r->value(column);
                fuzz::check(cell.isText == (e.kind == Expected::Text),
                            where + QStringLiteral("text and number mixed up"));
                if (cell.isText)
                    fuzz::check(cell.text == e.text, where + QStringLiteral("«%1» read, «%2» written")
                                                                 .arg(cell.text.left(80), e.text.left(80)));
                else
                    fuzz::check(cell.numberBits == e.bits, where + QStringLiteral("another number"));
                fuzz::check(cell.xf == xf, where + QStringLiteral("XF %1, expected %2").arg(cell.xf).arg(xf));
                ++rowsSeen;
            };
            int row = 0;
            if (!header.isEmpty()) {
                for (int c = 0; c < header.size(); ++c) {
                    Expected e;
                    // An empty caption leaves the Expected at None, so its place in the header row
                    // must have no cell.
                    if (!header[c].isEmpty()) {
                        e.kind = Expected::Text;
                        e.text = expectedText(header[c]);
                    }
                    checkCell(0, c, e, headerXf);
                }
                row = 1;
            }
            qsizetype cellsExpected = 0;
            // next runs on through the order of the whole book, while row counts within this
            // sheet, starting at 1 below a header.
            for (; next < end; ++next, ++row) {
                const QList<Expected> &cells = contents[order[next]];
                for (int c = 0; c < cells.size(); ++c) {
                    checkCell(row, c, cells[c], xfOf(cells[c].style));
                    if (cells[c].kind != Expected::None && c < XlsWriter::kSheetColumns)
                        ++cellsExpected;
                }
            }
            // The lookups above see only the places where a cell was given. Comparing the totals
            // also finds a stray cell elsewhere, such as one beyond the end of its row.
            qsizetype cellsRead = 0;
            for (const auto &r : sheet.rows)
                cellsRead += r.size();
            qsizetype headerCells = 0;
            // Counts by the same rule as checkCell: captions that are empty or past the last
            // column have no cell.
            for (int c = 0; c < std::min<qsizetype>(header.size(), XlsWriter::kSheetColumns); ++c)
                headerCells += header[c].isEmpty() ? 0 : 1;
            fuzz::check(cellsRead == cellsExpected + headerCells,
                        QStringLiteral("sheet %1: %2 cells read, %3 written")
                            .arg(s)
                            .arg(cellsRead)
                            .arg(cellsExpected + headerCells));
        }
        // Styles: each own XF has the font and the format it was made with.
        for (auto it = styleOf.cbegin(); it != styleOf.cend(); ++it) {
            // Handles below 16 have no XF of their own to compare; xfOf maps them to 15.
            if (it.key() < 16)
                continue;
            fuzz::check(it.key() < book.xfs.size(), QStringLiteral("style %1 has no XF").arg(it.key()));
            const xlswalk::Xf &xf = book.xfs[it.key()];
            // Compared both ways: a bold style must use font 5, and a style that is not bold must
            // not.
            fuzz::check((xf.font == 5) == it.value().second,
                        QStringLiteral("style %1 bold or not").arg(it.key()));
            // An empty format must give format 0, the general one. Any other is expected cut to
            // 255 units, or to 254, which is where a cut falls that would otherwise split a
            // surrogate pair.
            if (it.value().first.isEmpty())
                fuzz::check(xf.format == 0, QStringLiteral("a general style with a format"));
            else
                fuzz::check(book.formats.value(xf.format) == expectedText(it.value().first).left(255) ||
                                book.formats.value(xf.format) == expectedText(it.value().first).left(254),
                            QStringLiteral("style %1's format is not the one given").arg(it.key()));
        }
        if (headerXf >= 16) {
            // BIFF leaves out font index 4, so font 5 is the fifth font record, at position 4 of
            // fontWeights; 700 is the weight of bold.
            fuzz::check(book.xfs.value(headerXf).font == 5 && book.fontWeights.value(4) == 700,
                        QStringLiteral("the header is not bold"));
        }
    } catch (const std::exception &e) {
        fuzz::unexpected(e);
    }
    // Stands after the try block, so the file is also removed when an exception was caught.
    QFile::remove(path);
    return 0;
}
