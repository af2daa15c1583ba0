/*
 * Writes a grid's shown columns and rows to an .xls file in screen order, with group rows and a
 * summary row. Number formats are first translated from the grid's section form to Excel's.
 * exportToXls() then fixes the columns and their styles, walks the rows through one shared row
 * writer that also adds up the sums, and appends the footer. Cancelling and changes to the list
 * are kept as flags, because they stop the walk in the same way as a write error does and are told
 * apart at the end.
 */
#include "gridexport.h"

#include "bidgrid.h"
#include "numberformat.h"

#include "office/xlswriter.h"
#include "tradingservice/clientdataset.h"

#include <QDir>
#include <QHeaderView>
#include <QTreeView>

#include <algorithm>

namespace grid {

using office::XlsCell;
using office::XlsWriter;
using tradingservice::FieldKind;

// A dot counts as the start of an extension only after the last separator of either kind:
// "list.csv" becomes "list.xls", while "a.b/list" becomes "a.b/list.xls".
QString xlsFileName(const QString &chosen)
{
    const qsizetype slash = std::max(chosen.lastIndexOf(u'/'), chosen.lastIndexOf(u'\\'));
    const qsizetype dot = chosen.lastIndexOf(u'.');
    return (dot > slash ? chosen.left(dot) : chosen) + QStringLiteral(".xls");
}

namespace {

// Excel shows quoted text in a number format literally. A quote inside the text would end the
// literal early, so quotes are removed. Empty text gives nothing rather than an empty pair.
QString quoted(const QString &text)
{
    if (text.isEmpty())
        return {};
    QString out = text;
    out.remove(u'"');
    return u'"' + out + u'"';
}

QString excelSection(const NumberSection &s)
{
    if (!s.hasDigits)
        return quoted(s.prefix);
    QString digits;
    // Grouping needs at least four places in the pattern, so "#" fills up what the zeros leave:
    // one integer zero gives "#,##0", three give "#,000". With no required and three optional
    // decimals the first becomes "#,##0.###".
    if (s.grouping)
        digits =
            QStringLiteral("#,") + QString(std::max(0, 3 - s.intZeros), u'#') + QString(s.intZeros, u'0');
    else
        digits = s.intZeros > 0 ? QString(s.intZeros, u'0') : QStringLiteral("#");
    if (s.fracDigits > 0)
        digits += u'.' + QString(s.fracZeros, u'0') + QString(s.fracDigits - s.fracZeros, u'#');
    return quoted(s.prefix) + digits + quoted(s.suffix);
}

bool isNumeric(FieldKind kind)
{
    return kind == FieldKind::Int || kind == FieldKind::UInt || kind == FieldKind::Float ||
           kind == FieldKind::Bcd;
}

// How one exported column writes its cells.
struct Column {
    int logical = 0; // column of the model
    // -1 when the dataset is absent or inactive or lacks the field; the cells then come from the
    // model's text.
    int field = -1;  // of the dataset
    enum class Kind { Text, Number, Date, DateTime, Time } kind = Kind::Text;
    int style = 0;
    int dateStyle = 0; // a date and time at midnight shows as the date alone, as in the grid
    SummaryKind summary = SummaryKind::None;
    int summaryStyle = 0;
    // Set when the summary format has no digit places: the footer cell then takes the model's
    // finished text instead of a number.
    bool summaryAsText = false;
    // Grows as the rows are written, so the total covers exactly the exported rows.
    double sum = 0;
};

bool hasDigitPlaceholders(const QString &format)
{
    for (const NumberSection &s : numberSections(format))
        if (s.hasDigits)
            return true;
    return false;
}

} // namespace

QString excelNumberFormat(QStringView displayFormat)
{
    if (displayFormat.isEmpty())
        return {};
    const QList<NumberSection> sections = numberSections(displayFormat);
    QStringList out;
    // Excel's order is positive; negative; zero, so sections after the third are left out.
    for (qsizetype i = 0; i < sections.size() && i < 3; ++i) {
        const NumberSection &s = sections.at(i);
        const bool empty = !s.hasDigits && s.prefix.isEmpty();
        // Excel does not add a minus in a separate negative section, so the sign is written out.
        // With "0.00" first and two empty sections after it the result is "0.00;-0.00;0.00".
        if (i > 0 && empty) {
            // An empty section writes as the first one does (negative numbers with their sign).
            out << (i == 1 ? QStringLiteral("-") : QString()) + excelSection(sections.at(0));
            continue;
        }
        out << excelSection(s);
    }
    return out.join(u';');
}

// On failure or cancelling it returns before or at finish(), with `error` or `cancelled` set; `ok`
// is set just on the last path. The progress callback may be empty; when it returns false the
// export stops.
GridExportResult exportToXls(const BidGrid &grid, const QString &chosenName,
                             const std::function<bool(qint64, qint64)> &progress)
{
    GridExportResult result;
    result.fileName = xlsFileName(chosenName);
    const GridModel *model = grid.model();
    const tradingservice::ClientDataSet *dataSet = grid.dataSet();
    XlsWriter writer(result.fileName);
    if (!writer.open()) {
        result.error = writer.errorString();
        return result;
    }

    // The columns as the screen shows them, left to right.
    const QHeaderView *header = grid.view()->header();
    std::vector<Column> columns;
    QStringList captions;
    QList<double> widths;
    bool footer = false;
    const bool haveData = dataSet && dataSet->active();
    for (int visual = 0; visual < header->count(); ++visual) {
        // Users can move columns, so the walk goes by visual position and translates each one to
        // the model's column.
        const int logical = header->logicalIndex(visual);
        if (logical < 0 || logical >= model->columns().size() || grid.view()->isColumnHidden(logical))
            continue;
        const GridColumn &gc = model->columns().at(logical);
        if (!model->tickField().isEmpty() && gc.field.compare(model->tickField(), Qt::CaseInsensitive) == 0)
            continue;
        Column c;
        c.logical = logical;
        c.field = haveData ? dataSet->fieldIndex(gc.field) : -1;
        // A field with a display decoder is written as the text the grid shows, since its raw
        // value may read differently. Kinds not named below stay text too.
        if (c.field >= 0 && !dataSet->displayDecoder(c.field)) {
            const FieldKind kind = dataSet->fieldDef(c.field).kind;
            if (isNumeric(kind)) {
                c.kind = Column::Kind::Number;
                c.style = writer.style(excelNumberFormat(gc.displayFormat));
            } else if (kind == FieldKind::Date) {
                c.kind = Column::Kind::Date;
                c.style = writer.style(QStringLiteral("dd.mm.yyyy"));
            } else if (kind == FieldKind::DateTime) {
                c.kind = Column::Kind::DateTime;
                c.style = writer.style(QStringLiteral("dd.mm.yyyy hh:mm:ss"));
                c.dateStyle = writer.style(QStringLiteral("dd.mm.yyyy"));
            } else if (kind == FieldKind::Time) {
                c.kind = Column::Kind::Time;
                c.style = writer.style(QStringLiteral("hh:mm:ss"));
            }
        }
        c.summary = gc.summary;
        if (gc.summary != SummaryKind::None) {
            footer = true;
            // The column's own summary format comes first. A sum without one takes the display
            // format, then ",0.###"; a count without one gets no format.
            const QString format = !gc.summaryFormat.isEmpty() ? gc.summaryFormat
                                   : gc.summary == SummaryKind::Sum && !gc.displayFormat.isEmpty()
                                       ? gc.displayFormat
                                   : gc.summary == SummaryKind::Sum ? QStringLiteral(",0.###")
                                                                    : QString();
            c.summaryAsText = !format.isEmpty() && !hasDigitPlaceholders(format);
            c.summaryStyle = writer.style(excelNumberFormat(format));
        }
        columns.push_back(c);
        captions << gc.caption;
        // Seven pixels count as one unit of width, held between 4 and 80: a section of 140 pixels
        // gives 20, one of 700 gives 80, one of 20 gives 4.
        widths << std::clamp(header->sectionSize(logical) / 7.0, 4.0, 80.0);
    }
    writer.setHeader(captions);
    writer.setColumnWidths(widths);
    const int groupStyle = writer.style(QString(), true);

    // The progress callback may let events through (a progress window): should the list or the
    // grid's rows change meanwhile, the rows walked so far are no longer the grid's and nothing
    // is written.
    bool changed = false;
    // The connections live as long as this object. Being local, it ends them on every return, so
    // no later signal can reach `changed` after it is gone.
    QObject guard;
    QObject::connect(model, &QAbstractItemModel::modelAboutToBeReset, &guard, [&changed] { changed = true; });
    QObject::connect(model, &QAbstractItemModel::layoutAboutToBeChanged, &guard,
                     [&changed] { changed = true; });
    if (dataSet)
        QObject::connect(dataSet, &tradingservice::ClientDataSet::aboutToReset, &guard,
                         [&changed] { changed = true; });

    const qint64 total = model->shownCount();
    qint64 done = 0;
    bool cancelled = false;
    QList<XlsCell> cells;
    // Writes one dataset row. It returns false for a changed list, a write error or a cancel; the
    // caller just stops, and the checks after the walk find out which it was.
    const auto dataRow = [&](int row) {
        if (changed)
            return false;
        cells.clear();
        for (Column &c : columns) {
            if (c.field < 0 || c.kind == Column::Kind::Text) {
                cells.append(XlsCell::fromText(model->cellText(row, c.logical)));
                continue;
            }
            const QVariant v = dataSet->value(row, c.field);
            if (!v.isValid()) {
                cells.append(XlsCell::empty());
                continue;
            }
            switch (c.kind) {
            case Column::Kind::Number: {
                const double number = v.toDouble();
                cells.append(XlsCell::fromNumber(number, c.style));
                if (c.summary == SummaryKind::Sum)
                    c.sum += number;
                break;
            }
            case Column::Kind::Date:
                cells.append(XlsCell::fromDate(v.toDate(), c.style));
                break;
            case Column::Kind::DateTime: {
                const QDateTime dt = v.toDateTime();
                // A time of exactly midnight picks the style without the time part.
                cells.append(XlsCell::fromDateTime(dt, dt.time() == QTime(0, 0) ? c.dateStyle : c.style));
                break;
            }
            case Column::Kind::Time: {
                const QTime t = v.toTime();
                // Excel keeps a time as a fraction of a day: 06:00 is 21600000 / 86400000 = 0.25.
                cells.append(t.isValid() ? XlsCell::fromNumber(t.msecsSinceStartOfDay() / 86400000.0, c.style)
                                         : XlsCell::empty());
                break;
            }
            case Column::Kind::Text:
                break;
            }
        }
        if (!writer.addRow(cells))
            return false;
        ++done;
        // Asked once per 512 rows, to keep the cost of the callback low; the call after the walk
        // reports the remainder.
        if (progress && done % 512 == 0 && !progress(done, total)) {
            cancelled = true;
            return false;
        }
        return true;
    };

    bool ok = true;
    try {
        if (model->groupFields().isEmpty()) {
            // The row numbers are held in a local vector, so the loop does not depend on the
            // model's own list while the callback lets events through.
            const std::vector<int> rows = model->shownRows();
            for (int row : rows)
                if (!(ok = dataRow(row)))
                    break;
        } else {
            // Depth first through the groups, every group expanded.
            const std::function<bool(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
                const int n = model->rowCount(parent);
                for (int r = 0; r < n; ++r) {
                    // Tested before the model is asked for an index: after a reset, the parent
                    // index and the row count taken above no longer fit.
                    if (changed)
                        return false;
                    const QModelIndex index = model->index(r, 0, parent);
                    if (model->isGroupIndex(index)) {
                        // A group's caption row comes first, then its children, at any depth. The
                        // first false unwinds all levels.
                        if (!writer.addRow({XlsCell::fromText(index.data().toString(), groupStyle)}) ||
                            !walk(index))
                            return false;
                    } else if (!dataRow(model->dataSetRow(index))) {
                        return false;
                    }
                }
                return true;
            };
            ok = walk(QModelIndex());
        }
    } catch (const std::exception &e) {
        // A failure of the list itself (its texts are the user's).
        result.error = QString::fromUtf8(e.what());
        return result;
    }
    // The sums are complete only now. A count writes the number of shown rows taken before the
    // walk, and columns without a summary get an empty cell to keep the others in place.
    if (ok && footer) {
        cells.clear();
        for (const Column &c : columns) {
            if (c.summary == SummaryKind::None)
                cells.append(XlsCell::empty());
            else if (c.summaryAsText)
                cells.append(XlsCell::fromText(model->summaryText(c.logical)));
            else if (c.summary == SummaryKind::Count)
                cells.append(XlsCell::fromNumber(double(total), c.summaryStyle));
            else
                cells.append(XlsCell::fromNumber(c.sum, c.summaryStyle));
        }
        ok = writer.addRow(cells);
    }
    // For 1000 rows the walk reports at 512 and this call reports 1000. The callback can still
    // cancel here, before the file is finished.
    if (ok && !cancelled && progress && !progress(done, total))
        cancelled = true;
    if (cancelled) {
        result.cancelled = true;
        return result;
    }
    // Must come before the writer's check: a changed list also makes `ok` false, but the writer
    // then has no error to report. Coming after the last callback, it also catches a change made
    // during that call.
    if (changed) {
        result.error = QStringLiteral("Список изменился во время сохранения в EXCEL. Файл «%1» не записан.")
                           .arg(QDir::toNativeSeparators(result.fileName));
        return result;
    }
    if (!ok || !writer.finish()) {
        result.error = writer.errorString();
        return result;
    }
    result.ok = true;
    return result;
}

} // namespace grid
