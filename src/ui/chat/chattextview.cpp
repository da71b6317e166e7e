/*
 * Lays parsed markdown or plain text into one text document, reports the height it needs and gives
 * the text back without the characters added for layout. setMarkdownSource() leads to rebuild(),
 * which compares the parsed blocks with those shown and replaces the document from the first
 * difference on. Characters added on the way are recorded by position in m_inserted, which stays
 * sorted because copying and the offset conversions search it in order. Both ways of changing the
 * content end in contentChanged(), which must follow the edit, since the cached heights and the
 * measuring copy belong to the old text.
 */
#include "ui/chat/chattextview.h"

#include "ui/chat/chatblockstyle.h"
#include "ui/chat/chattextaccessible.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessible>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <QWheelEvent>

using namespace ChatMarkdown;

namespace {

// Stored in the block format itself, so paintEvent() finds quotes and dividers by walking the
// document, without m_blocks.
constexpr int blockKindProperty = QTextFormat::UserProperty + 1;
// Marks start at 1 because intProperty() gives 0 for a block that lacks the property.
constexpr int quoteMark = 1;
constexpr int dividerMark = 2;

// Shared by rebuild() and paintEvent(): the quote bar is drawn over the padding the layout
// reserved, so both have to take it from the same place.
struct Metrics {
    QFont base;
    int blockSpacing;
    qreal paragraphLineSpacing;
    qreal itemLineSpacing;
    int quotePadding;
    int quoteIndent;
    qreal quoteBar;
};

Metrics metricsFor(Presentation presentation)
{
    if (presentation == Presentation::Document)
        return { QVFont::system(13.5), 12, 4, 3, 4, 16, 3 };
    return { QVFont::style(QVFont::TextStyle::Body), 8, 3, 2, 0, 12, 2 };
}

// In a document, levels from 4 on have the 13.5 size of body text and stand out by weight alone.
// In chat, levels 1 and 2 share one style and deeper ones another.
QFont headingFont(Presentation presentation, int level)
{
    if (presentation == Presentation::Document) {
        switch (level) {
        case 1:
            return QVFont::system(27, QFont::Bold);
        case 2:
            return QVFont::system(19, QFont::DemiBold);
        case 3:
            return QVFont::system(15.5, QFont::DemiBold);
        default:
            return QVFont::system(13.5, QFont::DemiBold);
        }
    }
    return level <= 2 ? QVFont::style(QVFont::TextStyle::Title3, QFont::DemiBold)
                      : QVFont::style(QVFont::TextStyle::Headline);
}

// Inside a paragraph a line feed is a line break, not a new block.
QString withLineSeparators(QString text)
{
    // QTextCursor::insertText() starts a new block at a line feed, which would break the rule of
    // one text block for each ProseBlock that rebuild() counts on. The swap is one character for
    // one, so offsets stay valid.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    return text;
}

constexpr QChar breakOpportunity(0x200B);
constexpr qsizetype unbrokenLimit = 32;
// Words, paths and addresses up to this length wrap fast enough as they are
// and keep their text exactly (screen readers and search read it).
constexpr qsizetype unbrokenAcceptable = 256;

// Line breaking looks at a whole word for every line it fills, so a long
// token without spaces takes time quadratic in its length to wrap. Such
// runs get a zero-width break opportunity every few characters; copying
// and assistive tools read the text without them. Where each one went is
// added to `inserted` (offsets into the result).
QString withBreakOpportunities(const QString& text, QList<qsizetype>& inserted)
{
    qsizetype unbroken = 0;
    qsizetype longest = 0;
    for (const QChar c : text) {
        // A break opportunity already in the text ends a run here just as a space does.
        unbroken = c.isSpace() || c == breakOpportunity ? 0 : unbroken + 1;
        longest = std::max(longest, unbroken);
    }
    // The common case hands the text back as it is and adds nothing to `inserted`. Once one run is
    // longer than 256, every run in the text over 32 gets breaks, not just the long one.
    if (longest <= unbrokenAcceptable)
        return text;
    QString result;
    // At least 32 characters come before each break, so the division plus one covers them all: 300
    // characters reserve room for 10 and use 9.
    result.reserve(text.size() + text.size() / unbrokenLimit + 1);
    unbroken = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // Never between the halves of a surrogate pair.
        if (unbroken >= unbrokenLimit && !c.isLowSurrogate()) {
            // Taken before the break is appended, so it is the break's own offset in the result. A
            // 300-character token gets breaks at 32, 65, 98 and so on up to 296, each one further
            // along by the breaks before it.
            inserted.append(result.size());
            result += breakOpportunity;
            unbroken = 0;
        }
        result += c;
        unbroken = c.isSpace() ? 0 : unbroken + 1;
    }
    return result;
}

