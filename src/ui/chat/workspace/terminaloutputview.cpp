/*
 * Paints, scrolls and selects a long text through two indexes: the offset where each line starts
 * and the first row of each line at the current width. Changing the text updates the line starts
 * first and then calls indexFrom(), which wraps lines from a given one on and resets the scroll
 * range; a new width or font wraps everything again. Painting goes from row to line to offset, and
 * the mouse takes the same path from a point. The selection is a pair of text offsets, so it
 * survives wrapping and appending, while setText() clears it.
 */
#include "ui/chat/workspace/terminaloutputview.h"

#include "chat/workspace/terminalcells.h"
#include "ui/chat/workspace/terminaloutputaccessible.h"
#include "ui/components/qvtextcopying.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>

namespace {

constexpr int margin = 12;

// The character at `i` (a surrogate pair counts once) and its length.
std::pair<char32_t, qsizetype> characterAt(const QString& text, qsizetype i, qsizetype end)
{
    const QChar c = text.at(i);
    // The bound keeps a pair from being read across `end`; a lone surrogate comes back as one unit
    // of length 1, so callers still move forward.
    if (c.isHighSurrogate() && i + 1 < end && text.at(i + 1).isLowSurrogate())
        return { QChar::surrogateToUcs4(c, text.at(i + 1)), 2 };
    return { c.unicode(), 1 };
}

} // namespace

TerminalOutputView::TerminalOutputView(QWidget* parent)
    : QAbstractScrollArea(parent)
{
    setFocusPolicy(Qt::ClickFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setCursor(Qt::IBeamCursor);
    // Painting takes its position from the scroll bar's value, so a change of value has to redraw
    // the viewport.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, viewport(), qOverload<>(&QWidget::update));
    updateMetrics();
    // The static makes only the first view install the factory, which then serves the later ones
    // too.
    static const bool accessible = [] {
        QAccessible::installFactory(&TerminalOutputAccessible::create);
        return true;
    }();
    Q_UNUSED(accessible)
}

void TerminalOutputView::setText(const QString& text)
{
    m_text = text;
    m_anchor = m_cursor = -1;
    m_lineStarts = { 0 };
    for (qsizetype at = m_text.indexOf(u'\n'); at >= 0; at = m_text.indexOf(u'\n', at + 1))
        m_lineStarts.append(at + 1);
    // The line starts must be complete by now, because indexFrom() wraps by them.
    indexFrom(0);
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent event(this, 0, QString(), m_text);
        QAccessible::updateAccessibility(&event);
    }
}

void TerminalOutputView::append(const QString& text)
{
    if (text.isEmpty())
        return;
    const qsizetype from = m_text.size();
    // The last line may have had no line break yet, so the new text can lengthen it and it is
    // wrapped again; the lines before it keep their rows.
    const qsizetype firstChanged = m_lineStarts.size() - 1;
    m_text += text;
    for (qsizetype at = m_text.indexOf(u'\n', from); at >= 0; at = m_text.indexOf(u'\n', at + 1))
        m_lineStarts.append(at + 1);
    indexFrom(firstChanged);
    if (QAccessible::isActive()) {
        QAccessibleTextInsertEvent event(this, int(from), text);
        QAccessible::updateAccessibility(&event);
    }
}

void TerminalOutputView::replaceText(const QString& text, qsizetype shift)
{
    // Position and selection are taken before setText(), which clears the selection and rebuilds
    // the row index they are measured with. With rows 14 high, a scroll value of 45 gives (45 -
    // 12) / 14 = row 2, and 5 pixels within it.
    const int scroll = verticalScrollBar()->value();
    const qsizetype topRow = std::max<qsizetype>(0, (scroll - margin) / m_lineHeight);
    const int withinRow = scroll - margin - int(topRow * m_lineHeight);
    const qsizetype topOffset = offsetOfRow(topRow) - shift;
    const bool selected = m_anchor >= 0 && m_anchor != m_cursor;
    qsizetype anchor = m_anchor - shift;
    qsizetype cursor = m_cursor - shift;
    setText(text);
    // What was trimmed away leaves the selection; the rest stays selected.
    if (selected) {
        // With a shift of 100, a selection from 50 to 180 becomes -50 to 80 and is clamped to 0 to
        // 80. One that lay wholly in the trimmed part collapses to 0 at both ends and is dropped.
        anchor = std::clamp<qsizetype>(anchor, 0, m_text.size());
        cursor = std::clamp<qsizetype>(cursor, 0, m_text.size());
        if (anchor != cursor) {
            m_anchor = anchor;
            m_cursor = cursor;
        }
    }
    // The text that was at the top may now sit in another row, so the row is looked up again from
    // its offset. A negative offset means that text was trimmed away, and the view goes to the
    // start. A view that was still within the top margin keeps its scroll value.
    if (scroll > margin && topOffset >= 0)
        verticalScrollBar()->setValue(
            int(margin + rowOfOffset(std::min(topOffset, m_text.size())) * m_lineHeight + withinRow));
    else if (scroll > margin)
        verticalScrollBar()->setValue(0);
    else
        verticalScrollBar()->setValue(scroll);
}

