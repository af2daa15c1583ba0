/*
 * Builds the grid widget: a tree view over a GridModel, with a filterable header, a group-by box,
 * a summary footer and a filter panel. The header and the box report user actions through
 * callbacks. BidGrid turns those into calls on the model, and the model's signals then update the
 * visible parts, so the model holds sorting, filters and grouping. The dataset's current row and
 * the view's current index follow each other, with m_syncing stopping the echo. Calls to
 * beginUpdate and endUpdate must be paired; they nest, and row syncing towards the dataset waits
 * until the outermost one ends.
 */
#include "bidgrid.h"

#include "filterdialogs.h"
#include "gridtexts.h"

#include "tradingservice/clientdataset.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QToolTip>
#include <QTreeView>
#include <QVBoxLayout>

namespace grid {

namespace {

// Private MIME type marking drags that carry a grid field name. Drop targets here test for it, so
// other drags are ignored.
constexpr char kFieldMime[] = "application/x-vaskrel-grid-field";

// The caller owns the returned object until it passes it to QDrag::setMimeData, which takes
// ownership.
QMimeData *fieldMime(const QString &field)
{
    auto *mime = new QMimeData;
    mime->setData(QLatin1String(kFieldMime), field.toUtf8());
    return mime;
}

// Returns an empty string for null data or another format. The drag handlers use that emptiness as
// their sign that a drag is not theirs.
QString fieldOfMime(const QMimeData *mime)
{
    return mime && mime->hasFormat(QLatin1String(kFieldMime))
               ? QString::fromUtf8(mime->data(QLatin1String(kFieldMime)))
               : QString();
}

// Keeps the width the base class computes but forces one height on each item. GridView writes
// rowHeight directly and must redo the layout afterwards, because the view does not notice the
// change by itself.
class RowDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    int rowHeight = 0;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(rowHeight);
        return size;
    }
};

} // namespace

// --- the header: sorting, the filter arrows, dragging a column to the group-by box ----------

class FilterHeader : public QHeaderView {
public:
    // The indicator starts on section -1, which means no column is marked as sorted. The custom
    // context menu policy makes the header emit customContextMenuRequested, which BidGrid answers
    // with the column chooser.
    explicit FilterHeader(GridModel *model, QWidget *parent)
        : QHeaderView(Qt::Horizontal, parent), m_model(model)
    {
        setSectionsClickable(true);
        setSectionsMovable(true);
        setSortIndicatorShown(true);
        setSortIndicator(-1, Qt::AscendingOrder);
        setHighlightSections(false);
        setAcceptDrops(true);
        setContextMenuPolicy(Qt::CustomContextMenu);
        setTextElideMode(Qt::ElideRight);
        // A click that results from the made-up release in mouseMoveEvent must not sort, so the
        // flag swallows it here.
        connect(this, &QHeaderView::sectionClicked, this, [this](int logical) {
            if (m_suppressClick) {
                m_suppressClick = false;
                return;
            }
            if (onClicked)
                onClicked(logical);
        });
    }

    // Callbacks filled in by BidGrid. Each is tested before use, because calling an empty
    // std::function throws.
    std::function<void(int logical)> onClicked;
    std::function<void(int logical)> onFilterButton;
    std::function<void(const QString &field)> onUngroup;

