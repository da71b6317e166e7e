/*
 * Paints a read-only diff in a scroll area and lets it be selected and copied. setDiff records
 * where each line starts and estimates the widest line; painting, hit testing and selection then
 * work with character offsets into that one string. Text layouts are made on demand, mostly for
 * the rows in view, and cached by line and piece, so a change of text, font or colours has to
 * empty the cache. Mouse, keyboard and the screen reader adapter all change the selection through
 * setSelection.
 */
#include "ui/chat/git/gitunifieddiffview.h"

#include "ui/chat/git/gitpanepresentation.h"
#include "ui/components/qvtextcopying.h"
#include "ui/theme/qvpalette.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

constexpr int topPadding = 6;
constexpr int sidePadding = 9;
constexpr int minimumRowHeight = 17;
constexpr int tabColumns = 8;
// A line up to this long is laid out whole; a longer one in pieces of
// `pieceLength` characters, each placed at its column.
constexpr qsizetype wholeLineLimit = 2048;
constexpr qsizetype pieceLength = 512;
// Layouts kept between paints: several screens' worth.
constexpr size_t keptLayouts = 1000;

bool isWordCharacter(QChar c) { return c.isLetterOrNumber() || c == u'_'; }

// Lets screen readers read the diff, which its view paints itself: the whole
// text and its selection through the text interface, read-only.
class DiffAccessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit DiffAccessible(GitUnifiedDiffView* view)
        : QAccessibleWidget(view, QAccessible::EditableText)
    {
    }

    static QAccessibleInterface* create(const QString&, QObject* object)
    {
        // Qt offers the factory objects of other classes too; null leaves those to other
        // factories.
        if (auto* view = qobject_cast<GitUnifiedDiffView*>(object))
            return new DiffAccessible(view);
        return nullptr;
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        // The text interface is a second base class, so the pointer must be converted to it before
        // it goes out as void*.
        if (type == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        state.readOnly = true;
        state.multiLine = true;
        state.selectableText = true;
        return state;
    }

    QString text(int startOffset, int endOffset) const override
    {
        const QString& all = view()->diff();
        const qsizetype start = std::clamp<qsizetype>(startOffset, 0, all.size());
        // A negative end means the end of the text. Clamping the end to the start avoids a
        // negative length: in 10 characters, 8 to 3 becomes 8 to 8, an empty string.
        const qsizetype end = endOffset < 0 ? all.size() : std::clamp<qsizetype>(endOffset, start, all.size());
        return all.sliced(start, end - start);
    }
    int characterCount() const override { return int(view()->diff().size()); }
    int cursorPosition() const override { return int(std::max<qsizetype>(0, view()->selectionEnd())); }
    void setCursorPosition(int position) override { view()->setSelection(position, position); }
    void selection(int selectionIndex, int* startOffset, int* endOffset) const override
    {
        const bool any = selectionIndex == 0 && view()->selectionStart() < view()->selectionEnd();
        *startOffset = any ? int(view()->selectionStart()) : 0;
        *endOffset = any ? int(view()->selectionEnd()) : 0;
    }
    int selectionCount() const override { return view()->selectionStart() < view()->selectionEnd() ? 1 : 0; }
    void addSelection(int startOffset, int endOffset) override { view()->setSelection(startOffset, endOffset); }
    void removeSelection(int) override { view()->setSelection(-1, -1); }
    void setSelection(int, int startOffset, int endOffset) override { view()->setSelection(startOffset, endOffset); }
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint& point) const override
    {
        // The point comes in screen coordinates, while offsetAt expects the viewport's.
        return int(view()->offsetAt(view()->viewport()->mapFromGlobal(point)));
    }
    void scrollToSubstring(int startIndex, int) override { view()->scrollToOffset(startIndex); }
    QString attributes(int offset, int* startOffset, int* endOffset) const override
    {
        *startOffset = offset;
        *endOffset = offset;
        return {};
    }

private:
    GitUnifiedDiffView* view() const { return static_cast<GitUnifiedDiffView*>(widget()); }
};

} // namespace