// Also true when the whole text fits, as the maximum is then 0.
bool TerminalOutputView::isAtEnd() const { return verticalScrollBar()->value() >= verticalScrollBar()->maximum(); }

void TerminalOutputView::setPlaceholderText(const QString& text)
{
    m_placeholder = text;
    viewport()->update();
}

qsizetype TerminalOutputView::lineEnd(qsizetype line) const
{
    // The end leaves out the line break, which is the character just before the next line's start;
    // the last line ends with the text.
    return line + 1 < m_lineStarts.size() ? m_lineStarts.at(line + 1) - 1 : m_text.size();
}

qsizetype TerminalOutputView::rowsOf(qsizetype line)
{
    const qsizetype start = m_lineStarts.at(line);
    const qsizetype end = lineEnd(line);
    // Characters in this range are counted as one column each, so rows follow from a division: 200
    // characters in 80 columns give (200 + 79) / 80 = 3. An empty line still takes one row, which
    // keeps the first rows strictly increasing for the search in lineOfRow(). A tab falls outside
    // the range and sends its line through the loop below.
    const auto plain = [](QChar c) { return c.unicode() >= 0x20 && c.unicode() < 0x300; };
    if (std::all_of(m_text.cbegin() + start, m_text.cbegin() + end, plain))
        return std::max<qsizetype>(1, (end - start + m_columns - 1) / m_columns);
    QList<qsizetype> starts { start };
    int cells = 0;
    for (qsizetype i = start; i < end;) {
        const auto [c, length] = characterAt(m_text, i, end);
        const int width = TerminalCells::width(c);
        // A character that does not fit moves whole to the next row: in 5 columns, two wide ones
        // fill 4 and the third starts a new row, leaving one column empty. The test for `cells >
        // 0` prevents an empty row before a character wider than the view.
        if (cells > 0 && cells + width > m_columns) {
            starts.append(i);
            cells = 0;
        }
        cells += width;
        i += length;
    }
    const qsizetype rows = starts.size();
    m_wrapped.insert(line, std::move(starts));
    return rows;
}

qsizetype TerminalOutputView::rowStart(qsizetype line, qsizetype row) const
{
    if (const auto wrapped = m_wrapped.constFind(line); wrapped != m_wrapped.cend())
        return wrapped->at(std::clamp<qsizetype>(row, 0, wrapped->size() - 1));
    return std::min(m_lineStarts.at(line) + row * m_columns, lineEnd(line));
}

qsizetype TerminalOutputView::rowEnd(qsizetype line, qsizetype row) const
{
    // The difference of the two first rows is the number of rows in this line; a row that is not
    // the last ends where the next one starts.
    return row + 1 < m_lineFirstRow.at(line + 1) - m_lineFirstRow.at(line) ? rowStart(line, row + 1) : lineEnd(line);
}

qsizetype TerminalOutputView::lineOfRow(qsizetype row) const
{
    return std::upper_bound(m_lineFirstRow.cbegin(), m_lineFirstRow.cend() - 1, row) - m_lineFirstRow.cbegin() - 1;
}

void TerminalOutputView::indexFrom(qsizetype line)
{
    // Old entries must go before wrapping, since an entry in m_wrapped is what marks a line as not
    // plain; a stale one would give a line that is now plain its former row starts.
    m_wrapped.removeIf([line](const auto& entry) { return entry.key() >= line; });
    // Keeps the first row of `line` itself, which must still be right, and builds on it. Lines of
    // 1, 3 and 1 rows give 0, 1, 4, 5, one entry more than there are lines.
    m_lineFirstRow.resize(line + 1);
    for (qsizetype l = line; l < m_lineStarts.size(); ++l)
        m_lineFirstRow.append(m_lineFirstRow.at(l) + rowsOf(l));
    updateScrollBar();
    viewport()->update();
}

void TerminalOutputView::updateMetrics()
{
    const QFontMetricsF metrics(font());
    // The advance of one M stands for each column, so selection and mouse positions match plain
    // text only in a monospaced font. The lower limits here keep later divisions from dividing by
    // zero.
    m_charWidth = std::max<qreal>(1, metrics.horizontalAdvance(u'M'));
    m_lineHeight = std::max(1, qCeil(metrics.lineSpacing()));
    // Two, so that a wide character always fits a row.
    m_columns = std::max(2, static_cast<int>((viewport()->width() - 2 * margin) / m_charWidth));
    m_lineFirstRow = { 0 };
    indexFrom(0);
}