    // Click area of the filter arrow in viewport coordinates, 12 pixels square and 3 pixels in
    // from the section's right edge. A section at x 100 with width 80 gives a left edge of 100 +
    // 80 - 12 - 3 = 165. It must stay in step with the rectangle drawn in paintSection.
    QRect filterButtonRect(int logical) const
    {
        const int x = sectionViewportPosition(logical);
        const int w = sectionSize(logical);
        const int size = 12;
        return QRect(x + w - size - 3, (height() - size) / 2, size, size);
    }

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logical) const override
    {
        // The base class may leave the painter changed, so its state is saved around the call and
        // again around the arrow.
        painter->save();
        QHeaderView::paintSection(painter, rect, logical);
        painter->restore();
        // Sections narrower than 24 pixels get no arrow, leaving the little room to the caption.
        if (rect.width() < 24)
            return;
        // QRect::right() is left + width - 1, so for a section from x 100 with width 80 this gives
        // 179 - 14 = 165, the same left edge as filterButtonRect.
        const QRect r(rect.right() - 14, rect.top() + (rect.height() - 12) / 2, 12, 12);
        // The arrow turns blue while the column has a filter. This is read at paint time, which is
        // why BidGrid repaints the header viewport on filterChanged.
        const bool active = m_model->columnFilter(m_model->columns().value(logical).field).has_value();
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(active ? QColor(0x1F, 0x4E, 0xC8) : palette().color(QPalette::Mid));
        const QPointF triangle[3] = {QPointF(r.left() + 2, r.top() + 4), QPointF(r.right() - 2, r.top() + 4),
                                     QPointF(r.center().x() + 0.5, r.bottom() - 3)};
        painter->drawPolygon(triangle, 3);
        painter->restore();
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        const int logical = logicalIndexAt(event->position().toPoint());
        // A press on the arrow never reaches the base class, so it starts neither a sort click nor
        // a section move.
        if (event->button() == Qt::LeftButton && logical >= 0 &&
            filterButtonRect(logical).contains(event->position().toPoint())) {
            if (onFilterButton)
                onFilterButton(logical);
            return;
        }
        // Remembers which column a left press began on, in case the move turns into a drag out of
        // the header. Other buttons store -1, which rules that out.
        m_pressed = event->button() == Qt::LeftButton ? logical : -1;
        m_pressPos = event->position().toPoint();
        QHeaderView::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        // Dragged up out of the header: the column goes to the group-by box.
        if (m_pressed >= 0 && (event->buttons() & Qt::LeftButton) && event->position().y() < -6) {
            // The field name is read before m_pressed is cleared. Clearing it keeps later moves of
            // the same press from starting a second drag.
            const QString field = m_model->columns().value(m_pressed).field;
            m_pressed = -1;
            // QDrag::exec runs its own event loop and takes over the mouse, so the base class
            // would not see the real release. A made-up release at the press position ends its
            // pressed or moving state first.
            QMouseEvent release(QEvent::MouseButtonRelease, QPointF(m_pressPos),
                                mapToGlobal(QPointF(m_pressPos)), Qt::LeftButton, Qt::NoButton,
                                Qt::NoModifier);
            // The release lands on the section that was pressed, which the base class can report
            // as a click. The flag is raised just for this call and lowered afterwards, in case no
            // click was emitted.
            m_suppressClick = true;
            QHeaderView::mouseReleaseEvent(&release);
            m_suppressClick = false;
            auto *drag = new QDrag(this);
            drag->setMimeData(fieldMime(field));
            drag->exec(Qt::MoveAction);
            return;
        }
        QHeaderView::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        m_pressed = -1;
        QHeaderView::mouseReleaseEvent(event);
    }

    void dragEnterEvent(QDragEnterEvent *event) override
    {
        // Accepts field drags from elsewhere, such as a group button, but not the header's own,
        // since a column dragged back onto the header has nothing to ungroup.
        if (!fieldOfMime(event->mimeData()).isEmpty() && event->source() != this)
            event->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent *event) override
    {
        if (!fieldOfMime(event->mimeData()).isEmpty() && event->source() != this)
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent *event) override
    {
        // Dropping a group button on the header takes that field out of the grouping.
        const QString field = fieldOfMime(event->mimeData());
        if (field.isEmpty() || event->source() == this)
            return;
        event->acceptProposedAction();
        if (onUngroup)
            onUngroup(field);
    }

private:
    GridModel *m_model;
    // Logical index of the section under a left press, or -1 when there is none.
    int m_pressed = -1;
    QPoint m_pressPos;
    bool m_suppressClick = false;
};

// --- the rows: group rows, "<Нет данных>", hints, resizing rows ------------------------------

class GridView : public QTreeView {
public:
    // The usual tree look is switched off: no indentation and no root decoration, because drawRow
    // paints the expand marks and the level offset itself.
    GridView(GridModel *model, QWidget *parent) : QTreeView(parent), m_model(model)
    {
        m_delegate = new RowDelegate(this);
        m_delegate->rowHeight = fontMetrics().height() + 8;
        setItemDelegate(m_delegate);
        // With uniform heights the view measures one row and applies the result to the rest, which
        // fits the single height held by the delegate.
        setUniformRowHeights(true);
        setRootIsDecorated(false);
        setIndentation(0);
        setItemsExpandable(true);
        setAllColumnsShowFocus(true);
        setSelectionBehavior(QAbstractItemView::SelectRows);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setTextElideMode(Qt::ElideRight);
        setWordWrap(false);
        // The view must not sort by itself on header clicks. Sorting goes through
        // GridModel::sortBy instead.
        setSortingEnabled(false);
        // Without tracking, moves with no button held would not arrive, and the resize cursor at
        // row edges could not appear.
        setMouseTracking(true);
        // Group rows already toggle on a press in mousePressEvent, so the built-in toggle on
        // double click is off.
        setExpandsOnDoubleClick(false);
    }

    QString noDataText = QStringLiteral("<Нет данных>");