GitUnifiedDiffView::GitUnifiedDiffView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    // A local static is initialized once per process, so further views do not install the factory
    // again.
    static const bool accessible = [] {
        QAccessible::installFactory(&DiffAccessible::create);
        return true;
    }();
    Q_UNUSED(accessible)
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setAccessibleName(QStringLiteral("Diff"));
    viewport()->setCursor(Qt::IBeamCursor);
    setFont(GitPanePresentation::monospace(11));
    QPalette colours = palette();
    colours.setColor(QPalette::Base, QColor(0, 0, 0, 26));
    colours.setColor(QPalette::Text, QVPalette::withOpacity(QVPalette::primary(), 0.88));
    setPalette(colours);
    updateMetrics();
}

GitUnifiedDiffView::~GitUnifiedDiffView() = default;

void GitUnifiedDiffView::setDiff(const QString& diff)
{
    // Setting the same text again keeps the selection, scroll position and layouts.
    if (diff == m_diff)
        return;
    const QString previous = std::exchange(m_diff, diff);
    m_lineStarts = { 0 };
    m_widestColumns = 0;
    m_widestMeasured = 0;
    // Layouts are keyed by line and piece number, not by content, so old ones would appear under
    // the new text. Old selection offsets could lie past its end.
    m_layouts.clear();
    m_anchor = m_cursor = -1;
    // Where each line starts, and the widest line in columns: a tab takes
    // at most `tabColumns`; a line too short to be the widest is not looked into.
    m_lineStarts.reserve(m_diff.count(u'\n') + 1);
    qsizetype lineBegin = 0;
    // Runs at each line feed and once more for the last line. A line of 3 characters with one tab
    // comes to at most 3 * 8 = 24 columns, so it is skipped if 24 are already recorded; otherwise
    // it counts as 3 + 7 = 10. A line over wholeLineLimit counts its characters alone, because its
    // tabs are drawn one column wide.
    const auto endLine = [&](qsizetype end) {
        const qsizetype length = end - lineBegin;
        if (length > wholeLineLimit || length * tabColumns <= m_widestColumns)
            m_widestColumns = std::max(m_widestColumns, length);
        else
            m_widestColumns = std::max(m_widestColumns,
                length + (tabColumns - 1) * QStringView(m_diff).sliced(lineBegin, length).count(u'\t'));
    };
    const auto* text = reinterpret_cast<const char16_t*>(m_diff.constData());
    for (qsizetype at = 0, size = m_diff.size(); at < size; ++at) {
        if (text[at] != u'\n')
            continue;
        endLine(at);
        m_lineStarts.append(at + 1);
        lineBegin = at + 1;
    }
    // No line feed ends the last line. A text ending in one gets an empty last line: two lines of
    // one character, each with its line feed, give starts 0, 2 and 4.
    endLine(m_diff.size());
    updateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, 0, previous, m_diff);
        QAccessible::updateAccessibility(&event);
    }
}

void GitUnifiedDiffView::setColoursLines(bool colours)
{
    if (colours == m_coloursLines)
        return;
    m_coloursLines = colours;
    // Each layout stores its text colour, so a repaint alone would show the old one.
    m_layouts.clear();
    viewport()->update();
}

GitPanePresentation::DiffLineClass GitUnifiedDiffView::lineClass(qsizetype line) const
{
    if (!m_coloursLines)
        return GitPanePresentation::DiffLineClass::Context;
    const qsizetype start = lineStart(line);
    return GitPanePresentation::diffLineClass(
        QStringView(m_diff).sliced(start, std::min<qsizetype>(lineEnd(line) - start, 8)));
}

// Leaves out the line feed and a carriage return before it: if "ab" is followed by both, the next
// line starts at 4 and this one ends at 2.
qsizetype GitUnifiedDiffView::lineEnd(qsizetype line) const
{
    if (line + 1 >= m_lineStarts.size())
        return m_diff.size();
    const qsizetype end = m_lineStarts.at(line + 1) - 1;
    // The first test keeps an empty first line from reading index -1.
    return end > lineStart(line) && m_diff.at(end - 1) == u'\r' ? end - 1 : end;
}