// A run as laid out, and the offsets of what was added to it for the layout:
// isolates around bidirectional controls and break opportunities.
QString shownRun(const QString& text, QList<qsizetype>& inserted)
{
    // The isolates have to be in place before break opportunities are added, because their offsets
    // are first worked out against the unbroken string and then shifted.
    const QString isolated = isolatedBidi(text);
    QList<qsizetype> added;
    if (isolated.size() != text.size()) {
        const auto leadingOpeners = [](const QString& s) {
            qsizetype n = 0;
            while (n < s.size() && s.at(n) == QChar(0x2068))
                ++n;
            return n;
        };
        // Openers the text already began with are the writer's own and must not be recorded as
        // added: two in the result against one in the text gives 1.
        const qsizetype before = leadingOpeners(isolated) - leadingOpeners(text);
        for (qsizetype i = 0; i < before; ++i)
            added.append(i);
        // Whatever follows the added openers and the original text was appended, so it counts as
        // added up to the end.
        for (qsizetype i = before + text.size(); i < isolated.size(); ++i)
            added.append(i);
    }
    QList<qsizetype> breaks;
    QString shown = withBreakOpportunities(withLineSeparators(isolated), breaks);
    // Offsets of the isolates move past the break opportunities before them.
    qsizetype b = 0;
    for (qsizetype& at : added) {
        // With b breaks before it, an isolate sits at `at + b`, so a break at or below that offset
        // also lies before it. For 300 unbroken characters with one isolate on each side, the
        // closer starts at 301, passes nine breaks and ends at 310, the last index of the 311
        // characters.
        while (b < breaks.size() && breaks.at(b) <= at + b)
            ++b;
        at += b;
    }
    inserted += added;
    inserted += breaks;
    // Only the part appended here is sorted: each of the two lists is in order, but a closing
    // isolate comes after breaks that were appended later.
    std::sort(inserted.end() - added.size() - breaks.size(), inserted.end());
    return shown;
}

// Past this many styled runs a block is shown in one style: laying out a
// line of thousands of differently formatted pieces grows faster than its
// length.
constexpr qsizetype styledRunLimit = 2'000;