    int rowHeight() const { return m_delegate->rowHeight; }
    void setRowHeight(int height)
    {
        // The height never falls below the font height plus 2. With a font height of 16 the view
        // starts at 24 pixels, and a request for 10 gives 18.
        height = std::max(height, fontMetrics().height() + 2);
        if (height == m_delegate->rowHeight)
            return;
        m_delegate->rowHeight = height;
        // The view keeps the sizes it has measured, so a new layout is needed before the new
        // height shows.
        doItemsLayout();
        viewport()->update();
    }

protected:
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override
    {
        // Ordinary rows are left to the base class. Group rows are painted here as one band,
        // ignoring column borders.
        if (!m_model->isGroupIndex(index)) {
            QTreeView::drawRow(painter, option, index);
            return;
        }
        const int level = index.data(GridModel::GroupLevelRole).toInt();
        // The band covers the full viewport width however far the columns reach, and only its text
        // moves with horizontal scrolling.
        const QRect rect(0, option.rect.top(), viewport()->width(), option.rect.height());
        painter->fillRect(rect, palette().color(QPalette::AlternateBase).darker(104));
        painter->setPen(palette().color(QPalette::Mid));
        painter->drawLine(rect.bottomLeft(), rect.bottomRight());
        painter->setPen(palette().color(QPalette::Text));
        const QString mark = isExpanded(index) ? QStringLiteral("▾ ") : QStringLiteral("▸ ");
        QFont bold = font();
        bold.setBold(true);
        painter->setFont(bold);
        // Each level indents by 18 pixels after a margin of 6, so level 2 starts at 6 + 36 = 42,
        // less the horizontal scroll offset.
        painter->drawText(rect.adjusted(6 + level * 18 - horizontalOffset(), 0, 0, 0),
                          Qt::AlignVCenter | Qt::AlignLeft, mark + index.data().toString());
    }

    void paintEvent(QPaintEvent *event) override
    {
        QTreeView::paintEvent(event);
        // Only the top level is counted, so the text shows when there are neither group rows nor
        // plain rows. It is painted after the base class so that it lies on top.
        if (model() && model()->rowCount() == 0) {
            QPainter painter(viewport());
            painter.setPen(palette().color(QPalette::PlaceholderText));
            painter.drawText(viewport()->rect().adjusted(0, 8, 0, 0), Qt::AlignHCenter | Qt::AlignTop,
                             noDataText);
        }
    }

    bool viewportEvent(QEvent *event) override
    {
        // Hints are settled entirely here. The model's own tooltip comes first, then the full cell
        // text if it does not fit; group rows and empty space get none. Returning true keeps the
        // base class from showing its own.
        if (event->type() == QEvent::ToolTip) {
            auto *help = static_cast<QHelpEvent *>(event);
            const QModelIndex index = indexAt(help->pos());
            QString tip;
            if (index.isValid() && !m_model->isGroupIndex(index)) {
                tip = index.data(Qt::ToolTipRole).toString();
                if (tip.isEmpty()) {
                    // A text cut by the ellipsis shows whole as the hint.
                    const QString text = index.data().toString();
                    // Leaves 8 pixels for cell margins. In a column 80 pixels wide, a text wider
                    // than 72 gets a hint.
                    const int room = visualRect(index).width() - 8;
                    if (!text.isEmpty() && fontMetrics().horizontalAdvance(text) > room)
                        tip = text;
                }
            }
            if (tip.isEmpty())
                QToolTip::hideText();
            else
                QToolTip::showText(help->globalPos(), tip, viewport(), visualRect(index));
            return true;
        }
        return QTreeView::viewportEvent(event);
    }

    // Tells whether the position is on the lower edge of the row under it. For a row covering y 40
    // to 59, positions from 57 to 59 count. Empty space below the rows has no index and never
    // counts.
    bool nearRowEdge(const QPoint &pos) const
    {
        const QModelIndex index = indexAt(pos);
        if (!index.isValid())
            return false;
        const QRect r = visualRect(index);
        return pos.y() >= r.bottom() - 2 && pos.y() <= r.bottom() + 1;
    }

    void mousePressEvent(QMouseEvent *event) override
    {
        const QPoint pos = event->position().toPoint();
        // The edge test comes first, so a press on a group row's lower edge resizes instead of
        // toggling. Returning early also keeps the resize from changing the selection.
        if (event->button() == Qt::LeftButton && nearRowEdge(pos)) {
            m_resizeFrom = pos.y();
            m_resizeHeight = rowHeight();
            return;
        }
        const QModelIndex index = indexAt(pos);
        // A press on a group row only folds or unfolds it. The base class is skipped, so the
        // current index, and with it the dataset's current row, stays put.
        if (event->button() == Qt::LeftButton && m_model->isGroupIndex(index)) {
            setExpanded(index, !isExpanded(index));
            return;
        }
        QTreeView::mousePressEvent(event);
    }