qsizetype GitUnifiedDiffView::lineOfOffset(qsizetype offset) const
{
    return std::upper_bound(m_lineStarts.cbegin(), m_lineStarts.cend(), offset) - m_lineStarts.cbegin() - 1;
}

qsizetype GitUnifiedDiffView::pieceCount(qsizetype line) const
{
    const qsizetype length = lineEnd(line) - lineStart(line);
    // An empty line still has one piece. 2048 characters make one piece, 2049 make (2049 + 511) /
    // 512 = 5.
    return length <= wholeLineLimit ? 1 : (length + pieceLength - 1) / pieceLength;
}

qsizetype GitUnifiedDiffView::pieceStart(qsizetype line, qsizetype piece) const
{
    const qsizetype start = lineStart(line);
    const qsizetype end = lineEnd(line);
    qsizetype at = std::min(start + piece * pieceLength, end);
    // A character outside the basic plane stays whole, in the piece where it begins.
    if (at > start && at < end && m_diff.at(at).isLowSurrogate() && m_diff.at(at - 1).isHighSurrogate())
        ++at;
    return at;
}

qsizetype GitUnifiedDiffView::pieceEnd(qsizetype line, qsizetype piece) const
{
    // Ending where the next piece starts leaves no gap or overlap, even where a surrogate pair
    // moved that start by one.
    return piece + 1 < pieceCount(line) ? pieceStart(line, piece + 1) : lineEnd(line);
}

qreal GitUnifiedDiffView::pieceX(qsizetype line, qsizetype piece) const
{
    // In content coordinates, before horizontal scrolling is subtracted. A piece starting at
    // column 1024 sits at 9 + 1024 * m_charWidth, whatever the pieces before it really measure.
    return sidePadding + (pieceStart(line, piece) - lineStart(line)) * m_charWidth;
}