// Inserts the inline runs of one block at the cursor and records where layout characters landed.
// Blocks and runs are inserted from front to back, so appending keeps `insertedPositions` sorted.
void insertRuns(
    QTextCursor& cursor, const QString& text, const QFont& font, const QColor& color, QList<int>& insertedPositions)
{
    QList<InlineRun> runs = inlineRuns(text);
    // The single replacement run carries the plain text only, so code, emphasis and links in the
    // block lose their look, and the links can't be clicked.
    if (runs.size() > styledRunLimit)
        runs = { InlineRun { plainText(runs) } };
    for (const InlineRun& run : runs) {
        QTextCharFormat format;
        // Code is one pixel smaller than the text around it. This needs a font sized in pixels, as
        // pixelSize() is -1 for one sized in points.
        QFont runFont = run.code ? ChatBlockStyle::monospace(font.pixelSize() - 1) : font;
        if (run.strong)
            runFont.setWeight(QFont::DemiBold);
        if (run.emphasis)
            runFont.setItalic(true);
        if (run.strikethrough)
            runFont.setStrikeOut(true);
        format.setFont(runFont);
        format.setForeground(color);
        if (run.code)
            format.setBackground(QVPalette::white(0.07));
        // A link that will never open is shown as its text.
        if (!run.link.isEmpty() && isOpenableLink(QUrl(run.link))) {
            format.setAnchor(true);
            format.setAnchorHref(run.link);
            format.setForeground(QVTheme::accent());
            format.setFontUnderline(true);
        }
        QList<qsizetype> inserted;
        const int start = cursor.position();
        cursor.insertText(shownRun(run.text, inserted), format);
        // The offsets count from the start of the run, so the cursor position from before the
        // insertion turns them into document positions.
        for (const qsizetype at : inserted)
            insertedPositions.append(start + int(at));
    }
}

} // namespace

ChatTextView::ChatTextView(Presentation presentation, QWidget* parent)
    : QTextBrowser(parent)
    , m_presentation(presentation)
{
    // Before anything below makes an assistive tool ask for this view's interface.
    static const bool accessible = [] {
        QAccessible::installFactory(&ChatTextAccessible::create);
        return true;
    }();
    Q_UNUSED(accessible)
    setReadOnly(true);
    setAccessibleName(presentation == Presentation::Chat ? QStringLiteral("Message text") : QStringLiteral("Text"));
    // Keeps QTextBrowser from loading the address in place of the text; anchorClicked is still
    // emitted and reaches the handler below.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setUndoRedoEnabled(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::LinksAccessibleByMouse | Qt::TextSelectableByKeyboard);
    // Nothing can be typed here: a blinking caret would only say otherwise.
    setCursorWidth(0);
    setFrameShape(QFrame::NoFrame);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Without a margin the document's height is that of its text, which heightForWidth() reports
    // as the height of the view.
    document()->setDocumentMargin(0);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, QVPalette::primary());
    setPalette(p);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (m_linkHandler)
            m_linkHandler(url);
    });
    connect(this, qOverload<const QUrl&>(&QTextBrowser::highlighted), this,
        [this](const QUrl& url) { setToolTip(url.isEmpty() ? QString() : url.toString()); });
}

void ChatTextView::setMarkdownSource(const QString& source)
{
    // An empty document goes on to rebuild(), which compares blocks itself.
    if (source == m_source && !document()->isEmpty())
        return;
    m_source = source;
    rebuild();
}

void ChatTextView::setPlainContent(const QString& text, const QFont& font, const QColor& color)
{
    m_source = text;
    // With no blocks recorded, rebuild() can't match a new markdown block against this plain text
    // and keep it.
    m_blocks.clear();
    document()->clear();
    QTextCursor cursor(document());
    QTextCharFormat format;
    format.setFont(font);
    format.setForeground(color);
    QTextBlockFormat block;
    block.setLineHeight(2, QTextBlockFormat::LineDistanceHeight);
    cursor.setBlockFormat(block);
    QList<qsizetype> inserted;
    // The document has just been cleared and the text starts at position 0, so the offsets in
    // `inserted` are already document positions.
    cursor.insertText(withBreakOpportunities(withLineSeparators(normalizedLineBreaks(text)), inserted), format);
    m_inserted.clear();
    for (const qsizetype at : inserted)
        m_inserted.append(int(at));
    contentChanged();
}

