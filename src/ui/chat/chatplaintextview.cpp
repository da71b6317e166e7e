#include "ui/chat/chatplaintextview.h"

#include "chat/chatmarkdown.h"
#include "ui/chat/chatblockstyle.h"

#include <QApplication>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStyleOptionSlider>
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

// Thin scroll bars: a rounded handle on nothing, no arrows. One style serves
// every view (a style sheet per view costs each view a style of its own and
// a cache of rules for each of its widgets).
class ThinScrollBarStyle final : public QProxyStyle {
public:
    static constexpr int extent = 7;
    static constexpr int minimumHandle = 24;

    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_ScrollBarExtent)
            return extent;
        if (metric == PM_ScrollBarSliderMin)
            return minimumHandle;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option, SubControl part,
        const QWidget* widget) const override
    {
        const auto* bar = qstyleoption_cast<const QStyleOptionSlider*>(option);
        if (control != CC_ScrollBar || !bar)
            return QProxyStyle::subControlRect(control, option, part, widget);
        const bool horizontal = bar->orientation == Qt::Horizontal;
        const QRect groove = horizontal ? bar->rect.adjusted(4, 0, -4, -1) : bar->rect.adjusted(0, 4, -1, -4);
        const int length = horizontal ? groove.width() : groove.height();
        const qint64 range = qint64(bar->maximum) - bar->minimum;
        int handle = range > 0 ? int(qint64(bar->pageStep) * length / (range + bar->pageStep)) : length;
        handle = std::clamp(handle, std::min(minimumHandle, length), std::max(length, 0));
        const int start = sliderPositionFromValue(
            bar->minimum, bar->maximum, bar->sliderPosition, std::max(0, length - handle), bar->upsideDown);
        const QRect slider = horizontal ? QRect(groove.x() + start, groove.y(), handle, groove.height())
                                        : QRect(groove.x(), groove.y() + start, groove.width(), handle);
        switch (part) {
        case SC_ScrollBarGroove:
            return groove;
        case SC_ScrollBarSlider:
            return slider;
        case SC_ScrollBarSubPage:
            return horizontal ? QRect(groove.topLeft(), QPoint(slider.left() - 1, groove.bottom()))
                              : QRect(groove.topLeft(), QPoint(groove.right(), slider.top() - 1));
        case SC_ScrollBarAddPage:
            return horizontal ? QRect(QPoint(slider.right() + 1, groove.top()), groove.bottomRight())
                              : QRect(QPoint(groove.left(), slider.bottom() + 1), groove.bottomRight());
        default:
            return {};
        }
    }

    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget) const override
    {
        if (control != CC_ScrollBar)
            return QProxyStyle::drawComplexControl(control, option, painter, widget);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(Qt::NoPen);
        painter->setBrush(QColor(255, 255, 255, 46));
        painter->drawRoundedRect(QRectF(subControlRect(control, option, SC_ScrollBarSlider, widget)), 3, 3);
        painter->restore();
    }
};

QStyle* thinScrollBars()
{
    static QPointer<ThinScrollBarStyle> style;
    if (!style) {
        style = new ThinScrollBarStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace

ChatPlainTextView::ChatPlainTextView(
    const QFont& font, const QColor& color, int padding, int maximumContentHeight, QWidget* parent)
    : QPlainTextEdit(parent)
    , m_padding(padding)
    , m_maximumHeight(maximumContentHeight)
{
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    setLineWrapMode(QPlainTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    setFont(font);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setViewportMargins(0, 0, 0, 0);
    horizontalScrollBar()->setStyle(thinScrollBars());
    verticalScrollBar()->setStyle(thinScrollBars());
    document()->setDocumentMargin(padding);
    QPalette p = palette();
    p.setColor(QPalette::Base, Qt::transparent);
    p.setColor(QPalette::Text, color);
    setPalette(p);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setText(QString());
}

void ChatPlainTextView::setDiffColouring(bool on)
{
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
    if (available > 0 && m_longestLine + 2 * m_padding > available)
        height += horizontalScrollBar()->sizeHint().height();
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
