/*
 * Computes the size and colours of a small pill button and paints it. The three colour getters
 * work from the tone at the moment of the call, and the fill and stroke also from the hover
 * progress, so nothing is cached and a repaint is enough to show a new state. sizeHint and
 * paintButton measure symbol and text with the same font and constants; a change to one must be
 * made in the other.
 */
#include "ui/dashboard/ports/portcontrolbutton.h"

#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr qreal kHeight = 28;
constexpr qreal kRadius = 7;
constexpr qreal kGlyph = 11;
constexpr qreal kGap = 5;

// Linear blend: t = 0 gives rest and t = 1 gives hovered, so between(0.17, 0.24, 0.5) is 0.205.
qreal between(qreal rest, qreal hovered, qreal t) { return rest + (hovered - rest) * t; }

} // namespace

PortControlButton::PortControlButton(
    const QString& title, const QString& symbol, Tone tone, qreal horizontalPadding, QWidget* parent)
    : QVPressButton(parent)
    , m_symbol(symbol)
    , m_tone(tone)
    , m_padding(horizontalPadding)
{
    setText(title);
    setFont(QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
}

void PortControlButton::setTone(Tone tone)
{
    // The tone affects colours but not the measured width, so unlike setSymbol and setTitle this
    // needs no updateGeometry.
    m_tone = tone;
    update();
}

void PortControlButton::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    updateGeometry();
    update();
}

void PortControlButton::setTitle(const QString& title)
{
    setText(title);
    updateGeometry();
    update();
}

QColor PortControlButton::backgroundColor() const
{
    const qreal h = hoverProgress();
    switch (m_tone) {
    case Tone::Accent:
        return QVPalette::withOpacity(QVTheme::accent(), between(0.17, 0.24, h));
    case Tone::Neutral:
        return QVPalette::white(between(0.052, 0.085, h));
    case Tone::Success:
        return QVPalette::withOpacity(QVTheme::working(), between(0.13, 0.18, h));
    }
    return {};
}

QColor PortControlButton::strokeColor() const
{
    const qreal h = hoverProgress();
    switch (m_tone) {
    case Tone::Accent:
        return QVPalette::withOpacity(QVTheme::accent(), between(0.24, 0.34, h));
    case Tone::Neutral:
        return QVPalette::white(between(0.075, 0.12, h));
    case Tone::Success:
        return QVPalette::withOpacity(QVTheme::working(), between(0.22, 0.30, h));
    }
    return {};
}

QColor PortControlButton::labelColor() const
{
    QColor color;
    switch (m_tone) {
    case Tone::Accent:
        color = QVPalette::withOpacity(QVPalette::primary(), 0.94);
        break;
    case Tone::Neutral:
        color = QVPalette::withOpacity(QVPalette::primary(), 0.82);
        break;
    case Tone::Success:
        color = QVTheme::working();
        break;
    }
    return isEnabled() ? color : QVPalette::withOpacity(color, 0.46);
}

QSize PortControlButton::sizeHint() const
{
    const QFontMetricsF fm(font());
    const qreal glyph = m_symbol.isEmpty() ? 0 : kGlyph + kGap;
    // Rounds up so that a fractional text width is not cut: padding 10, a symbol and 40.2 px of
    // text give 20 + 16 + 40.2 = 76.2, hence 77 by 28.
    return QSize(int(std::ceil(m_padding * 2 + glyph + fm.horizontalAdvance(text()))), int(kHeight));
}

void PortControlButton::paintButton(QPainter& painter, const QRectF& rect)
{
    const QRectF pill(rect.left(), rect.center().y() - kHeight / 2, rect.width(), kHeight);
    QVMaterial::surface(painter, pill, kRadius, backgroundColor(), strokeColor());
    const QColor label = labelColor();
    const QFontMetricsF fm(font());
    const qreal glyph = m_symbol.isEmpty() ? 0 : kGlyph + kGap;
    const qreal width = glyph + fm.horizontalAdvance(text());
    // Symbol, gap and text are centred as one block, so without a symbol the text alone sits in
    // the middle.
    qreal x = pill.center().x() - width / 2;
    if (!m_symbol.isEmpty()) {
        QVIcons::paint(painter, QRectF(x, pill.center().y() - kGlyph / 2, kGlyph, kGlyph), m_symbol, label);
        x += glyph;
    }
    painter.setFont(font());
    painter.setPen(label);
    painter.drawText(QRectF(x, pill.top(), width - glyph + 1, pill.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}