void ChatTextView::rebuild()
{
    const Metrics m = metricsFor(m_presentation);
    const QList<ProseBlock> blocks = proseBlocks(m_source);
    // A streaming answer only grows at its end: the blocks it shares with
    // the shown text keep their layout, the rest is replaced.
    qsizetype keep = 0;
    // For shown blocks A, B, C and new blocks A, B, D, E this stops at 2: A and B stay, C is
    // removed, D and E are added.
    while (keep < blocks.size() && keep < m_blocks.size() && blocks.at(keep) == m_blocks.at(keep))
        ++keep;
    // Both counts have to match: if only the new list is used up, the shown text still has blocks
    // to remove.
    if (keep == blocks.size() && keep == m_blocks.size())
        return;
    if (keep == 0) {
        document()->clear();
        document()->setDefaultFont(m.base);
        m_inserted.clear();
    }
    QTextCursor cursor(document());
    // Groups the removal and all insertions, so the document lays out the change once, at
    // endEditBlock().
    cursor.beginEditBlock();
    if (keep > 0) {
        const QTextBlock last = document()->findBlockByNumber(int(keep - 1));
        // A block's length includes its separator, so this is the end of its text: a block at 10
        // with length 6 gives 15. The separator after it is removed as well, and insertBlock()
        // below puts in a new one.
        cursor.setPosition(last.position() + last.length() - 1);
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        // The cursor now stands where the kept text ends. Recorded positions from there on pointed
        // into the removed text and would make textAsWritten() drop real characters.
        m_inserted.erase(std::lower_bound(m_inserted.begin(), m_inserted.end(), cursor.position()), m_inserted.end());
    }
    const QColor secondary = QVPalette::secondary();
    const QColor primary = QVPalette::primary();
    for (qsizetype i = keep; i < blocks.size(); ++i) {
        const ProseBlock& block = blocks.at(i);
        QTextBlockFormat format;
        format.setTopMargin(i == 0 ? 0 : m.blockSpacing);
        QTextCharFormat empty;
        empty.setFont(m.base);
        switch (block.kind) {
        case ProseBlock::Kind::Paragraph:
            format.setLineHeight(m.paragraphLineSpacing, QTextBlockFormat::LineDistanceHeight);
            break;
        case ProseBlock::Kind::Heading: {
            const bool major = block.level <= 2;
            if (m_presentation == Presentation::Document) {
                // A major heading after other blocks gets 12 + 14 = 26 above it in a document, a
                // minor one 12 + 6 = 18.
                format.setTopMargin(format.topMargin() + (major ? 14 : 6));
                format.setBottomMargin(major ? 2 : 0);
            } else {
                format.setTopMargin(format.topMargin() + (major ? 4 : 1));
            }
            break;
        }
        case ProseBlock::Kind::Bullet:
        case ProseBlock::Kind::Numbered: {
            // Numbers get at least 20, so the dots of short ones line up; a wider number takes its
            // own width and doesn't run into the text.
            const qreal markerWidth = block.kind == ProseBlock::Kind::Numbered
                ? std::max<qreal>(20, QFontMetricsF(m.base).horizontalAdvance(QString::number(block.number) + u'.'))
                : QFontMetricsF(m.base).horizontalAdvance(QStringLiteral("\u2022"));
            const qreal indent = markerWidth + 9;
            format.setLeftMargin(indent);
            // The negative indent pulls the first line back to the edge for the marker, while
            // wrapped lines start at the left margin. With a marker width of 20 the number ends at
            // 20 and the text starts at 29.
            format.setTextIndent(-indent);
            format.setLineHeight(m.itemLineSpacing, QTextBlockFormat::LineDistanceHeight);
            QList<QTextOption::Tab> tabs;
            if (block.kind == ProseBlock::Kind::Numbered)
                tabs.append(QTextOption::Tab(markerWidth, QTextOption::RightTab));
            tabs.append(QTextOption::Tab(indent, QTextOption::LeftTab));
            format.setTabPositions(tabs);
            break;
        }
        case ProseBlock::Kind::Quote:
            format.setLeftMargin(m.quoteIndent);
            // The padding is added even to a first block, whose margin is otherwise 0, so the bar
            // has room above the first line.
            format.setTopMargin(format.topMargin() + m.quotePadding);
            format.setBottomMargin(m.quotePadding);
            format.setProperty(blockKindProperty, quoteMark);
            break;
        case ProseBlock::Kind::Divider:
            format.setLineHeight(7, QTextBlockFormat::FixedHeight);
            format.setProperty(blockKindProperty, dividerMark);
            break;
        }
        // A cleared document already holds one block, so the first ProseBlock formats that one.
        // Inserting another would leave an empty line on top and shift block numbers against
        // m_blocks.
        if (i == 0)
            cursor.setBlockFormat(format);
        else
            cursor.insertBlock(format, empty);

        switch (block.kind) {
        case ProseBlock::Kind::Paragraph:
            insertRuns(cursor, block.text, m.base, primary, m_inserted);
            break;
        case ProseBlock::Kind::Heading:
            insertRuns(cursor, block.text, headingFont(m_presentation, block.level), primary, m_inserted);
            break;
        case ProseBlock::Kind::Bullet: {
            QTextCharFormat marker;
            QFont font = m.base;
            font.setWeight(QFont::DemiBold);
            marker.setFont(font);
            marker.setForeground(secondary);
            // The marker is ordinary text and is not recorded in m_inserted, so copying and
            // assistive tools get it too.
            cursor.insertText(QStringLiteral("\u2022\t"), marker);
            insertRuns(cursor, block.text, m.base, primary, m_inserted);
            break;
        }
        case ProseBlock::Kind::Numbered: {
            QTextCharFormat marker;
            QFont font = m.base;
            marker.setFont(font);
            marker.setForeground(secondary);
            cursor.insertText(QStringLiteral("\t%1.\t").arg(block.number), marker);
            insertRuns(cursor, block.text, m.base, primary, m_inserted);
            break;
        }
        case ProseBlock::Kind::Quote:
            insertRuns(cursor, block.text, m.base, secondary, m_inserted);
            break;
        case ProseBlock::Kind::Divider:
            break;
        }
    }
    cursor.endEditBlock();
    m_blocks = blocks;
    contentChanged();
}

