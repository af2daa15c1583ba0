#pragma once

// The independent readers the office tests read written workbooks back with: xlrd (Debian's
// python3-xlrd, driven through tests/office/xlsread.py) and FreeXL (tests/office/freexlread.cpp,
// built when libfreexl-dev is installed). Both print the lines described in xlsread.py; here
// they become sheets of cells.

#include <QDeadlineTimer>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <functional>

namespace xlstest {

// One cell as a reader saw it.
struct Cell {
    enum Kind : char { Empty = 0, Text = 's', Number = 'n', Date = 'd', Integer = 'i', Other = 'x' };
    Kind kind = Empty;
    bool bold = false; // xlrd only: a text in a bold font
    QString text;      // Text, Other; FreeXL's text of a Date
    double number = 0; // Number, Integer; xlrd's day number of a Date
    QString format;    // xlrd only: the number format of a Number or Date

    static Cell empty() { return {}; }
    static Cell ofText(const QString &t) { return {Text, false, t, 0, {}}; }
    static Cell ofBoldText(const QString &t) { return {Text, true, t, 0, {}}; }
    static Cell ofNumber(double v, const QString &f) { return {Number, false, {}, v, f}; }
    static Cell ofDate(double v, const QString &f) { return {Date, false, {}, v, f}; }
    // FreeXL's forms: a number without its format, a date as FreeXL writes it.
    static Cell ofFreeXlNumber(double v) { return {Number, false, {}, v, {}}; }
    static Cell ofFreeXlDate(const QString &t) { return {Date, false, t, 0, {}}; }

    bool operator==(const Cell &o) const
    {
        return kind == o.kind && bold == o.bold && text == o.text && number == o.number && format == o.format;
    }
    QString describe() const
    {
        switch (kind) {
        case Empty:
            return QStringLiteral("(empty)");
        case Text:
            return QStringLiteral("%1text «%2» (%3 chars)")
                .arg(bold ? QStringLiteral("bold ") : QString(), text.left(60))
                .arg(text.size());
        case Number:
        case Integer:
            return QStringLiteral("number %1 «%2»").arg(number, 0, 'g', 17).arg(format);
        case Date:
            return QStringLiteral("date %1 «%2» «%3»").arg(number, 0, 'g', 17).arg(format, text);
        default:
            return QStringLiteral("other «%1»").arg(text);
        }
    }
};

using Row = QList<Cell>;

// The first difference between the rows a reader gave and the expected ones, "" when none.
inline QString compareRows(const QList<Row> &got, const QList<Row> &expected)
{
    for (qsizetype r = 0; r < std::max(got.size(), expected.size()); ++r) {
        const Row g = got.value(r);
        const Row e = expected.value(r);
        for (qsizetype c = 0; c < std::max(g.size(), e.size()); ++c)
            if (!(g.value(c) == e.value(c)))
                return QStringLiteral("row %1, column %2: read %3, expected %4")
                    .arg(r)
                    .arg(c)
                    .arg(g.value(c).describe(), e.value(c).describe());
    }
    return {};
}

struct Sheet {
    QString name;
    int rows = 0;
    int columns = 0;
    QList<Row> cells; // filled unless the caller takes the rows as they come
};

struct Book {
    QString error; // the reader failed: why
    int sheetCount = -1;
    int codePage = -1;
    int dateMode = -1;
    QList<Sheet> sheets;
    QStringList warnings;
    bool ok() const { return error.isEmpty(); }
};

inline QString unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar n = text.at(++i);
        out += n == u't' ? QChar(u'\t') : n == u'n' ? QChar(u'\n') : n == u'r' ? QChar(u'\r') : n;
    }
    return out;
}

inline Cell parseCell(QStringView field)
{
    Cell cell;
    if (field.isEmpty())
        return cell;
    const QStringView body = field.mid(2);
    cell.kind = Cell::Kind(field.at(0).toLatin1());
    if (cell.kind == 'S') {
        cell.kind = Cell::Text;
        cell.bold = true;
    }
    switch (cell.kind) {
    case Cell::Text:
    case Cell::Other:
        cell.text = unescape(body);
        break;
    case Cell::Integer:
        cell.number = body.toDouble();
        break;
    case Cell::Number:
    case Cell::Date: {
        const qsizetype bar = body.indexOf(u'|');
        if (bar < 0) {
            if (cell.kind == Cell::Date)
                cell.text = unescape(body); // FreeXL's date text
            else
                cell.number = body.toDouble();
        } else {
            cell.number = body.left(bar).toDouble();
            cell.format = unescape(body.mid(bar + 1));
        }
        break;
    }
    default:
        cell.kind = Cell::Other;
        cell.text = field.toString();
    }
    return cell;
}

