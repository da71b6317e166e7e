#include "ui/chat/chatvirtualcolumn.h"

#include "ui/theme/qvmotion.h"

#include <QApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>

namespace {

// Rows this far outside the visible part are made too, so that scrolling
// a little never shows an empty gap.
constexpr int overscan = 600;

// The next widget after `widget` in the focus chain that Tab stops at.
QWidget* nextTabStop(QWidget* widget)
{
    QWidget* next = widget->nextInFocusChain();
    while (next != widget && !(next->focusPolicy() & Qt::TabFocus))
        next = next->nextInFocusChain();
    return next;
}

} // namespace

ChatVirtualColumn::ChatVirtualColumn(const Geometry& geometry, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_geometry(geometry)
    , m_canvas(new QWidget(viewport()))
    , m_scrollAnimation(new QVariantAnimation(this))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    m_canvas->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { verticalScrollBar()->setValue(value.toInt()); });
    connect(m_scrollAnimation, &QVariantAnimation::finished, this, [this] {
        // Content may have grown while the animation ran.
        if (m_stickToBottom)
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    });
}

void ChatVirtualColumn::rowMade(size_t, QWidget*) { }

bool ChatVirtualColumn::keepsRow(size_t) const { return false; }

bool ChatVirtualColumn::rowIsGrowing(size_t) const { return false; }

int ChatVirtualColumn::columnWidth() const
{
    return std::max(120, std::min(m_geometry.maximumWidth, viewport()->width() - 2 * m_geometry.horizontalPadding));
}

int ChatVirtualColumn::columnX() const
{
    return m_geometry.centred ? std::max(0, (viewport()->width() - columnWidth()) / 2) : m_geometry.horizontalPadding;
}

int ChatVirtualColumn::estimateTextHeight(QStringView text, int columnWidth)
{
    const qreal charsPerLine = std::max<qreal>(20, columnWidth / 7.0);
    qsizetype lines = 0;
    qsizetype run = 0;
    for (const QChar c : text) {
        if (c == QLatin1Char('\n')) {
            lines += 1 + qsizetype(run / charsPerLine);
            run = 0;
        } else {
            ++run;
        }
    }
    lines += 1 + qsizetype(run / charsPerLine);
    return int(std::min<qsizetype>(lines, 4000) * 19);
}

int ChatVirtualColumn::measure(size_t index) const
{
    const Slot& slot = slotAt(index);
    return slot.row ? std::max(1, slot.row->heightForWidth(columnWidth())) : estimateHeight(index);
}

void ChatVirtualColumn::build(size_t index)
{
    QWidget* row = makeRow(index, m_canvas);
    row->installEventFilter(this);
    Slot& slot = slotAt(index);
    slot.row = row;
    slot.height = measure(index);
    // Placed now: when the estimate was right, nothing below moves and the
    // row would not be placed otherwise.
    row->setGeometry(columnX(), slot.y, columnWidth(), slot.height);
    keepScreenOrder(index, row);
    row->show();
    rowMade(index, row);
}

// Rows are made in any order (from the bottom up, after a jump): each new one
// takes its place among the made rows in the canvas's children, the order a
// screen reader reads them in.
void ChatVirtualColumn::keepScreenOrder(size_t index, QWidget* row)
{
    QWidget* next = nullptr;
    for (size_t i = index + 1; i < slotCount() && !next; ++i)
        next = slotAt(i).row;
    if (next)
        row->stackUnder(next);
    else
        row->raise();
}

// Tab follows the column as well: the focus stops of the made rows, in screen
// order, right after the canvas. Rows and their parts are made at any time,
// and a new widget joins the focus chain at its end.
void ChatVirtualColumn::keepTabOrder()
{
    QList<QWidget*> stops;
    for (size_t i = 0; i < slotCount(); ++i) {
        QWidget* row = slotAt(i).row;
        if (!row)
            continue;
        if (row->focusPolicy() & Qt::TabFocus)
            stops.append(row);
        if (rowIsGrowing(i))
            continue;
        const QList<QWidget*> parts = row->findChildren<QWidget*>();
        for (QWidget* part : parts) {
            if (part->focusPolicy() & Qt::TabFocus)
                stops.append(part);
        }
    }
    if (stops.isEmpty())
        return;
    // setTabOrder() leaves a widget that takes no focus alone, as the canvas is.
    const Qt::FocusPolicy canvasPolicy = m_canvas->focusPolicy();
    m_canvas->setFocusPolicy(Qt::TabFocus);
    // Mostly in place already; setTabOrder() walks every part of both to learn that.
    QWidget* previous = m_canvas;
    qsizetype first = 0;
    for (; first < stops.size() && nextTabStop(previous) == stops.at(first); ++first)
        previous = stops.at(first);
    // The rest go in right after the last one in place, the last of them
    // first. New parts join the chain at its end, and setTabOrder() walks back
    // from a stop over the parts that take no focus: in order, each new stop
    // would walk back over every part the stops before it left behind there.
    for (qsizetype i = stops.size() - 1; i >= first; --i)
        QWidget::setTabOrder(previous, stops.at(i));
    m_canvas->setFocusPolicy(canvasPolicy);
}