// Forgets what was measured on the old text, then has the layout ask for sizes again.
void ChatTextView::contentChanged()
{
    m_heights.fill({});
    m_measured.reset();
    updateGeometry();
    viewport()->update();
}

// Answers from the cache, else from the shown document if it is laid out at this width, else from
// the copy. Unused cache entries have width -1, which no width that gets this far can equal.
int ChatTextView::heightForWidth(int width) const
{
    if (width <= 0)
        return 0;
    for (const MeasuredHeight& measured : m_heights) {
        if (measured.width == width)
            return measured.height;
    }
    QTextDocument* doc = document();
    if (doc->textWidth() != width) {
        if (!m_measured)
            m_measured.reset(doc->clone());
        doc = m_measured.get();
        doc->setTextWidth(width);
    }
    // Rounded up so that the last line isn't cut: 41.2 becomes 42.
    const int height = int(std::ceil(doc->documentLayout()->documentSize().height()));
    m_heights[m_nextHeight] = { width, height };
    // The slots are used in turn, so the fifth new width overwrites the oldest of the four.
    m_nextHeight = (m_nextHeight + 1) % m_heights.size();
    return height;
}

QSize ChatTextView::sizeHint() const
{
    // Until a layout gives the view its width, the width it was last measured at.
    int w = testAttribute(Qt::WA_Resized) ? width() : 0;
    // The newest entry is the one before m_nextHeight. Adding the size first keeps the unsigned
    // index from wrapping below zero: 0 gives slot 3. After contentChanged() its width is -1,
    // which leads to the fallback of 400.
    if (w <= 0)
        w = m_heights[(m_nextHeight + m_heights.size() - 1) % m_heights.size()].width;
    if (w <= 0)
        w = 400;
    return { w, heightForWidth(w) };
}

QSize ChatTextView::minimumSizeHint() const { return { 40, 0 }; }

