// The Excel writer on 70 000 rows of 30 columns (two sheets, a file of about 50 MB): its time
// against writing the same cells as tab-separated UTF-8 text in the same run; and how far the
// resident memory of a process rises while it writes those rows, against a process writing a
// quarter of them (each size in a process of its own, started by this one).
// Targets: time ratio at most 3; memory ratio at most 1.5 (the cells stream to disk, memory
// does not grow with the list).

#include "office/xlswriter.h"

#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

using office::XlsCell;
using office::XlsWriter;

namespace {

constexpr int kRows = 70000;
constexpr int kColumns = 30;

// Kilobytes of a "VmRSS:"-like line of /proc/self/status.
qint64 statusKb(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(qstrlen(key)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Resets the peak resident size the kernel keeps (VmHWM) to the current one.
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

QList<XlsCell> rowCells(int r, const QStringList &words, int money, int date)
{
    QList<XlsCell> cells;
    cells.reserve(kColumns);
    for (int c = 0; c < kColumns; ++c) {
        switch (c % 5) {
        case 0:
            cells << XlsCell::fromText(QStringLiteral("Заявка %1/%2").arg(r).arg(c));
            break;
        case 1:
            cells << XlsCell::fromNumber(r + c / 8.0, money);
            break;
        case 2:
            cells << XlsCell::fromText(words.at((r + c) % words.size()));
            break;
        case 3:
            cells << XlsCell::fromDate(QDate(2020, 1, 1).addDays(r % 3000), date);
            break;
        default:
            cells << XlsCell::fromNumber(-r);
        }
    }
    return cells;
}

// Writes `rows` rows; returns the seconds taken, the rise of the resident size in MB and the
// file's size in MB.
struct Written {
    double seconds = 0;
    double growthMb = 0;
    double fileMb = 0;
};

Written writeWorkbook(const QString &path, int rows)
{
    const QStringList words = {QStringLiteral("покупка"), QStringLiteral("продажа"), QStringLiteral("есть"),
                               QStringLiteral("BYN"), QStringLiteral("тонна")};
    const qint64 before = statusKb("VmRSS:");
    resetPeak();
    QElapsedTimer timer;
    timer.start();
    {
        XlsWriter writer(path);
        const int money = writer.style(QStringLiteral("#,##0.00"));
        const int date = writer.style(QStringLiteral("dd.mm.yyyy"));
        QStringList header;
        for (int c = 0; c < kColumns; ++c)
            header << QStringLiteral("Столбец %1").arg(c + 1);
        writer.setHeader(header);
        for (int r = 0; r < rows; ++r)
            writer.addRow(rowCells(r, words, money, date));
        if (!writer.finish()) {
            std::printf("failed: %s\n", qPrintable(writer.errorString()));
            std::exit(1);
        }
    }
    Written w;
    w.seconds = timer.nsecsElapsed() / 1e9;
    w.growthMb = (statusKb("VmHWM:") - before) / 1024.0;
    w.fileMb = QFileInfo(path).size() / 1e6;
    return w;
}

// Runs this program again to write `rows` rows in a fresh process.
Written writeInChild(const QString &path, int rows)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--write"), path, QString::number(rows)});
    child.waitForFinished(-1);
    const QList<QByteArray> f = child.readAllStandardOutput().trimmed().split(' ');
    Written w;
    w.seconds = f.value(0).toDouble();
    w.growthMb = f.value(1).toDouble();
    w.fileMb = f.value(2).toDouble();
    return w;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.value(1) == QStringLiteral("--write")) {
        const Written w = writeWorkbook(args.value(2), args.value(3).toInt());
        std::printf("%f %f %f\n", w.seconds, w.growthMb, w.fileMb);
        return 0;
    }
    QTemporaryDir dir;
    const QStringList words = {QStringLiteral("покупка"), QStringLiteral("продажа"), QStringLiteral("есть"),
                               QStringLiteral("BYN"), QStringLiteral("тонна")};

    // The reference: the same cells as text, straight to a file.
    QElapsedTimer timer;
    timer.start();
    {
        QFile text(dir.filePath(QStringLiteral("cells.tsv")));
        if (!text.open(QIODevice::WriteOnly))
            return 1;
        for (int r = 0; r < kRows; ++r) {
            QString line;
            for (const XlsCell &cell : rowCells(r, words, 0, 0)) {
                line += cell.kind == XlsCell::Kind::Text ? cell.text : QString::number(cell.number, 'g', 17);
                line += u'\t';
            }
            line += u'\n';
            text.write(line.toUtf8());
        }
    }
    const double textSeconds = timer.nsecsElapsed() / 1e9;

    const Written quarter = writeInChild(dir.filePath(QStringLiteral("quarter.xls")), kRows / 4);
    const Written whole = writeInChild(dir.filePath(QStringLiteral("whole.xls")), kRows);
    std::printf("rows: %d of %d columns; text %.1f MB in %.0f ms; workbook %.1f MB in %.0f ms\n", kRows,
                kColumns, QFileInfo(dir.filePath(QStringLiteral("cells.tsv"))).size() / 1e6,
                textSeconds * 1e3, whole.fileMb, whole.seconds * 1e3);
    std::printf("ratio: %.2f\n", whole.seconds / textSeconds);
    std::printf("memory: resident size rose by %.1f MB for %d rows (%.1f MB file), by %.1f MB for %d rows\n",
                whole.growthMb, kRows, whole.fileMb, quarter.growthMb, kRows / 4);
    std::printf("ratio: %.2f\n", whole.growthMb / quarter.growthMb);
    return 0;
}