// Recomputes the positions from `first` on and moves the rows there.
void ChatVirtualColumn::placeFrom(size_t first)
{
    const size_t count = slotCount();
    const int oldScroll = verticalScrollBar()->value();
    // Keep what the user looks at in place when rows above it change.
    size_t anchor = count;
    int anchorOffset = 0;
    if (!m_stickToBottom) {
        for (size_t i = 0; i < count; ++i) {
            const Slot& slot = slotAt(i);
            if (slot.y + slot.height > oldScroll) {
                anchor = i;
                anchorOffset = oldScroll - slot.y;
                break;
            }
        }
    }
    if (first > count)
        first = count;
    int y = first == 0 ? m_geometry.topPadding : slotAt(first - 1).y + slotAt(first - 1).height + m_geometry.spacing;
    const int x = columnX();
    const int width = columnWidth();
    for (size_t i = first; i < count; ++i) {
        Slot& slot = slotAt(i);
        slot.y = y;
        if (slot.row)
            slot.row->setGeometry(x, y, width, slot.height);
        y += slot.height + m_geometry.spacing;
    }
    m_contentHeight = count == 0 ? m_geometry.topPadding + m_geometry.bottomPadding
                                 : slotAt(count - 1).y + slotAt(count - 1).height + m_geometry.bottomPadding + 1;
    updateScrollRange();
    if (m_stickToBottom) {
        if (m_scrollAnimation->state() != QAbstractAnimation::Running)
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        else
            m_scrollAnimation->setEndValue(verticalScrollBar()->maximum());
    } else if (anchor < count) {
        verticalScrollBar()->setValue(slotAt(anchor).y + anchorOffset);
    }
    positionCanvas();
}

void ChatVirtualColumn::updateScrollRange()
{
    const int maximum = std::max(0, m_contentHeight - viewport()->height());
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, maximum);
}

void ChatVirtualColumn::positionCanvas()
{
    m_canvas->setGeometry(0, -verticalScrollBar()->value(), viewport()->width(), std::max(m_contentHeight, 1));
}

// Makes the rows near the visible part, then settles their real heights.
void ChatVirtualColumn::materialize() { materialize(m_nearRowsLater ? 0 : -1); }

// `nearRows`: how many rows outside the visible part to make now, -1 all;
// the others are made on the next turns.
void ChatVirtualColumn::materialize(int nearRows)
{
    if (m_inLayout)
        return;
    m_inLayout = true;
    const size_t count = slotCount();
    bool nearRowsLeft = false;
    // Rows made one after another below their estimates move the rows under them.
    const int passes = nearRows >= 0 ? 64 : 8;
    for (int pass = 0; pass < passes; ++pass) {
        const int seenTop = verticalScrollBar()->value();
        const int seenBottom = seenTop + viewport()->height();
        const int top = seenTop - overscan;
        const int bottom = seenBottom + overscan;
        size_t firstChanged = count;
        for (size_t i = 0; i < count; ++i) {
            const Slot& slot = slotAt(i);
            if (slot.y + slot.height < top || slot.row)
                continue;
            if (slot.y > bottom)
                break;
            if (nearRows >= 0 && (slot.y + slot.height < seenTop || slot.y > seenBottom)) {
                if (nearRows == 0) {
                    nearRowsLeft = true;
                    continue;
                }
                --nearRows;
            }
            const int before = slot.height;
            build(i);
            if (slotAt(i).height != before) {
                firstChanged = std::min(firstChanged, i);
                // Whether the next rows are in view depends on where this one ends.
                if (nearRows >= 0)
                    break;
            }
        }
        // Rows made at the bottom of a pinned list are laid out from the end
        // upwards, so keep going until the visible part is filled.
        if (firstChanged == count) {
            placeFrom(count);
            break;
        }
        placeFrom(firstChanged);
    }
    releaseFarRows(std::max(viewport()->height(), overscan) * 3);
    keepTabOrder();
    m_inLayout = false;
    if (nearRowsLeft && !std::exchange(m_nearRowsPending, true)) {
        QTimer::singleShot(0, this, [this] {
            m_nearRowsPending = false;
            materialize(1);
        });
    }
}