    void mouseMoveEvent(QMouseEvent *event) override
    {
        const QPoint pos = event->position().toPoint();
        if (m_resizeFrom >= 0) {
            // Computed from the values at the press rather than step by step, so nothing drifts. A
            // height of 24 pressed at y 100 and dragged to 110 gives 34. setRowHeight applies the
            // lower limit and ignores unchanged values.
            setRowHeight(m_resizeHeight + pos.y() - m_resizeFrom);
            return;
        }
        // The cursor changes only while no button is held, so it stays the same during a selection
        // drag.
        if (event->buttons() == Qt::NoButton) {
            if (nearRowEdge(pos))
                viewport()->setCursor(Qt::SplitVCursor);
            else
                viewport()->unsetCursor();
        }
        QTreeView::mouseMoveEvent(event);
    }

    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (m_resizeFrom >= 0) {
            m_resizeFrom = -1;
            return;
        }
        QTreeView::mouseReleaseEvent(event);
    }

private:
    GridModel *m_model;
    RowDelegate *m_delegate;
    // Viewport y where a row resize began, or -1 when none is running. Zero is a valid position,
    // so the tests use >= 0.
    int m_resizeFrom = -1;
    int m_resizeHeight = 0;
};

// --- the group-by box -----------------------------------------------------------------------

class GroupByBox : public QFrame {
public:
    // The hint label takes layout position 0 and the stretch comes last. refresh relies on this
    // when it inserts buttons from position 1.
    GroupByBox(GridModel *model, QWidget *parent) : QFrame(parent), m_model(model)
    {
        setObjectName(QStringLiteral("GroupByBox"));
        setFrameShape(QFrame::StyledPanel);
        setAcceptDrops(true);
        setMinimumHeight(fontMetrics().height() + 14);
        m_layout = new QHBoxLayout(this);
        m_layout->setContentsMargins(6, 3, 6, 3);
        m_text = new QLabel(gridText(u"Drag a column header here to group by that column"), this);
        m_text->setObjectName(QStringLiteral("GroupByBoxText"));
        m_text->setForegroundRole(QPalette::PlaceholderText);
        m_layout->addWidget(m_text);
        m_layout->addStretch();
    }

    std::function<void(const QString &)> onGroup;
    std::function<void(const QString &)> onUngroup;

    void refresh()
    {
        // Rebuilds the buttons from the model's group fields. deleteLater is used because an old
        // button may still be handling an event; until it goes, the new buttons are inserted ahead
        // of it.
        for (QToolButton *b : findChildren<QToolButton *>(Qt::FindDirectChildrenOnly))
            b->deleteLater();
        const QStringList fields = m_model->groupFields();
        m_text->setVisible(fields.isEmpty());
        int at = 1;
        for (const QString &field : fields) {
            auto *b = new QToolButton(this);
            // The object name carries the field name, and eventFilter cuts the prefix off to get
            // it back. Changing the prefix here means changing it there.
            b->setObjectName(QStringLiteral("GroupButton_") + field);
            b->setText(m_model->captionOf(field));
            b->installEventFilter(this);
            m_layout->insertWidget(at++, b);
            b->show();
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *b = qobject_cast<QToolButton *>(watched);
        if (!b)
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            // The press is noted but not consumed, so the button still behaves normally. The
            // position is relative to the button, as is the one it is compared with on a move.
            m_pressPos = static_cast<QMouseEvent *>(event)->position().toPoint();
        } else if (event->type() == QEvent::MouseMove &&
                   (static_cast<QMouseEvent *>(event)->buttons() & Qt::LeftButton) &&
                   (static_cast<QMouseEvent *>(event)->position().toPoint() - m_pressPos).manhattanLength() >=
                       QApplication::startDragDistance()) {
            // Dragged off the box: the grouping goes.
            const QString field = b->objectName().mid(int(qstrlen("GroupButton_")));
            auto *drag = new QDrag(b);
            drag->setMimeData(fieldMime(field));
            drag->exec(Qt::MoveAction);
            // exec returns after the drop, and only then is the target known. Landing on the box
            // or one of its children keeps the grouping; any other place, or no target at all,
            // removes it.
            QObject *target = drag->target();
            const bool ontoBox = target && (target == this || isAncestorOf(qobject_cast<QWidget *>(target)));
            if (!ontoBox && onUngroup)
                QMetaObject::invokeMethod(
                    this, [this, field] { onUngroup(field); }, Qt::QueuedConnection);
            return true;
        }
        return false;
    }
    void dragEnterEvent(QDragEnterEvent *event) override
    {
        if (!fieldOfMime(event->mimeData()).isEmpty())
            event->acceptProposedAction();
    }
    void dropEvent(QDropEvent *event) override
    {
        const QString field = fieldOfMime(event->mimeData());
        if (field.isEmpty())
            return;
        event->acceptProposedAction();
        // A field that is already grouped, for instance a button dropped back on its own box,
        // changes nothing. Case is ignored in the comparison.
        if (onGroup && !m_model->groupFields().contains(field, Qt::CaseInsensitive))
            onGroup(field);
    }

private:
    GridModel *m_model;
    QHBoxLayout *m_layout;
    QLabel *m_text;
    QPoint m_pressPos;
};

// --- the footer -------------------------------------------------------------------------------