void ChatTextView::resizeEvent(QResizeEvent* event)
{
    // The base class lays the document out at the new width first. Geometry is then asked for only
    // if the height doesn't fit, so a settled view causes no further layout pass.
    QTextBrowser::resizeEvent(event);
    if (heightForWidth(width()) != height())
        updateGeometry();
}

// An ignored wheel event goes on to the parent widget, so the surrounding area can scroll while
// the pointer is over the text.
void ChatTextView::wheelEvent(QWheelEvent* event) { event->ignore(); }

QMimeData* ChatTextView::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    // Only plain text is offered: rich text made from the document would carry the layout
    // characters along. The caller owns the returned object.
    data->setText(textAsWritten(cursor.selectionStart(), cursor.selectionEnd()));
    return data;
}

QString ChatTextView::textAsWritten(int from, int to) const
{
    // Raw text has one character for each document position, so indexes and positions are the
    // same.
    const QString raw = document()->toRawText();
    from = std::clamp(from, 0, int(raw.size()));
    // Clamping against `from` makes a reversed range empty.
    to = std::clamp(to, from, int(raw.size()));
    QString text;
    text.reserve(to - from);
    auto inserted = std::lower_bound(m_inserted.cbegin(), m_inserted.cend(), from);
    for (int position = from; position < to; ++position) {
        if (inserted != m_inserted.cend() && *inserted == position) {
            ++inserted;
            continue;
        }
        const QChar c = raw.at(position);
        text += c == QChar::LineSeparator || c == QChar::ParagraphSeparator ? QChar(u'\n') : c;
    }
    return text;
}

// characterCount() includes the separator that ends the document, which is not part of the text.
QString ChatTextView::textAsWritten() const { return textAsWritten(0, document()->characterCount() - 1); }

// Subtracts the added characters before the position. With additions at 32 and 65, position 33 is
// offset 32; position 32, an added character itself, gives 32 as well.
int ChatTextView::offsetOf(int position) const
{
    return position - int(std::lower_bound(m_inserted.cbegin(), m_inserted.cend(), position) - m_inserted.cbegin());
}

// The way back from offsetOf(): each addition at or before the position reached so far pushes it
// on by one. With additions at 32 and 65, offset 32 becomes 33 and offset 64 becomes 66, so the
// result lands past an added character. Negative offsets count as 0, and large ones stop at the
// end of the text.
int ChatTextView::positionOf(int offset) const
{
    int position = std::max(0, offset);
    for (const int at : m_inserted) {
        if (at > position)
            break;
        ++position;
    }
    return std::min(position, document()->characterCount() - 1);
}

void ChatTextView::paintEvent(QPaintEvent* event)
{
    // The text is painted first; bars and rules are then drawn over it.
    QTextBrowser::paintEvent(event);
    const Metrics m = metricsFor(m_presentation);
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF offset(-horizontalScrollBar()->value(), -verticalScrollBar()->value());
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const int mark = block.blockFormat().intProperty(blockKindProperty);
        if (!mark || !block.layout())
            continue;
        // The layout's rectangle is relative to its block, so the block position and scroll offset
        // are added to reach viewport coordinates.
        const QRectF lines = block.layout()->boundingRect().translated(block.layout()->position() + offset);
        if (mark == quoteMark) {
            QColor bar = QVTheme::accent();
            bar.setAlphaF(0.45f);
            const QRectF rect(
                offset.x(), lines.top() - m.quotePadding, m.quoteBar, lines.height() + 2 * m.quotePadding);
            painter.setPen(Qt::NoPen);
            painter.setBrush(bar);
            painter.drawRoundedRect(rect, 1, 1);
        } else if (mark == dividerMark) {
            // The rule is 0.75 thick and centred on the empty line: a centre at 10 fills 9.625 to
            // 10.375.
            const qreal y = lines.center().y();
            painter.fillRect(QRectF(offset.x(), y - 0.375, viewport()->width(), 0.75), QVCanvas::hairline());
        }
    }
}
