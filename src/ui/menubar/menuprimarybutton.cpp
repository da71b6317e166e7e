/*
 * Draws an accent-coloured action row with a symbol and title at the left and an arrow fixed to
 * the right edge. The title is elided when the row is too narrow, and the tooltip set at
 * construction still gives it in full.
 */
#include "ui/menubar/menuprimarybutton.h"

#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr qreal kInset = 11;
constexpr qreal kSpacing = 7;
constexpr qreal kGlyph = 11;
constexpr qreal kArrow = 9;

} // namespace

MenuPrimaryButton::MenuPrimaryButton(const QString& title, const QString& symbol, QWidget* parent)
    : QVPressButton(parent)
    , m_symbol(symbol)
{
    setFont(QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold));
    setText(title);
    setToolTip(title);
    setFixedHeight(31);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize MenuPrimaryButton::sizeHint() const
{
    const QFontMetricsF fm(font());
    // Everything but the title adds up to 22 + 11 + 21 + 8 + 9 = 71.
    return QSize(std::ceil(kInset * 2 + kGlyph + kSpacing * 3 + fm.horizontalAdvance(text()) + 8 + kArrow), 31);
}

void MenuPrimaryButton::paintButton(QPainter& painter, const QRectF& rect)
{
    const qreal h = hoverProgress();
    QVMaterial::fill(painter, rect, 8, QVPalette::withOpacity(QVTheme::accent(), 0.82 + (1.0 - 0.82) * h));

    const qreal midY = rect.center().y();
    qreal x = rect.left() + kInset;
    QVIcons::paint(painter, QRectF(x, midY - kGlyph / 2, kGlyph, kGlyph), m_symbol, Qt::white);
    x += kGlyph + kSpacing;
    const qreal arrowX = rect.right() - kInset - kArrow;
    painter.setPen(Qt::white);
    painter.setFont(font());
    const QFontMetricsF fm(font());
    // The title may run up to 15 before the arrow. At the hinted width this leaves 7 more than the
    // title needs, so it is not elided there; in a very narrow row the width stops at 0.
    const qreal textWidth = std::max(0.0, arrowX - kSpacing - 8 - x);
    painter.drawText(QRectF(x, rect.top(), textWidth, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
        fm.elidedText(text(), Qt::ElideRight, textWidth));
    QVIcons::paint(painter, QRectF(arrowX, midY - kArrow / 2, kArrow, kArrow), QStringLiteral("arrow.right"),
        QVPalette::white(0.78));

    QVMaterial::strokeInside(painter, rect, 8, QVPalette::white(0.12 + (0.2 - 0.12) * h), QVMaterial::outlineWidth);
}