class GridFooter : public QWidget {
public:
    GridFooter(GridModel *model, QTreeView *view, QWidget *parent)
        : QWidget(parent), m_model(model), m_view(view)
    {
        setObjectName(QStringLiteral("Footer"));
        setFixedHeight(fontMetrics().height() + 8);
        setAutoFillBackground(true);
        setBackgroundRole(QPalette::Button);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        painter.setPen(palette().color(QPalette::ButtonText));
        const QHeaderView *header = m_view->header();
        // Shift from the view's viewport to the footer's own coordinates, which differ by the
        // frame of the view.
        const int offset = mapFromGlobal(m_view->viewport()->mapToGlobal(QPoint(0, 0))).x();
        for (int logical = 0; logical < header->count(); ++logical) {
            if (header->isSectionHidden(logical))
                continue;
            const QString text = m_model->summaryText(logical);
            if (text.isEmpty())
                continue;
            // The section position already takes scrolling into account, so summaries stay under
            // their columns. With an offset of 1, a section at 120 with width 90 gives a cell at x
            // 124, 84 pixels wide.
            const QRect cell(offset + header->sectionViewportPosition(logical) + 3, 0,
                             header->sectionSize(logical) - 6, height());
            painter.drawText(cell, Qt::AlignVCenter | Qt::AlignRight,
                             fontMetrics().elidedText(text, Qt::ElideRight, cell.width()));
        }
    }

private:
    GridModel *m_model;
    QTreeView *m_view;
};

// --- the grid -------------------------------------------------------------------------------

BidGrid::BidGrid(tradingservice::ClientDataSet *dataSet, QWidget *parent)
    : QWidget(parent), m_model(new GridModel(dataSet, this))
{
    // The header goes in before the model is set. The selection model connected further down
    // exists only after setModel, so that connection must stay below it.
    m_view = new GridView(m_model, this);
    m_view->setObjectName(QStringLiteral("GridView"));
    m_header = new FilterHeader(m_model, m_view);
    m_view->setHeader(m_header);
    m_view->setModel(m_model);
    m_header->setSectionResizeMode(QHeaderView::Interactive);
    m_header->setStretchLastSection(false);
    m_header->setSectionsClickable(true);
    m_header->setSortIndicatorShown(true);

    m_groupBox = new GroupByBox(m_model, this);
    m_chooserButton = new QToolButton(this);
    m_chooserButton->setObjectName(QStringLiteral("ColumnChooserButton"));
    m_chooserButton->setText(QStringLiteral("☰"));
    m_chooserButton->setToolTip(gridText(u"Customize..."));
    m_chooserButton->setAutoRaise(true);
    connect(m_chooserButton, &QToolButton::clicked, this, [this] {
        columnChooserMenu()->popup(m_chooserButton->mapToGlobal(QPoint(0, m_chooserButton->height())));
    });

    m_footer = new GridFooter(m_model, m_view, this);
    // Stays hidden until setColumns finds a column with a summary.
    m_footer->hide();

    m_filterPanel = new QFrame(this);
    m_filterPanel->setObjectName(QStringLiteral("FilterPanel"));
    m_filterPanel->setFrameShape(QFrame::StyledPanel);
    auto *panel = new QHBoxLayout(m_filterPanel);
    panel->setContentsMargins(4, 2, 4, 2);
    auto *clear = new QToolButton(m_filterPanel);
    clear->setObjectName(QStringLiteral("FilterClearButton"));
    clear->setText(QStringLiteral("×"));
    clear->setToolTip(gridText(u"Clear &All").remove(u'&'));
    clear->setAutoRaise(true);
    connect(clear, &QToolButton::clicked, this, [this] { m_model->clearFilter(); });
    m_filterText = new QLabel(m_filterPanel);
    m_filterText->setObjectName(QStringLiteral("FilterText"));
    // Filter text can contain characters such as < and >, which automatic format detection might
    // treat as markup.
    m_filterText->setTextFormat(Qt::PlainText);
    auto *builder = new QPushButton(gridText(u"Customize..."), m_filterPanel);
    builder->setObjectName(QStringLiteral("FilterBuilderButton"));
    connect(builder, &QPushButton::clicked, this, [this] { openFilterBuilder(); });
    panel->addWidget(clear);
    panel->addWidget(m_filterText, 1);
    panel->addWidget(builder);
    m_filterPanel->hide();

    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(2);
    top->addWidget(m_chooserButton);
    top->addWidget(m_groupBox, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addLayout(top);
    layout->addWidget(m_view, 1);
    layout->addWidget(m_footer);
    layout->addWidget(m_filterPanel);

    m_header->onClicked = [this](int logical) {
        const QString field = m_model->columns().value(logical).field;
        if (field.isEmpty())
            return;
        // A click on the column already sorted ascending turns it to descending; any other click
        // sorts ascending. Clicking one column repeatedly alternates the two, and moving to
        // another column starts at ascending again.
        const Qt::SortOrder order = m_model->sortField().compare(field, Qt::CaseInsensitive) == 0 &&
                                            m_model->sortOrder() == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        m_model->sortBy(field, order);
        emit headerClicked(logical);
    };
    m_header->onFilterButton = [this](int logical) {
        openValueFilter(m_model->columns().value(logical).field);
    };
    m_header->onUngroup = [this](const QString &field) { ungroup(field); };
    m_groupBox->onGroup = [this](const QString &field) { groupBy(field); };
    m_groupBox->onUngroup = [this](const QString &field) { ungroup(field); };
    connect(m_header, &QHeaderView::customContextMenuRequested, this,
            [this](const QPoint &pos) { columnChooserMenu()->popup(m_header->mapToGlobal(pos)); });

    // Rebuilt rows are unfolded again if grouped, and the view's current index is brought back to
    // the dataset's row.
    connect(m_model, &GridModel::rowsRebuilt, this, [this] {
        expandAll();
        followCurrentRow();
        m_footer->update();
    });
    // A reset makes the header set up its sections anew, so the hidden state is applied again from
    // the columns.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] { applyColumnVisibility(); });
    connect(m_model, &GridModel::summariesChanged, m_footer, qOverload<>(&QWidget::update));
    connect(m_model, &GridModel::filterChanged, this, [this] {
        updateFilterPanel();
        m_header->viewport()->update();
        emit filterChanged();
    });
    connect(m_model, &GridModel::sortChanged, this, [this] {
        // The indicator follows the model, so sorting from code shows up in the header too.
        const int column = m_model->columnOf(m_model->sortField());
        m_header->setSortIndicator(column, m_model->sortOrder());
    });
    connect(m_model, &GridModel::groupingChanged, this, [this] { updateGroupBox(); });
    // The footer draws its texts by the header's geometry, so resizing, moving and scrolling
    // columns must each repaint it.
    for (auto signal : {&QHeaderView::sectionResized, &QHeaderView::sectionMoved})
        connect(m_header, signal, m_footer, qOverload<>(&QWidget::update));
    connect(m_view->horizontalScrollBar(), &QScrollBar::valueChanged, m_footer,
            qOverload<>(&QWidget::update));

    // The dataset's current row and the focused row go together.
    connect(m_view->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex &current) {
                if (m_syncing || m_updateLock > 0)
                    return;
                // A negative row means the index has no dataset row to move to. The this-> prefix
                // is needed because the constructor's parameter named dataSet hides the member
                // function.
                const int row = m_model->dataSetRow(current);
                if (row < 0 || !this->dataSet() || row == this->dataSet()->currentRow())
                    return;
                // setCurrentRow can emit currentRowChanged, and the flag keeps that handler from
                // setting the view's index back in turn.
                m_syncing = true;
                this->dataSet()->setCurrentRow(row);
                m_syncing = false;
            });
    connect(dataSet, &tradingservice::ClientDataSet::currentRowChanged, this, [this] {
        if (!m_syncing && m_updateLock == 0)
            followCurrentRow();
    });
}

