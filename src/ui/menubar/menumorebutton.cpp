/*
 * Draws a full-width row whose title and trailing arrow are centred together over a faint tile.
 * sizeHint() and paintButton() measure the same text with the same gap and arrow size, so a change
 * to one has to be made in the other.
 */
#include "ui/menubar/menumorebutton.h"

#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QPainter>

#include <cmath>

namespace {

constexpr qreal kSpacing = 5;
constexpr qreal kArrow = 9;

} // namespace

MenuMoreButton::MenuMoreButton(const QString& title, QWidget* parent)
    : QVPressButton(parent)
{
    setFont(QVFont::style(QVFont::TextStyle::Caption2, QFont::Medium));
    setText(title);
    setFixedHeight(27);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MenuMoreButton::setTitle(const QString& title)
{
    setText(title);
    // The hint depends on the text, so the layout has to ask for it again.
    updateGeometry();
    update();
}

QSize MenuMoreButton::sizeHint() const
{
    const QFontMetricsF fm(font());
    // The 24 leaves 12 on each side of the group: a title 60 wide gives 60 + 5 + 9 + 24 = 98.
    return QSize(std::ceil(fm.horizontalAdvance(text()) + kSpacing + kArrow + 24), 27);
}

void MenuMoreButton::paintButton(QPainter& painter, const QRectF& rect)
{
    const qreal h = hoverProgress();
    QVMaterial::fill(painter, rect, 7, QVPalette::white(0.022 + (0.055 - 0.022) * h));
    const QColor foreground = QVPalette::mix(QVPalette::secondary(), QVPalette::primary(), h);
    const QFontMetricsF fm(font());
    const qreal textWidth = fm.horizontalAdvance(text());
    // Start of the centred group. In a row 200 wide with a title 60 wide the group takes 74, so it
    // starts 63 from the left.
    const qreal x = rect.center().x() - (textWidth + kSpacing + kArrow) / 2;
    painter.setPen(foreground);
    painter.setFont(font());
    // The extra pixel keeps rounding of the measured width from clipping the last letter.
    painter.drawText(QRectF(x, rect.top(), textWidth + 1, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    QVIcons::paint(painter, QRectF(x + textWidth + kSpacing, rect.center().y() - kArrow / 2, kArrow, kArrow),
        QStringLiteral("arrow.right"), foreground);
    QVMaterial::strokeInside(painter, rect, 7, QVPalette::white(0.04 + (0.09 - 0.04) * h), 0.5);
}
