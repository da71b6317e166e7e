/*
 * Draws and sizes a tinted capsule button holding a glyph and a title. The setters store a value
 * and schedule a repaint; the title setter also asks the layout for a new width, since sizeHint()
 * is computed from the text. paintButton() reads the same font and constants as sizeHint(), so the
 * two must change together.
 */
#include "ui/menubar/menuchipbutton.h"

#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr qreal kGlyph = 10;
constexpr qreal kSpacing = 4;
constexpr qreal kInset = 8;

} // namespace

MenuChipButton::MenuChipButton(const QString& title, const QString& symbol, const QColor& tint,
    const std::optional<QString>& helpText, QWidget* parent)
    : QVPressButton(parent)
    , m_symbol(symbol)
    , m_tint(tint)
    , m_helpText(helpText)
{
    setFont(QVFont::style(QVFont::TextStyle::Caption2, QFont::DemiBold));
    setText(title);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    updateToolTip();
}

void MenuChipButton::setTitle(const QString& title)
{
    setText(title);
    updateToolTip();
    updateGeometry();
    update();
}

void MenuChipButton::setSymbol(const QString& symbol)
{
    m_symbol = symbol;
    update();
}

void MenuChipButton::setTint(const QColor& tint)
{
    m_tint = tint;
    update();
}

void MenuChipButton::setHelpText(const std::optional<QString>& helpText)
{
    m_helpText = helpText;
    updateToolTip();
}

// Runs after each change of title or help text, because without help text the tooltip is the
// title. An empty but present help text still counts as set and is used as it is.
void MenuChipButton::updateToolTip() { setToolTip(m_helpText.value_or(text())); }

QSize MenuChipButton::sizeHint() const
{
    const QFontMetricsF fm(font());
    // Rounded up so that a fractional text width is never cut: a title 41.3 wide gives 16 + 10 + 4
    // + 41.3 = 71.3, hence 72.
    return QSize(std::ceil(kInset * 2 + kGlyph + kSpacing + fm.horizontalAdvance(text())), 24);
}

void MenuChipButton::paintButton(QPainter& painter, const QRectF& rect)
{
    const qreal h = hoverProgress();
    const QRectF chip(rect.left(), rect.center().y() - 12, rect.width(), 24);
    const qreal radius = chip.height() / 2;
    // The fill goes from 9 % to 16 % opacity as hover progress runs from 0 to 1; halfway it is
    // 12.5 %.
    QVMaterial::fill(painter, chip, radius, QVPalette::withOpacity(m_tint, 0.09 + (0.16 - 0.09) * h));
    QVMaterial::strokeInside(
        painter, chip, radius, QVPalette::withOpacity(m_tint, 0.16 + (0.28 - 0.16) * h), QVMaterial::outlineWidth);

    const QFontMetricsF fm(font());
    const qreal contentWidth = kGlyph + kSpacing + fm.horizontalAdvance(text());
    // Glyph, gap and title are centred as one group, so a chip wider than its hint keeps equal
    // space on both sides.
    const qreal x = chip.center().x() - contentWidth / 2;
    QVIcons::paint(painter, QRectF(x, chip.center().y() - kGlyph / 2, kGlyph, kGlyph), m_symbol, m_tint);
    painter.setPen(m_tint);
    painter.setFont(font());
    painter.drawText(QRectF(x + kGlyph + kSpacing, chip.top(), contentWidth, chip.height()),
        Qt::AlignVCenter | Qt::AlignLeft, text());
}