BidGrid::~BidGrid() = default;

QTreeView *BidGrid::view() const
{
    return m_view;
}

void BidGrid::setColumns(const QList<GridColumn> &columns)
{
    // The model takes the columns first, since the visibility and width steps below read them
    // through the model and the header.
    m_model->setColumns(columns);
    bool summaries = false;
    for (const GridColumn &c : columns)
        summaries = summaries || c.summary != SummaryKind::None;
    m_footer->setVisible(summaries);
    applyColumnVisibility();
    m_view->header()->resizeSections(QHeaderView::ResizeToContents);
    // Adds 16 pixels to the content width and keeps the result within 28 to 260. A measured 100
    // becomes 116, 5 becomes 28 and 300 becomes 260. The user can still resize beyond that.
    for (int c = 0; c < m_view->header()->count(); ++c)
        m_view->header()->resizeSection(c, std::clamp(m_view->header()->sectionSize(c) + 16, 28, 260));
    m_chooser = nullptr;
}

void BidGrid::applyColumnVisibility()
{
    const auto &columns = m_model->columns();
    for (int c = 0; c < columns.size(); ++c) {
        // Both Hidden and Unavailable columns are hidden; the difference between them matters only
        // for the chooser and setColumnVisible.
        const bool hidden = columns.at(c).visibility != ColumnVisibility::Shown;
        if (m_view->isColumnHidden(c) != hidden)
            m_view->setColumnHidden(c, hidden);
    }
}

void BidGrid::setNoDataText(const QString &text)
{
    m_noDataText = text;
    m_view->noDataText = text;
    m_view->viewport()->update();
}

void BidGrid::setGroupByBoxVisible(bool visible)
{
    m_groupBox->setVisible(visible);
    m_chooserButton->setVisible(visible);
}