// Returns the cached layout or builds it. The reference lasts until m_layouts is cleared, so
// callers must not keep it across a change of text, font or colours, or from one paint to the
// next.
QTextLayout& GitUnifiedDiffView::layoutOf(qsizetype line, qsizetype piece) const
{
    // The piece number takes the low 24 bits, enough for a line of 2^33 characters. laidOut must
    // build the same key.
    std::unique_ptr<QTextLayout>& slot = m_layouts[(quint64(line) << 24) | quint64(piece)];
    if (slot)
        return *slot;
    const qsizetype start = pieceStart(line, piece);
    QString text = m_diff.sliced(start, pieceEnd(line, piece) - start);
    const bool whole = pieceCount(line) == 1;
    // Pieces sit at fixed columns, so a tab in one takes one column.
    if (!whole)
        text.replace(u'\t', u' ');
    // Replacing a tab with a space keeps the length, so positions in the layout still match
    // offsets in m_diff.
    slot = std::make_unique<QTextLayout>(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    option.setTabStopDistance(m_charWidth * tabColumns);
    slot->setTextOption(option);
    QTextCharFormat format;
    format.setForeground(GitPanePresentation::diffForeground(lineClass(line)));
    slot->setFormats({ QTextLayout::FormatRange { 0, int(text.size()), format } });
    slot->beginLayout();
    slot->createLine();
    slot->endLayout();
    // Wide characters can make a line wider than its column count suggests. Pieces are left out,
    // as each holds just part of a line.
    if (whole && slot->lineCount() > 0)
        m_widestMeasured = std::max(m_widestMeasured, slot->lineAt(0).naturalTextWidth());
    return *slot;
}

qreal GitUnifiedDiffView::lineWidth(qsizetype line) const
{
    // A long line is measured by columns, which spares laying out all its pieces.
    if (pieceCount(line) > 1)
        return (lineEnd(line) - lineStart(line)) * m_charWidth;
    const QTextLayout& layout = layoutOf(line, 0);
    return layout.lineCount() > 0 ? layout.lineAt(0).naturalTextWidth() : 0;
}

qreal GitUnifiedDiffView::rowTop(qsizetype line) const
{
    // The product is taken in qreal, so a large line number does not overflow int.
    return topPadding + qreal(line) * m_rowHeight - verticalScrollBar()->value();
}

QRect GitUnifiedDiffView::lineRect(qsizetype line) const
{
    return QRect(0, int(rowTop(line)), viewport()->width(), m_rowHeight);
}

const QTextLayout* GitUnifiedDiffView::laidOut(qsizetype line, qsizetype piece) const
{
    // Unlike layoutOf, this creates nothing and gives null for a piece not in the cache.
    const auto found = m_layouts.find((quint64(line) << 24) | quint64(piece));
    return found == m_layouts.end() ? nullptr : found->second.get();
}

qsizetype GitUnifiedDiffView::laidOutCharacters() const
{
    qsizetype total = 0;
    for (const auto& [key, layout] : m_layouts)
        total += layout->text().size();
    return total;
}

void GitUnifiedDiffView::updateMetrics()
{
    const QFontMetricsF metrics(font());
    m_charWidth = std::max<qreal>(1, metrics.horizontalAdvance(u'M'));
    m_rowHeight = std::max(minimumRowHeight, int(std::ceil(metrics.lineSpacing())));
    m_layouts.clear();
    // Widths measured in the old font no longer apply; the floor of 1 on m_charWidth above keeps
    // divisions by it valid.
    m_widestMeasured = 0;
    updateScrollBars();
    viewport()->update();
}

void GitUnifiedDiffView::updateScrollBars()
{
    const qreal height = qreal(m_lineStarts.size()) * m_rowHeight + 2 * topPadding;
    QScrollBar* down = verticalScrollBar();
    // Scroll bars hold int, so a huge height is capped. 100 lines of 17 pixels make 1700 + 12 =
    // 1712, and a viewport 400 high leaves a range of 0 to 1312.
    down->setRange(0, int(std::clamp<qreal>(height - viewport()->height(), 0, INT_MAX)));
    down->setPageStep(viewport()->height());
    down->setSingleStep(m_rowHeight);
    // Neither width is enough alone: the column estimate misses wide characters, the measured one
    // misses lines not laid out yet.
    const qreal width = std::max(m_widestColumns * m_charWidth, m_widestMeasured) + 2 * sidePadding;
    QScrollBar* across = horizontalScrollBar();
    across->setRange(0, int(std::clamp<qreal>(width - viewport()->width(), 0, INT_MAX)));
    across->setPageStep(viewport()->width());
    across->setSingleStep(int(std::ceil(m_charWidth * 4)));
}

void GitUnifiedDiffView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

void GitUnifiedDiffView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateMetrics();
    else if (event->type() == QEvent::PaletteChange)
        m_layouts.clear();
}

