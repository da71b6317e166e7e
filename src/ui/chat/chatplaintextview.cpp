/*
 * Shows read-only text in a box whose height is worked out from its content. setText normalises
 * line breaks, fills the document and measures the widest line; updateHeight then turns line
 * count, cap and widget width into one fixed height. A resize runs updateHeight again, because a
 * narrower box may need a horizontal bar. Diff colours come from a highlighter that exists only
 * while colouring is on.
 */
#include "ui/chat/chatplaintextview.h"

#include "chat/chatmarkdown.h"
#include "ui/chat/chatblockstyle.h"

#include <QPainter>
#include <QScrollBar>
#include <QSyntaxHighlighter>
#include <QTextBlock>

#include <cmath>

namespace {

class DiffHighlighter final : public QSyntaxHighlighter {
public:
    using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
    void highlightBlock(const QString& text) override
    {
        const ChatBlockStyle::Tone tone = ChatBlockStyle::diffLineTone(text);
        if (tone == ChatBlockStyle::Tone::Secondary)
            return;
        QColor color = ChatBlockStyle::color(tone);
        color.setAlphaF(0.9f);
        setFormat(0, int(text.size()), color);
    }
};

} // namespace

ChatPlainTextView::ChatPlainTextView(
    const QFont& font, const QColor& color, int padding, int maximumContentHeight, QWidget* parent)
    : QPlainTextEdit(parent)
    , m_padding(padding)
    , m_maximumHeight(maximumContentHeight)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Nothing can be typed here: a blinking caret would only say otherwise.
    setCursorWidth(0);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    setFont(font);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setViewportMargins(0, 0, 0, 0);
    document()->setDocumentMargin(padding);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, color);
    setPalette(p);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Comes last since it measures with the font and document margin set above, and gives the view
    // its first height.
    setText(QString());
}

void ChatPlainTextView::setDiffColouring(bool on)
{
    // The highlighter pointer doubles as the on/off state, so a repeated call makes no second
    // highlighter.
    if (on == (m_highlighter != nullptr))
        return;
    if (on) {
        m_highlighter = new DiffHighlighter(document());
    } else {
        delete m_highlighter;
        m_highlighter = nullptr;
    }
}

void ChatPlainTextView::setText(const QString& input)
{
    const QString text = ChatMarkdown::normalizedLineBreaks(input);
    // At construction m_text already equals the empty input; the test for an empty document still
    // lets that call through to put in the blank line.
    if (text == m_text && !document()->isEmpty())
        return;
    m_text = text;
    // An empty line keeps its height; an empty text shows one blank line.
    setPlainText(text.isEmpty() ? QStringLiteral(" ") : text);
    const QFontMetrics metrics(font());
    m_longestLine = 0;
    for (const QStringView line : QStringView(text).split(u'\n'))
        m_longestLine = std::max(m_longestLine, metrics.horizontalAdvance(line.toString()));
    updateHeight();
}

int ChatPlainTextView::lineCount() const { return document()->blockCount(); }

int ChatPlainTextView::contentHeight() const
{
    // No wrapping: every line is as tall as the first.
    const qreal line = document()->firstBlock().isValid() ? blockBoundingRect(document()->firstBlock()).height() : 0;
    const qreal perLine = line > 0 ? line : QFontMetricsF(font()).lineSpacing();
    // Ten lines of 15 px with a margin of 8 give 150 + 16, plus 4 spare: 170 px.
    return int(std::ceil(lineCount() * perLine + 2 * document()->documentMargin())) + 4;
}

void ChatPlainTextView::updateHeight()
{
    const int content = contentHeight();
    int height = std::min(content, m_maximumHeight);
    // Only text taller than the cap scrolls up and down.
    setVerticalScrollBarPolicy(content > m_maximumHeight ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    const int scrollBar = content > m_maximumHeight ? verticalScrollBar()->sizeHint().width() : 0;
    const int available = width() - scrollBar;
    // The bar's height comes on top of the cap, so it takes none of the lines' room: with a cap of
    // 220 and a 14 px bar the view is 234 px tall.
    if (available > 0 && m_longestLine + 2 * m_padding > available)
        height += horizontalScrollBar()->sizeHint().height();
    // setFixedHeight can cause a resize, which runs this method again; the test ends that loop
    // once the height holds. The minimum is compared too, as a height that happens to match may
    // not be fixed yet.
    if (height != this->height() || minimumHeight() != height) {
        setFixedHeight(height);
        updateGeometry();
    }
}

QSize ChatPlainTextView::sizeHint() const { return { 200, height() }; }

QSize ChatPlainTextView::minimumSizeHint() const { return { 40, height() }; }

void ChatPlainTextView::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    updateHeight();
}
