/*
 * Wraps, measures and paints plain text in one colour. visibleLines() does the wrapping for both
 * heightForWidth() and paintEvent(), so the measured height and the drawn lines agree. The size
 * hint and the last height are cached; a change of text, line limit or font must call
 * forgetMeasures() before updateGeometry(), or the layout is given old sizes. Colour and alignment
 * need only a repaint.
 */
#include "ui/components/qvtextlabel.h"

#include "ui/theme/qvpalette.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>

#include <cmath>

QVTextLabel::QVTextLabel(const QString& text, QWidget* parent)
    : QWidget(parent)
    , m_color(QVPalette::primary())
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setText(text);
}

void QVTextLabel::setText(const QString& text)
{
    // An empty text from the constructor ends here too, as m_text starts empty.
    if (text == m_text)
        return;
    m_text = text;
    forgetMeasures();
    setAccessibleName(text);
    updateGeometry();
    update();
}

void QVTextLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

void QVTextLabel::setMaxLines(int lines)
{
    m_maxLines = std::max(0, lines);
    forgetMeasures();
    updateGeometry();
    update();
}

void QVTextLabel::setAlignment(Qt::Alignment alignment)
{
    m_alignment = alignment;
    update();
}

void QVTextLabel::forgetMeasures()
{
    // No real widget width is -1, so the next heightForWidth() measures again.
    m_heightWidth = -1;
    m_sizeHint = QSize();
}

QStringList QVTextLabel::visibleLines(qreal width) const
{
    QStringList lines;
    if (m_text.isEmpty() || width <= 0)
        return lines;
    QString text = m_text;
    // QTextLayout breaks at a line separator, not at a newline. The swap is one character for one,
    // so the line offsets below still fit the text.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    const QFontMetricsF fm(font());

    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // With a limit of 2 this holds once one line is stored; with 0, meaning unlimited, it
        // never does.
        const bool last = m_maxLines > 0 && lines.size() == m_maxLines - 1;
        if (last) {
            // The last permitted line takes all the remaining text, not just its own piece, so
            // that elidedText() can see there is more and add the ellipsis. Breaks become spaces
            // because the rest has to fit on one line.
            QString rest = text.mid(line.textStart());
            rest.replace(QChar::LineSeparator, QLatin1Char(' '));
            lines.append(fm.elidedText(rest.trimmed(), Qt::ElideRight, width));
            break;
        }
        QString piece = text.mid(line.textStart(), line.textLength());
        // A line's length can include the separator that ended it, which must not be drawn.
        piece.remove(QChar::LineSeparator);
        lines.append(piece.trimmed());
    }
    layout.endLayout();
    return lines;
}

QSize QVTextLabel::sizeHint() const
{
    if (m_sizeHint.isValid())
        return m_sizeHint;
    const QFontMetricsF fm(font());
    // The text's width measured as one line, but at most 480; longer text wraps at that width.
    const int width = std::ceil(std::min<qreal>(fm.horizontalAdvance(m_text), 480));
    m_sizeHint = QSize(width, heightForWidth(std::max(width, 1)));
    return m_sizeHint;
}

QSize QVTextLabel::minimumSizeHint() const
{
    const QFontMetricsF fm(font());
    return QSize(std::ceil(fm.horizontalAdvance(QStringLiteral("Wm…"))), std::ceil(fm.height()));
}

int QVTextLabel::heightForWidth(int width) const
{
    if (width == m_heightWidth)
        return m_height;
    const QFontMetricsF fm(font());
    // An empty text has no lines but still gets the height of one.
    const qsizetype count = std::max<qsizetype>(1, visibleLines(width).size());
    m_heightWidth = width;
    // Leading counts only between lines, so the last one's is taken off: 3 lines with a spacing of
    // 20 and a leading of 2 give 58.
    m_height = std::ceil(count * fm.lineSpacing() - fm.leading());
    return m_height;
}

void QVTextLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(m_color);
    painter.setFont(font());
    const QFontMetricsF fm(font());
    const QStringList lines = visibleLines(width());
    const qreal blockHeight = lines.size() * fm.lineSpacing() - fm.leading();
    qreal y = 0;
    if (m_alignment & Qt::AlignVCenter)
        y = (height() - blockHeight) / 2;
    else if (m_alignment & Qt::AlignBottom)
        y = height() - blockHeight;
    const Qt::Alignment horizontal = m_alignment & Qt::AlignHorizontal_Mask;
    for (const QString& line : lines) {
        // The vertical alignment is already in y, so each line sits at the top of its own strip
        // and only the horizontal flags pass through.
        painter.drawText(QRectF(0, y, width(), fm.lineSpacing()), int(horizontal | Qt::AlignTop), line);
        y += fm.lineSpacing();
    }
}

void QVTextLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange) {
        forgetMeasures();
        updateGeometry();
        update();
    }
    QWidget::changeEvent(event);
}