void GitUnifiedDiffView::paintEvent(QPaintEvent*)
{
    // Emptied before painting and not during it, because the loop holds references into the cache.
    // One paint may therefore go past keptLayouts.
    if (m_layouts.size() > keptLayouts)
        m_layouts.clear();
    QPainter painter(viewport());
    const int across = horizontalScrollBar()->value();
    const int scrolled = verticalScrollBar()->value();
    const int height = viewport()->height();
    // Visits just the rows in view: scrolled by 100 in a viewport 200 high with 17-pixel rows,
    // first is 94 / 17 = 5 and last 294 / 17 = 17.
    const qsizetype first = std::max<qsizetype>(0, (scrolled - topPadding) / m_rowHeight);
    const qsizetype last = std::min<qsizetype>(m_lineStarts.size() - 1, (scrolled - topPadding + height) / m_rowHeight);
    const qsizetype selectedFrom = selectionStart();
    const qsizetype selectedTo = selectionEnd();
    QTextCharFormat selected;
    selected.setBackground(palette().color(QPalette::Highlight));
    selected.setForeground(palette().color(QPalette::HighlightedText));
    const qreal widestBefore = m_widestMeasured;
    for (qsizetype line = first; line <= last; ++line) {
        const qreal top = rowTop(line);
        const qsizetype end = lineEnd(line);
        const qreal width = lineWidth(line);
        const QColor tint = GitPanePresentation::diffBackground(lineClass(line));
        if (tint.alpha() > 0)
            painter.fillRect(QRectF(-across, top, width + 2 * sidePadding, m_rowHeight), tint);
        const qsizetype pieces = pieceCount(line);
        qsizetype firstPiece = 0;
        qsizetype lastPiece = 0;
        if (pieces > 1) {
            // Turns a content x into a column. With 8-pixel characters, scrolled 9000 across in a
            // viewport 800 wide, the edges fall in columns 1123 and 1223, both in piece 2, so
            // pieces 1 and 2 are drawn.
            const auto column = [&](qreal x) { return qsizetype(std::max<qreal>(0, (x - sidePadding) / m_charWidth)); };
            // One piece more on the left: wide characters there can reach into view.
            firstPiece = std::clamp<qsizetype>(column(across) / pieceLength - 1, 0, pieces - 1);
            lastPiece = std::clamp<qsizetype>(column(across + viewport()->width()) / pieceLength, 0, pieces - 1);
        }
        for (qsizetype piece = firstPiece; piece <= lastPiece; ++piece) {
            const QTextLayout& layout = layoutOf(line, piece);
            if (layout.lineCount() == 0)
                continue;
            QList<QTextLayout::FormatRange> selections;
            const qsizetype from = pieceStart(line, piece);
            const qsizetype to = pieceEnd(line, piece);
            // The selection is clipped to this piece and counted from its start, as the layout
            // expects: for a piece from 512 to 1024 and a selection from 500 to 600, begin is 0
            // and the length 88.
            if (selectedFrom < selectedTo && selectedFrom < to && selectedTo > from) {
                const qsizetype begin = std::max(selectedFrom, from) - from;
                selections.append({ int(begin), int(std::min(selectedTo, to) - from - begin), selected });
            }
            layout.draw(&painter,
                QPointF(pieceX(line, piece) - across, top + (m_rowHeight - layout.lineAt(0).height()) / 2), selections);
        }
        // A selected line feed shows as a little room after the line.
        if (line + 1 < m_lineStarts.size() && selectedFrom < m_lineStarts.at(line + 1) && selectedTo > end)
            painter.fillRect(QRectF(sidePadding + width - across, top, m_charWidth / 2, m_rowHeight),
                palette().color(QPalette::Highlight));
    }
    // Laying out rows may have found a wider line. The range is corrected once, after the loop, as
    // the scroll positions were read before it.
    if (m_widestMeasured > widestBefore)
        updateScrollBars();
}

// A point above the text gives 0 and one below the last row gives the end of the text, so callers
// get a valid offset even while dragging outside the view.
qsizetype GitUnifiedDiffView::offsetAt(const QPoint& point) const
{
    const qreal y = point.y() + verticalScrollBar()->value() - topPadding;
    if (y < 0)
        return 0;
    const qsizetype line = qsizetype(y / m_rowHeight);
    if (line >= m_lineStarts.size())
        return m_diff.size();
    const qreal x = point.x() + horizontalScrollBar()->value();
    const qsizetype pieces = pieceCount(line);
    qsizetype piece = 0;
    // The column arithmetic has to agree with pieceX, which places the pieces when painting.
    if (pieces > 1)
        piece = std::clamp<qsizetype>(
            qsizetype(std::max<qreal>(0, (x - sidePadding) / m_charWidth)) / pieceLength, 0, pieces - 1);
    const QTextLayout& layout = layoutOf(line, piece);
    const qsizetype from = pieceStart(line, piece);
    if (layout.lineCount() == 0)
        return from;
    const qsizetype within = layout.lineAt(0).xToCursor(x - pieceX(line, piece));
    return std::min(from + within, pieceEnd(line, piece));
}