bool BidGrid::groupByBoxVisible() const
{
    // isHidden reports only an explicit hide, so the answer is also right while the window itself
    // is not yet shown.
    return !m_groupBox->isHidden();
}

void BidGrid::setColumnVisible(const QString &field, bool visible)
{
    // Unknown fields and columns marked Unavailable are ignored, so no caller can bring the latter
    // into view this way.
    const int c = m_model->columnOf(field);
    if (c < 0 || m_model->columns().at(c).visibility == ColumnVisibility::Unavailable)
        return;
    // The choice is kept in the columns so that it outlives reloads.
    m_model->setColumnVisibility(c, visible ? ColumnVisibility::Shown : ColumnVisibility::Hidden);
    m_view->setColumnHidden(c, !visible);
    m_footer->update();
}

bool BidGrid::isColumnVisible(const QString &field) const
{
    const int c = m_model->columnOf(field);
    return c >= 0 && !m_view->isColumnHidden(c);
}

// Columns without a caption are left out, as their menu entry would be blank.
QStringList BidGrid::chooserFields() const
{
    QStringList fields;
    for (const GridColumn &c : m_model->columns())
        if (c.visibility != ColumnVisibility::Unavailable && !c.caption.isEmpty())
            fields << c.field;
    return fields;
}

// The menu is created on first use and refilled each time it is about to show, so its entries and
// ticks match the current columns.
QMenu *BidGrid::columnChooserMenu()
{
    if (!m_chooser) {
        m_chooser = new QMenu(this);
        m_chooser->setObjectName(QStringLiteral("ColumnChooser"));
        connect(m_chooser, &QMenu::aboutToShow, this, [this] {
            m_chooser->clear();
            for (const QString &field : chooserFields()) {
                QAction *a = m_chooser->addAction(m_model->captionOf(field));
                a->setObjectName(field);
                a->setCheckable(true);
                // The tick is set before toggled is connected, so filling the menu does not call
                // setColumnVisible.
                a->setChecked(isColumnVisible(field));
                connect(a, &QAction::toggled, this, [this, field](bool on) { setColumnVisible(field, on); });
            }
        });
    }
    return m_chooser;
}

void BidGrid::groupBy(const QString &field)
{
    // The field may be a column or merely a dataset field without one; anything unknown to both is
    // ignored.
    if (m_model->columnOf(field) < 0 && (!dataSet() || dataSet()->fieldIndex(field) < 0))
        return;
    QStringList fields = m_model->groupFields();
    if (fields.contains(field, Qt::CaseInsensitive))
        return;
    fields << field;
    m_model->setGroupFields(fields);
}

void BidGrid::ungroup(const QString &field)
{
    QStringList fields = m_model->groupFields();
    // Matches without regard to case. A field that is not grouped leaves the list as it was, so a
    // repeated call, as after dropping a group button on the header, removes nothing more.
    fields.removeIf([&](const QString &f) { return f.compare(field, Qt::CaseInsensitive) == 0; });
    m_model->setGroupFields(fields);
}

void BidGrid::setRowHeight(int height)
{
    m_view->setRowHeight(height);
}

int BidGrid::rowHeight() const
{
    return m_view->rowHeight();
}

void BidGrid::updateGroupBox()
{
    m_groupBox->refresh();
    m_view->setRootIsDecorated(false);
}

void BidGrid::updateFilterPanel()
{
    const QString text = m_model->filterText();
    m_filterText->setText(text);
    m_filterPanel->setVisible(!text.isEmpty());
}

void BidGrid::expandAll()
{
    if (!m_model->groupFields().isEmpty())
        m_view->expandAll();
}

// Moves the view to the dataset's current row. If that row has no valid index, the view keeps its
// current one. m_syncing stops currentChanged from writing the row back to the dataset.
void BidGrid::followCurrentRow()
{
    if (!dataSet())
        return;
    const QModelIndex index = m_model->indexOfRow(dataSet()->currentRow(), 0);
    if (!index.isValid() || m_view->currentIndex() == index)
        return;
    m_syncing = true;
    m_view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
    m_syncing = false;
}

void BidGrid::beginUpdate()
{
    // Only the outermost call freezes painting, while the model is told about each level so that
    // its own count stays paired.
    if (m_updateLock++ == 0) {
        m_view->setUpdatesEnabled(false);
        m_footer->setUpdatesEnabled(false);
    }
    m_model->beginUpdate();
}

void BidGrid::endUpdate()
{
    // A surplus call is ignored, which keeps the counter from going below zero.
    if (m_updateLock == 0)
        return;
    // The model finishes while the lock still counts, so index changes caused by its rebuild are
    // not written to the dataset.
    m_model->endUpdate();
    // Row changes in the dataset were skipped during the lock, so the view catches up once here
    // before painting resumes. With two nested levels, the first endUpdate leaves the lock at 1
    // and only the second gets here.
    if (--m_updateLock == 0) {
        followCurrentRow();
        m_view->setUpdatesEnabled(true);
        m_footer->setUpdatesEnabled(true);
        m_view->viewport()->update();
        m_footer->update();
    }
}