void TerminalOutputView::updateScrollBar()
{
    const qsizetype content = rowCount() * m_lineHeight + 2 * margin;
    QScrollBar* bar = verticalScrollBar();
    bar->setRange(0, static_cast<int>(std::clamp<qsizetype>(content - viewport()->height(), 0, INT_MAX)));
    bar->setPageStep(viewport()->height());
    bar->setSingleStep(m_lineHeight);
}

void TerminalOutputView::scrollToEnd() { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }

void TerminalOutputView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // This has to be read before updateMetrics(), which sets a new range: more rows would raise
    // the maximum and a view that followed the end would seem to have left it.
    const bool atEnd = verticalScrollBar()->value() >= verticalScrollBar()->maximum();
    updateMetrics();
    if (atEnd)
        scrollToEnd();
}

void TerminalOutputView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateMetrics();
}

void TerminalOutputView::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    if (m_text.isEmpty()) {
        painter.setPen(palette().color(QPalette::PlaceholderText));
        painter.drawText(QRectF(margin, margin, viewport()->width() - 2 * margin, m_lineHeight),
            Qt::AlignLeft | Qt::AlignVCenter, m_placeholder);
        return;
    }
    const qsizetype selectionStart = std::min(m_anchor, m_cursor);
    const qsizetype selectionEnd = std::max(m_anchor, m_cursor);
    const QColor selection = palette().color(QPalette::Highlight);
    const int scroll = verticalScrollBar()->value();
    const qsizetype firstRow = std::max<qsizetype>(0, (scroll - margin) / m_lineHeight);
    // One row more than the height holds, for the row cut off at the bottom edge; the loop stops
    // earlier when the lines run out.
    const qsizetype lastRow = (scroll - margin + viewport()->height()) / m_lineHeight + 1;
    qsizetype line = lineOfRow(firstRow);
    const QColor textColor = palette().color(QPalette::Text);
    painter.setPen(textColor);
    const qreal baseline = metrics.ascent() + (m_lineHeight - metrics.height()) / 2;
    for (qsizetype row = firstRow; row <= lastRow && line < m_lineStarts.size(); ++row) {
        while (line < m_lineStarts.size() && row >= m_lineFirstRow.at(line + 1))
            ++line;
        if (line >= m_lineStarts.size())
            break;
        const qsizetype rowInLine = row - m_lineFirstRow.at(line);
        const qsizetype start = rowStart(line, rowInLine);
        const qsizetype end = rowEnd(line, rowInLine);
        const qreal y = margin + row * m_lineHeight - scroll;
        if (!m_wrapped.contains(line)) {
            // The highlight may reach one cell past the row's text, so that a selected line break
            // shows: on an empty line at offset 10, a selection from 5 to 20 gives cells 0 to 1.
            if (selectionStart >= 0 && selectionEnd > start && selectionStart <= end) {
                const qsizetype from = std::max(selectionStart, start) - start;
                const qsizetype to = std::min(selectionEnd, end + 1) - start;
                painter.fillRect(
                    QRectF(margin + from * m_charWidth, y, (to - from) * m_charWidth, m_lineHeight), selection);
            }
            QString slice = m_text.sliced(start, end - start);
            slice.replace(u'\t', u' ');
            painter.drawText(QPointF(margin, y + baseline), slice);
            continue;
        }
        // Character by character, each in its columns, whatever the font's
        // own advance for it.
        int cells = 0;
        for (qsizetype i = start; i < end;) {
            auto [c, length] = characterAt(m_text, i, end);
            const int width = TerminalCells::width(c);
            // Combining marks go with the character before them.
            while (i + length < end) {
                const auto [next, nextLength] = characterAt(m_text, i + length, end);
                if (TerminalCells::width(next) != 0)
                    break;
                length += nextLength;
            }
            const qreal x = margin + cells * m_charWidth;
            if (selectionStart >= 0 && i >= selectionStart && i < selectionEnd)
                painter.fillRect(QRectF(x, y, std::max(1, width) * m_charWidth, m_lineHeight), selection);
            const QString character = m_text.sliced(i, length);
            if (c != u'\t')
                painter.drawText(QPointF(x, y + baseline), character);
            cells += width;
            i += length;
        }
    }
}

qsizetype TerminalOutputView::offsetOfRow(qsizetype row) const
{
    row = std::clamp<qsizetype>(row, 0, std::max<qsizetype>(0, rowCount() - 1));
    const qsizetype line = lineOfRow(row);
    return rowStart(line, row - m_lineFirstRow.at(line));
}