void GitUnifiedDiffView::scrollToOffset(qsizetype offset)
{
    offset = std::clamp<qsizetype>(offset, 0, m_diff.size());
    const qsizetype line = lineOfOffset(offset);
    const int top = int(topPadding + qreal(line) * m_rowHeight);
    QScrollBar* down = verticalScrollBar();
    if (top < down->value() || top + m_rowHeight > down->value() + viewport()->height())
        down->setValue(top - viewport()->height() / 2);
    const int x = int(sidePadding + (offset - lineStart(line)) * m_charWidth);
    QScrollBar* across = horizontalScrollBar();
    if (x < across->value() || x > across->value() + viewport()->width())
        across->setValue(x - viewport()->width() / 2);
}

// The anchor stays where the selection began while the cursor may move before it, so the two are
// put in order here. Both are -1 when there is neither selection nor caret.
qsizetype GitUnifiedDiffView::selectionStart() const { return std::min(m_anchor, m_cursor); }

qsizetype GitUnifiedDiffView::selectionEnd() const { return std::max(m_anchor, m_cursor); }

QString GitUnifiedDiffView::selectedText() const
{
    if (m_anchor < 0 || m_anchor == m_cursor)
        return {};
    return m_diff.sliced(selectionStart(), selectionEnd() - selectionStart());
}

void GitUnifiedDiffView::setSelection(qsizetype start, qsizetype end)
{
    // One negative end clears both, so anchor and cursor are set or unset together. Equal ends
    // make a caret: selectedText is empty, but Shift can extend from it. A start after the end is
    // kept, since the second argument is the end that moves.
    if (start < 0 || end < 0) {
        m_anchor = m_cursor = -1;
    } else {
        m_anchor = std::clamp<qsizetype>(start, 0, m_diff.size());
        m_cursor = std::clamp<qsizetype>(end, 0, m_diff.size());
    }
    viewport()->update();
    if (QAccessible::isActive() && m_anchor >= 0) {
        QAccessibleTextSelectionEvent event(this, int(selectionStart()), int(selectionEnd()));
        event.setCursorPosition(int(m_cursor));
        QAccessible::updateAccessibility(&event);
    }
}

void GitUnifiedDiffView::selectAll() { setSelection(0, m_diff.size()); }

void GitUnifiedDiffView::copy() const { QVTextCopying::copy(selectedText()); }