void ChatVirtualColumn::releaseRow(size_t index)
{
    QWidget* row = std::exchange(slotAt(index).row, nullptr);
    if (!row)
        return;
    row->removeEventFilter(this);
    row->hide();
    // Possibly inside one of its own events.
    row->deleteLater();
}

QWidget* ChatVirtualColumn::makeRowNow(size_t index)
{
    if (QWidget* row = slotAt(index).row)
        return row;
    // Far from the visible part: not let go again as the rows below move.
    const bool inLayout = std::exchange(m_inLayout, true);
    const int before = slotAt(index).height;
    build(index);
    if (slotAt(index).height != before)
        placeFrom(index);
    m_inLayout = inLayout;
    keepTabOrder();
    return slotAt(index).row;
}

// Rows further than `reach` from the visible part give up their widgets and
// are made again when they come back; their measured height stays. A row the
// user is in (focus) and one the subclass keeps stay.
void ChatVirtualColumn::releaseFarRows(int reach)
{
    const int top = verticalScrollBar()->value() - reach;
    const int bottom = verticalScrollBar()->value() + viewport()->height() + reach;
    QWidget* focus = QApplication::focusWidget();
    for (size_t i = 0; i < slotCount(); ++i) {
        const Slot& slot = slotAt(i);
        if (!slot.row || (slot.y + slot.height >= top && slot.y <= bottom))
            continue;
        if ((focus && slot.row->isAncestorOf(focus)) || keepsRow(i))
            continue;
        releaseRow(i);
    }
}

void ChatVirtualColumn::relayoutAll()
{
    m_relayoutPending = false;
    const size_t count = slotCount();
    size_t first = count;
    const bool widthChanged = m_laidOutWidth != columnWidth();
    // A column at its widest keeps its width while the viewport narrows (the
    // workspace opens), but it moves: every row is placed again.
    const bool moved = m_laidOutX != columnX();
    m_laidOutWidth = columnWidth();
    m_laidOutX = columnX();
    // A new width lays out only the rows near the visible part: the others
    // are let go and take an estimate until they are made again.
    if (widthChanged)
        releaseFarRows(overscan);
    for (size_t i = 0; i < count; ++i) {
        Slot& slot = slotAt(i);
        if (!slot.row && !widthChanged)
            continue;
        const int height = measure(i);
        if (height != slot.height || widthChanged) {
            slot.height = height;
            first = std::min(first, i);
        }
    }
    placeFrom(widthChanged || moved ? 0 : first);
    materialize();
}

void ChatVirtualColumn::scheduleRelayout()
{
    if (m_relayoutPending || m_inLayout)
        return;
    m_relayoutPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_relayoutPending)
            relayoutAll();
    });
}

bool ChatVirtualColumn::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest && watched->parent() == m_canvas)
        scheduleRelayout();
    return QAbstractScrollArea::eventFilter(watched, event);
}

void ChatVirtualColumn::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayoutAll();
}

void ChatVirtualColumn::scrollContentsBy(int, int)
{
    positionCanvas();
    if (m_inLayout)
        return;
    if (m_scrollAnimation->state() != QAbstractAnimation::Running)
        m_stickToBottom = isAtBottom();
    materialize();
}

bool ChatVirtualColumn::isAtBottom() const
{
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum() - 2;
}

void ChatVirtualColumn::scrollToBottom(bool animated)
{
    m_stickToBottom = true;
    const int target = verticalScrollBar()->maximum();
    if (!animated || QVMotion::reduceMotion() || !isVisible()) {
        m_scrollAnimation->stop();
        verticalScrollBar()->setValue(target);
        return;
    }
    const QVAnimationSpec spec = QVMotion::state();
    m_scrollAnimation->stop();
    m_scrollAnimation->setDuration(spec.durationMs);
    m_scrollAnimation->setEasingCurve(spec.easing);
    m_scrollAnimation->setStartValue(verticalScrollBar()->value());
    m_scrollAnimation->setEndValue(target);
    m_scrollAnimation->start();
}

void ChatVirtualColumn::scrollToShow(const QWidget* widget)
{
    if (!widget || !m_canvas->isAncestorOf(widget))
        return;
    m_scrollAnimation->stop();
    m_stickToBottom = false;
    verticalScrollBar()->setValue(widget->mapTo(m_canvas, QPoint(0, 0)).y() - m_geometry.topPadding);
}

int ChatVirtualColumn::builtRowCount() const
{
    int built = 0;
    for (size_t i = 0; i < slotCount(); ++i)
        built += slotAt(i).row ? 1 : 0;
    return built;
}