// Returns the count reported by the model. If the model or the eligible callback throws, the
// update is still closed before the exception goes on; otherwise the grid would stay frozen.
int BidGrid::setTicks(bool ticked, const std::function<bool(int)> &eligible)
{
    beginUpdate();
    int count = 0;
    try {
        count = m_model->setTicks(ticked, eligible);
    } catch (...) {
        endUpdate();
        throw;
    }
    endUpdate();
    return count;
}

// --- filters ---------------------------------------------------------------------------------

void BidGrid::openValueFilter(const QString &field)
{
    const int column = m_model->columnOf(field);
    if (column < 0)
        return;
    auto *popup = new QFrame(this, Qt::Popup);
    popup->setObjectName(QStringLiteral("ValueFilterPopup"));
    // The popup deletes itself once closed, whether by a choice or by a click outside it.
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setFrameShape(QFrame::StyledPanel);
    auto *layout = new QVBoxLayout(popup);
    layout->setContentsMargins(1, 1, 1, 1);
    auto *list = new QListWidget(popup);
    list->setObjectName(QStringLiteral("ValueFilterList"));
    list->setUniformItemSizes(true);
    layout->addWidget(list);
    // Tells the four fixed entries from real values, so a data value whose text reads like one of
    // them is not mistaken for it.
    enum Kind { All = 1, Custom, Blanks, NonBlanks, Value };
    const auto add = [list](const QString &text, int kind, const QVariant &value = {}) {
        auto *item = new QListWidgetItem(text, list);
        item->setData(Qt::UserRole, kind);
        item->setData(Qt::UserRole + 1, value);
        return item;
    };
    add(gridText(u"(All)"), All);
    add(gridText(u"(Custom...)"), Custom);
    add(gridText(u"(Blanks)"), Blanks);
    add(gridText(u"(NonBlanks)"), NonBlanks);
    const auto current = m_model->columnFilter(field);
    for (const auto &v : m_model->distinctValues(field)) {
        QListWidgetItem *item = add(v.text, Value, v.value);
        // Preselects the value only when the column's filter is a single equality. Groups and
        // other conditions have no matching entry.
        if (current && !current->isGroup && current->op == FilterOp::Equal &&
            current->operands.value(0) == v.value)
            list->setCurrentItem(item);
    }
    connect(list, &QListWidget::itemClicked, this, [this, popup, field](QListWidgetItem *item) {
        // Kind and value are copied out first, since closing the popup leads to the deletion of
        // the list and its items.
        const int kind = item->data(Qt::UserRole).toInt();
        const QVariant value = item->data(Qt::UserRole + 1);
        popup->close();
        switch (kind) {
        case All:
            m_model->setColumnFilter(field, std::nullopt);
            break;
        case Custom:
            // Queued so that the click handler returns and the popup can go away before the modal
            // dialog starts its own event loop.
            QMetaObject::invokeMethod(
                this, [this, field] { openCustomFilter(field); }, Qt::QueuedConnection);
            break;
        case Blanks:
            m_model->setColumnFilter(field, FilterNode::condition(field, FilterOp::Blank));
            break;
        case NonBlanks:
            m_model->setColumnFilter(field, FilterNode::condition(field, FilterOp::NotBlank));
            break;
        default:
            m_model->setColumnFilter(field, FilterNode::condition(field, FilterOp::Equal, {value}));
        }
    });
    // For a column partly scrolled off to the left the position is negative, so it is held at 0
    // and the popup opens within the header.
    const QRect section(std::max(0, m_header->sectionViewportPosition(column)), 0,
                        m_header->sectionSize(column), m_header->height());
    const QPoint at = m_header->viewport()->mapToGlobal(QPoint(section.left(), section.bottom() + 1));
    popup->resize(std::max(section.width(), 220), 300);
    popup->move(at);
    popup->show();
    list->setFocus();
}

void BidGrid::openCustomFilter(const QString &field)
{
    CustomFilterDialog dialog(field, m_model->captionOf(field), m_model->distinctValues(field),
                              m_model->columnFilter(field), this);
    // If the model rejects the condition with a FilterError, the message is shown and the same
    // dialog opens again with the user's input intact. Cancelling leaves the loop with the filter
    // unchanged.
    while (dialog.exec() == QDialog::Accepted) {
        try {
            m_model->setColumnFilter(field, dialog.result());
            return;
        } catch (const FilterError &e) {
            QMessageBox::warning(this, gridText(u"Custom Filter"), e.message());
        }
    }
}

void BidGrid::openFilterBuilder()
{
    // The dialog works with the model directly, so its exit code is not needed here.
    FilterBuilderDialog dialog(m_model, this);
    dialog.exec();
}

} // namespace grid
