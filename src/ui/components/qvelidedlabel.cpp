/*
 * Draws one line of text cut to the widget's present width. shownText() does the cutting for both
 * the painting and the tooltip, so the two agree; setText() and resizeEvent() refresh the tooltip
 * because either can change whether the text fits.
 */
#include "ui/components/qvelidedlabel.h"

#include <QPainter>

#include <cmath>

QVElidedLabel::QVElidedLabel(
    const QString& text, const QFont& font, const QColor& color, Qt::TextElideMode mode, QWidget* parent)
    : QWidget(parent)
    , m_text(text)
    , m_color(color)
    , m_mode(mode)
{
    setFont(font);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void QVElidedLabel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    setAccessibleName(text);
    updateGeometry();
    updateToolTip();
    update();
}

void QVElidedLabel::setColor(const QColor& color)
{
    m_color = color;
    update();
}

QString QVElidedLabel::shownText() const { return fontMetrics().elidedText(m_text, m_mode, width()); }

QSize QVElidedLabel::sizeHint() const
{
    const QFontMetricsF fm(font());
    // Rounded up with a pixel to spare, so that the hinted width does not itself cut the text:
    // 80.3 gives 82.
    return QSize(int(std::ceil(fm.horizontalAdvance(m_text))) + 1, int(std::ceil(fm.height())));
}

QSize QVElidedLabel::minimumSizeHint() const
{
    const QFontMetricsF fm(font());
    // Room for three ellipses: one that is 9.2 wide gives 10 * 3 = 30.
    return QSize(int(std::ceil(fm.horizontalAdvance(QStringLiteral("\u2026")))) * 3, int(std::ceil(fm.height())));
}

void QVElidedLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(m_color);
    painter.drawText(rect(), Qt::AlignVCenter | Qt::AlignLeft, shownText());
}

void QVElidedLabel::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateToolTip();
}

void QVElidedLabel::updateToolTip() { setToolTip(shownText() == m_text ? QString() : m_text); }