// Runs a reader and hands its lines over as they come. `rowSink`, when given, takes every row
// (sheet index, row number, cells) instead of the book keeping it.
inline Book runReader(const QString &program, const QStringList &arguments,
                      const std::function<void(int sheet, int row, const Row &)> &rowSink = {})
{
    Book book;
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(30000)) {
        book.error = QStringLiteral("%1 did not start: %2").arg(program, process.errorString());
        return book;
    }
    QDeadlineTimer deadline(240000);
    const auto take = [&](const QByteArray &raw) {
        QString line = QString::fromUtf8(raw);
        if (line.endsWith(u'\n'))
            line.chop(1);
        const QList<QStringView> fields = QStringView(line).split(u'\t');
        const QStringView tag = fields.value(0);
        if (tag == u"book") {
            book.sheetCount = fields.value(1).toInt();
            book.codePage = fields.value(2).toInt();
            book.dateMode = fields.value(3).toInt();
        } else if (tag == u"sheet") {
            book.sheets.append(
                {unescape(fields.value(1)), fields.value(2).toInt(), fields.value(3).toInt(), {}});
        } else if (tag == u"row" && !book.sheets.isEmpty()) {
            Row row;
            for (qsizetype i = 2; i < fields.size(); ++i)
                row.append(parseCell(fields.at(i)));
            if (rowSink)
                rowSink(int(book.sheets.size()) - 1, fields.value(1).toInt(), row);
            else
                book.sheets.last().cells.append(row);
        } else if (tag == u"warning") {
            book.warnings << unescape(fields.value(1));
        } else if (tag == u"error") {
            book.error = line;
        }
    };
    for (;;) {
        while (process.canReadLine())
            take(process.readLine());
        if (process.state() == QProcess::NotRunning)
            break;
        if (deadline.hasExpired()) {
            process.kill();
            process.waitForFinished();
            book.error = program + QStringLiteral(" took too long");
            return book;
        }
        process.waitForReadyRead(1000);
    }
    const QByteArray rest = process.readAll();
    if (!rest.isEmpty())
        take(rest);
    if (book.error.isEmpty() && (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0))
        book.error = QStringLiteral("%1 failed (%2): %3")
                         .arg(program)
                         .arg(process.exitCode())
                         .arg(QString::fromUtf8(process.readAllStandardError()).right(2000));
    return book;
}

inline QString python()
{
    return QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                             : QStringLiteral("python3");
}

inline QString xlrdScript()
{
    return QStringLiteral(VASKREL_XLSREAD_SCRIPT);
}

inline Book readWithXlrd(const QString &path, const std::function<void(int, int, const Row &)> &rowSink = {})
{
    return runReader(python(), {xlrdScript(), path}, rowSink);
}

// The Workbook stream's records as xlrd's compound-file reader gives them: "record" lines
// (name, offset, size, first data byte or a sheet's position), the stream's size and the
// largest record.
struct Records {
    QString error;
    qint64 streamSize = -1;
    int largest = -1;
    struct Record {
        QString name;
        qint64 offset;
        int size;
        qint64 first; // the first data byte; a BOUNDSHEET's sheet position
    };
    QList<Record> records;
    QStringList warnings;
    QList<Record> named(const QString &name) const
    {
        QList<Record> out;
        for (const Record &r : records)
            if (r.name == name)
                out << r;
        return out;
    }
};

inline Records readRecords(const QString &path)
{
    Records result;
    QProcess process;
    process.start(python(), {xlrdScript(), path, QStringLiteral("--records")});
    if (!process.waitForFinished(240000) || process.exitCode() != 0) {
        result.error = QString::fromUtf8(process.readAllStandardError()).right(2000);
        if (result.error.isEmpty())
            result.error = QStringLiteral("the record reader failed");
        return result;
    }
    const QList<QByteArray> lines = process.readAllStandardOutput().split('\n');
    for (const QByteArray &raw : lines) {
        const QList<QByteArray> f = raw.split('\t');
        if (f.value(0) == "stream")
            result.streamSize = f.value(1).toLongLong();
        else if (f.value(0) == "largest")
            result.largest = f.value(1).toInt();
        else if (f.value(0) == "record")
            result.records.append({QString::fromLatin1(f.value(1)), f.value(2).toLongLong(),
                                   f.value(3).toInt(), f.value(4).toLongLong()});
        else if (f.value(0) == "warning")
            result.warnings << QString::fromUtf8(f.value(1));
    }
    return result;
}

#ifdef VASKREL_FREEXL_READER
inline bool haveFreeXl()
{
    return true;
}
inline Book readWithFreeXl(const QString &path,
                           const std::function<void(int, int, const Row &)> &rowSink = {})
{
    return runReader(QStringLiteral(VASKREL_FREEXL_READER), {path}, rowSink);
}
#else
inline bool haveFreeXl()
{
    return false;
}
inline Book readWithFreeXl(const QString &, const std::function<void(int, int, const Row &)> & = {})
{
    Book book;
    book.error = QStringLiteral("FreeXL (libfreexl-dev) was not found when the tests were built");
    return book;
}
#endif

} // namespace xlstest
