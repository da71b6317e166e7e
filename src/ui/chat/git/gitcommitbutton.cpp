/*
 * Paints a flat accent-coloured button with an icon on the left, a hint on the right and the title
 * in the space between. The hint is only drawn: no key is bound in this class. The height comes to
 * 28 because the fixed vertical policy follows sizeHint().
 */
#include "ui/chat/git/gitcommitbutton.h"

#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QPainter>
#include <QPainterPath>

using namespace Qt::StringLiterals;

namespace {
const QString shortcutHint = u"Ctrl+\u21A9"_s;
}

GitCommitButton::GitCommitButton(QWidget* parent)
    : QVPressButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(28);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize GitCommitButton::sizeHint() const { return { 160, 28 }; }

void GitCommitButton::paintButton(QPainter& painter, const QRectF& rect)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(shape, QVTheme::accent());

    const QRectF inner = rect.adjusted(9, 0, -9, 0);
    const QFont font = QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold);
    QVIcons::paint(painter, QRectF(inner.left(), inner.center().y() - 6, 12, 12), u"checkmark"_s, Qt::white);
    const QFont hintFont = QVFont::style(QVFont::TextStyle::Caption2);
    // The hint is measured first because the title gives way to it: at 160 wide, inner is 142, and
    // a hint of 40 leaves 142 - 18 - 40 - 6 = 78 before the title is elided.
    const qreal hintWidth = QFontMetricsF(hintFont).horizontalAdvance(shortcutHint);
    painter.setFont(hintFont);
    painter.setPen(QColor(255, 255, 255, 170));
    painter.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, shortcutHint);
    painter.setFont(font);
    painter.setPen(Qt::white);
    const QRectF titleRect = inner.adjusted(18, 0, -hintWidth - 6, 0);
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(font).elidedText(text(), Qt::ElideRight, titleRect.width()));
}
