// Reads an .xls workbook with FreeXL and prints its sheets and cells in the lines of
// xlsread.py, for the office tests: "book", "sheet", "row" lines; a cell is "" when empty,
// "s:<text>", "n:<value>" for a number, "i:<value>" for an integer and "d:<text>" for a date
// or time (FreeXL's own text of it). FreeXL reports no number formats. Exit code 2 and an
// "error" line when FreeXL refuses the file.

#include <freexl.h>

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTextStream>

namespace {

// Keeps a text inside its own field: the output is split on tabs and line ends, so those become
// two-character marks. The backslash is doubled too, otherwise a text that really holds a
// backslash and a "t" would read back as a tab.
QString esc(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\\')
            out += QStringLiteral("\\\\");
        else if (c == u'\t')
            out += QStringLiteral("\\t");
        else if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c == u'\r')
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out.setEncoding(QStringConverter::Utf8);
    if (argc < 2) {
        out << "error\tno file\n";
        return 2;
    }
    const void *handle = nullptr;
    // The argument is decoded from the local encoding and encoded again as a file name. The
    // temporary byte array lives until the end of this statement, so its pointer is good for the
    // call only.
    const int opened = freexl_open(QFile::encodeName(QString::fromLocal8Bit(argv[1])).constData(), &handle);
    if (opened != FREEXL_OK) {
        out << "error\topen " << opened << "\n";
        return 2;
    }
    unsigned int sheets = 0, codePage = 0, dateMode = 0;
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets);
    freexl_get_info(handle, FREEXL_BIFF_CODEPAGE, &codePage);
    freexl_get_info(handle, FREEXL_BIFF_DATEMODE, &dateMode);
    out << "book\t" << sheets << '\t' << codePage << '\t' << dateMode << '\n';
    for (unsigned short s = 0; s < sheets; ++s) {
        const char *name = nullptr;
        unsigned int rows = 0;
        unsigned short columns = 0;
        // The order matters: the dimensions here and the cell values below are those of the active
        // worksheet, so the sheet must be selected first. The first call that fails stops the
        // chain.
        if (freexl_get_worksheet_name(handle, s, &name) != FREEXL_OK ||
            freexl_select_active_worksheet(handle, s) != FREEXL_OK ||
            freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
            out << "error\tsheet " << s << '\n';
            freexl_close(handle);
            return 2;
        }
        out << "sheet\t" << esc(QString::fromUtf8(name)) << '\t' << rows << '\t' << columns << '\n';
        for (unsigned int r = 0; r < rows; ++r) {
            QStringList cells;
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue cell;
                if (freexl_get_cell_value(handle, r, c, &cell) != FREEXL_OK) {
                    // The lines of earlier rows are already in the stream, so only the "error"
                    // line and exit code 2 tell a broken read from a short sheet.
                    out << "error\tcell " << r << ' ' << c << '\n';
                    freexl_close(handle);
                    return 2;
                }
                switch (cell.type) {
                case FREEXL_CELL_INT:
                    cells << QStringLiteral("i:") + QString::number(cell.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    // 17 significant digits bring a double back exactly; 99.99 is printed as
                    // 99.989999999999995.
                    cells << QStringLiteral("n:") + QString::number(cell.value.double_value, 'g', 17);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                    cells << QStringLiteral("s:") + esc(QString::fromUtf8(cell.value.text_value));
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                case FREEXL_CELL_TIME:
                    cells << QStringLiteral("d:") + esc(QString::fromUtf8(cell.value.text_value));
                    break;
                default:
                    cells << QString();
                }
            }
            // Only the empty cells at the end of a row go; those between filled cells stay, since
            // the position is the column number. An empty text cell is "s:" and is not trimmed. A
            // row with nothing in it still gets its "row" line.
            while (!cells.isEmpty() && cells.last().isEmpty())
                cells.removeLast();
            out << "row\t" << r << '\t' << cells.join(u'\t') << '\n';
        }
    }
    freexl_close(handle);
    return 0;
}