qsizetype TerminalOutputView::rowOfOffset(qsizetype offset) const
{
    // Finds the last line that starts at or before the offset. For a plain line starting at 100,
    // offset 265 in 80 columns lies 165 / 80 = 2 rows below the line's first.
    const qsizetype line
        = std::upper_bound(m_lineStarts.cbegin(), m_lineStarts.cend(), offset) - m_lineStarts.cbegin() - 1;
    if (const auto wrapped = m_wrapped.constFind(line); wrapped != m_wrapped.cend())
        return m_lineFirstRow.at(line)
            + (std::upper_bound(wrapped->cbegin(), wrapped->cend(), offset) - wrapped->cbegin()) - 1;
    return m_lineFirstRow.at(line)
        + std::min(offset - m_lineStarts.at(line), lineEnd(line) - m_lineStarts.at(line)) / m_columns;
}

qsizetype TerminalOutputView::offsetAt(const QPoint& point) const
{
    // A point above or below the text is taken to the first or last row, so a drag that leaves the
    // view still gives a valid offset.
    const qsizetype row = std::clamp<qsizetype>(
        (point.y() + verticalScrollBar()->value() - margin) / m_lineHeight, 0, std::max<qsizetype>(0, rowCount() - 1));
    const qsizetype line = lineOfRow(row);
    const qsizetype rowInLine = row - m_lineFirstRow.at(line);
    const qsizetype start = rowStart(line, rowInLine);
    const qsizetype end = rowEnd(line, rowInLine);
    // Rounding picks the nearer edge of a cell: with columns 7 wide, x = 50 is (50 - 12) / 7 =
    // 5.4, so the boundary after the fifth character.
    const qsizetype column = std::max<qsizetype>(0, qRound((point.x() - margin) / m_charWidth));
    if (!m_wrapped.contains(line))
        return std::min(start + column, std::min(start + m_columns, lineEnd(line)));
    // The boundary between characters nearest the point.
    qsizetype cells = 0;
    qsizetype i = start;
    while (i < end) {
        const auto [c, length] = characterAt(m_text, i, end);
        qsizetype whole = length;
        while (i + whole < end) {
            const auto [next, nextLength] = characterAt(m_text, i + whole, end);
            if (TerminalCells::width(next) != 0)
                break;
            whole += nextLength;
        }
        const int width = TerminalCells::width(c);
        // Stops before a character whose middle is at or past the column. A wide character at the
        // row's start has its middle at 1, so column 1 lands before it and column 2 after it.
        if (cells + width / 2.0 >= column)
            break;
        cells += width;
        i += whole;
    }
    return i;
}

void TerminalOutputView::mousePressEvent(QMouseEvent* event)
{
    // Other buttons leave the selection alone, so it is still there for the context menu to copy.
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    m_anchor = m_cursor = offsetAt(event->position().toPoint());
    viewport()->update();
}

void TerminalOutputView::mouseMoveEvent(QMouseEvent* event)
{
    // The anchor is -1 again if the text was replaced during the drag; without a new press there
    // is nothing to extend.
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0)
        return;
    m_cursor = offsetAt(event->position().toPoint());
    viewport()->update();
}

void TerminalOutputView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const qsizetype at = offsetAt(event->position().toPoint());
    qsizetype start = at;
    qsizetype end = at;
    // A word is a run of characters that are not spaces. Line breaks count as spaces, so it stays
    // in its line but may span several rows. In "ls  -la", offset 5 selects 4 to 7; between two
    // spaces the selection is empty.
    auto inWord = [this](qsizetype i) { return i >= 0 && i < m_text.size() && !m_text.at(i).isSpace(); };
    while (inWord(start - 1))
        --start;
    while (inWord(end))
        ++end;
    m_anchor = start;
    m_cursor = end;
    viewport()->update();
}

QString TerminalOutputView::selectedText() const
{
    if (m_anchor < 0 || m_anchor == m_cursor)
        return {};
    // A backward drag leaves the cursor before the anchor, so the two are put in order first.
    const qsizetype start = std::min(m_anchor, m_cursor);
    return m_text.sliced(start, std::max(m_anchor, m_cursor) - start);
}

void TerminalOutputView::selectAll()
{
    m_anchor = 0;
    m_cursor = m_text.size();
    viewport()->update();
}

void TerminalOutputView::copy() const { QVTextCopying::copy(selectedText()); }

void TerminalOutputView::keyPressEvent(QKeyEvent* event)
{
    // Keys not handled as copying or selecting go on to the scroll area, which scrolls by them.
    if (QVTextCopying::handleKey(
            event, [this] { copy(); }, [this] { selectAll(); }))
        return;
    QAbstractScrollArea::keyPressEvent(event);
}

void TerminalOutputView::contextMenuEvent(QContextMenuEvent* event)
{
    QVTextCopying::showMenu(
        this, event->globalPos(), !selectedText().isEmpty(), [this] { copy(); }, [this] { selectAll(); });
}