void GitUnifiedDiffView::keyPressEvent(QKeyEvent* event)
{
    if (QVTextCopying::handleKey(
            event, [this] { copy(); }, [this] { selectAll(); }))
        return;
    if (event->modifiers() & Qt::ShiftModifier) {
        // Without a cursor, the move starts from the first row in view, where extendSelectionTo
        // also puts the anchor.
        const qsizetype from = m_cursor >= 0 ? m_cursor : lineStart(lineOfOffset(offsetAt(QPoint(0, topPadding))));
        const qsizetype line = lineOfOffset(from);
        const qsizetype column = from - lineStart(line);
        const qsizetype pageLines = std::max<qsizetype>(1, viewport()->height() / m_rowHeight);
        const qsizetype lastLine = m_lineStarts.size() - 1;
        switch (event->key()) {
        case Qt::Key_Left:
            // This may ask for -1, and the right arrow for one past the end; extendSelectionTo
            // clamps both.
            return extendSelectionTo(from - 1);
        case Qt::Key_Right:
            return extendSelectionTo(from + 1);
        case Qt::Key_Up:
            return extendSelectionTo(lineAtColumn(line - 1, column));
        case Qt::Key_Down:
            return extendSelectionTo(lineAtColumn(line + 1, column));
        case Qt::Key_PageUp:
            // Clamping the line keeps the column on the first and last lines, whereas the arrow
            // keys run on to the start or end of the text there.
            return extendSelectionTo(lineAtColumn(std::max<qsizetype>(0, line - pageLines), column));
        case Qt::Key_PageDown:
            return extendSelectionTo(lineAtColumn(std::min(lastLine, line + pageLines), column));
        case Qt::Key_Home:
            return extendSelectionTo(0);
        case Qt::Key_End:
            return extendSelectionTo(m_diff.size());
        default:
            break;
        }
    }
    // Without Shift, these keys move the view and leave the selection alone.
    if (event->matches(QKeySequence::MoveToStartOfDocument) || event->key() == Qt::Key_Home) {
        verticalScrollBar()->setValue(0);
        horizontalScrollBar()->setValue(0);
        return;
    }
    if (event->matches(QKeySequence::MoveToEndOfDocument) || event->key() == Qt::Key_End) {
        verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

qsizetype GitUnifiedDiffView::lineAtColumn(qsizetype line, qsizetype column) const
{
    if (line < 0)
        return 0;
    if (line >= m_lineStarts.size())
        return m_diff.size();
    // A shorter line gives its end: column 25 in a line of 10 characters becomes 10. The column is
    // read from the cursor at each key press, so the next move starts from 10.
    return std::min(lineStart(line) + column, lineEnd(line));
}

void GitUnifiedDiffView::extendSelectionTo(qsizetype offset)
{
    if (m_cursor < 0)
        m_anchor = lineStart(lineOfOffset(offsetAt(QPoint(0, topPadding))));
    // Clamped first, so the lookup below has a valid index. With a surrogate pair at 5 and 6,
    // moving right from 5 asks for 6 and gets 7; moving left from 7 asks for 6 and gets 5.
    offset = std::clamp<qsizetype>(offset, 0, m_diff.size());
    // Never between the two halves of a character outside the basic plane.
    if (offset > 0 && offset < m_diff.size() && m_diff.at(offset).isLowSurrogate())
        offset += offset > m_cursor ? 1 : -1;
    setSelection(m_anchor, offset);
    scrollToOffset(offset);
}

void GitUnifiedDiffView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    const qsizetype at = offsetAt(event->position().toPoint());
    // Shift keeps the old anchor. A plain click leaves a caret, the anchor from which
    // mouseMoveEvent drags.
    if (event->modifiers() & Qt::ShiftModifier && m_anchor >= 0)
        setSelection(m_anchor, at);
    else
        setSelection(at, at);
}

void GitUnifiedDiffView::mouseMoveEvent(QMouseEvent* event)
{
    // setDiff unsets the anchor, so a drag under way when the text changes does nothing until the
    // next press.
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0)
        return;
    // Dragging past an edge scrolls that way, a step per move.
    const QPoint at = event->position().toPoint();
    if (at.y() < 0)
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (at.y() > viewport()->height())
        verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    if (at.x() < 0)
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    else if (at.x() > viewport()->width())
        horizontalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    // Comes after the scrolling, so the offset belongs to the text now under the pointer.
    setSelection(m_anchor, offsetAt(at));
    // Where the platform has a separate mouse selection, as X11 does, the dragged text goes there
    // and the ordinary clipboard is untouched.
    if (QClipboard* clipboard = QApplication::clipboard(); clipboard->supportsSelection())
        clipboard->setText(selectedText(), QClipboard::Selection);
}

void GitUnifiedDiffView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const qsizetype at = offsetAt(event->position().toPoint());
    const qsizetype line = lineOfOffset(at);
    const qsizetype from = lineStart(line);
    const qsizetype to = lineEnd(line);
    // The end test comes first because the offset may equal the text's size, which is no valid
    // index. At a line's end the selection is empty; on a space or punctuation it is that one
    // character.
    if (at >= to || !isWordCharacter(m_diff.at(at))) {
        setSelection(at, std::min(at + 1, to));
        return;
    }
    qsizetype start = at;
    qsizetype end = at;
    // A word, looked for no further than a piece's length either way.
    while (start > std::max(from, at - pieceLength) && isWordCharacter(m_diff.at(start - 1)))
        --start;
    // The end is exclusive: in "x = foo;" a double click at offset 5 selects 4 to 7.
    while (end < std::min(to, at + pieceLength) && isWordCharacter(m_diff.at(end)))
        ++end;
    setSelection(start, end);
}

void GitUnifiedDiffView::contextMenuEvent(QContextMenuEvent* event)
{
    // The flag tells the menu whether there is any selected text to copy.
    QVTextCopying::showMenu(
        this, event->globalPos(), !selectedText().isEmpty(), [this] { copy(); }, [this] { selectAll(); });
}
