/*
 * Paints one agent as a single hand-drawn row instead of a layout of child widgets. setAgent
 * stores the agent and its formatted age and schedules a repaint when either differs. paintButton
 * then places everything from the outside in: icon at the left, chevron and right column at the
 * right, and the name and secondary text in what remains. sizeHint uses the same fonts and insets
 * as the painting, so both have to change together.
 */
#include "ui/menubar/menuagentrow.h"

#include "support/datehelpers.h"
#include "ui/components/platformicon.h"
#include "ui/components/qvhover.h"
#include "ui/menubar/menubartexts.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QPainter>

namespace {

constexpr qreal insetX = 7;
constexpr qreal insetY = 6;
constexpr qreal iconSide = 25;
constexpr qreal spacing = 9;

QFont nameFont() { return QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold); }
QFont secondaryFont() { return QVFont::style(QVFont::TextStyle::Caption2); }
QFont contextFont() { return QVFont::style(QVFont::TextStyle::Caption2, QFont::DemiBold); }

} // namespace

MenuAgentRow::MenuAgentRow(QWidget* parent)
    : QVPressButton(parent, rowPressedScale, rowPressedOpacity)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    qvHover(this, 8);
}

void MenuAgentRow::setAgent(const AgentSession& agent, const QDateTime& now)
{
    // The formatted age is compared, not `now`, so frequent calls cause no repaint while the
    // visible text stays the same.
    const QString age = DateHelpers::ageString(agent.startedAt, now);
    if (agent == m_agent && age == m_age)
        return;
    m_agent = agent;
    m_age = age;
    setAccessibleName(MenuBarTexts::agentAccessibleName(agent));
    update();
}

QString MenuAgentRow::secondaryText() const { return MenuBarTexts::agentSecondaryText(m_agent); }

QString MenuAgentRow::contextText() const
{
    const std::optional<MenuColoredText> context = MenuBarTexts::agentContextText(m_agent);
    return context ? context->text : QString();
}

QSize MenuAgentRow::sizeHint() const
{
    // The taller of the icon and the two text lines with their gap of 2 decides the height. The
    // icon alone needs 25 + 2 * 6 = 37, which is therefore the minimum.
    const qreal texts = QFontMetricsF(nameFont()).height() + 2 + QFontMetricsF(secondaryFont()).height();
    return QSize(240, qCeil(std::max(iconSide, texts) + 2 * insetY));
}

void MenuAgentRow::paintButton(QPainter& painter, const QRectF& rect)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF content = rect.adjusted(insetX, insetY, -insetX, -insetY);
    const qreal midY = content.center().y();

    // Icon with the live dot at its lower right, ringed in the popover's colour.
    const QRectF tile(content.left(), midY - iconSide / 2, iconSide, iconSide);
    // The icon is drawn at 21 in the lower right of its 25 square, which leaves 4 free at the top
    // and left.
    PlatformIcon::paint(painter, QRectF(tile.right() - 21, tile.bottom() - 21, 21, 21), m_agent.platform);
    // The dot reaches 2 beyond the square's lower right corner and is drawn after the icon so that
    // it covers it.
    const QRectF dot(tile.right() - 7 + 2, tile.bottom() - 7 + 2, 7, 7);
    painter.setBrush(QVTheme::working());
    painter.setPen(QPen(QVCanvas::sidebar(), 1.5));
    painter.drawEllipse(dot);

    // Trailing chevron, then the right column (context fill above the age).
    const qreal chevron = 8;
    const QRectF chevronRect(content.right() - chevron, midY - chevron / 2, chevron, chevron);
    QVIcons::paint(painter, chevronRect, QStringLiteral("chevron.right"), QVPalette::tertiary());

    const QFontMetricsF small(secondaryFont());
    const QFontMetricsF smallBold(contextFont());
    const std::optional<MenuColoredText> context = MenuBarTexts::agentContextText(m_agent);
    // Both lines share one right-aligned column as wide as the longer of them. It is measured
    // before the left texts, because it decides how much room they get.
    qreal rightWidth = small.horizontalAdvance(m_age);
    if (context)
        rightWidth = std::max(rightWidth, smallBold.horizontalAdvance(context->text));
    const qreal rightEdge = chevronRect.left() - spacing;
    // Without a context text the age is centred on its own rather than left in the lower half.
    const qreal rightHeight = context ? smallBold.height() + 2 + small.height() : small.height();
    qreal y = midY - rightHeight / 2;
    if (context) {
        painter.setFont(contextFont());
        painter.setPen(context->color);
        painter.drawText(QRectF(rightEdge - rightWidth, y, rightWidth, smallBold.height()),
            Qt::AlignRight | Qt::AlignVCenter, context->text);
        y += smallBold.height() + 2;
    }
    painter.setFont(secondaryFont());
    painter.setPen(QVPalette::tertiary());
    painter.drawText(
        QRectF(rightEdge - rightWidth, y, rightWidth, small.height()), Qt::AlignRight | Qt::AlignVCenter, m_age);

    // The texts take what is left between the icon and the right column.
    const qreal textLeft = tile.right() + spacing;
    // In a row 240 wide the right edge is 233 - 8 - 9 = 216 and the texts start at 7 + 25 + 9 =
    // 41. A right column of 40 then leaves 216 - 40 - 4 - 41 = 131. The lower bound of 0 keeps a
    // very narrow row from producing a negative width.
    const qreal textWidth = std::max<qreal>(0, rightEdge - rightWidth - 4 - textLeft);
    const QFontMetricsF name(nameFont());
    const qreal textsHeight = name.height() + 2 + small.height();
    const qreal top = midY - textsHeight / 2;
    painter.setFont(nameFont());
    painter.setPen(QVPalette::primary());
    painter.drawText(QRectF(textLeft, top, textWidth, name.height()), Qt::AlignLeft | Qt::AlignVCenter,
        name.elidedText(m_agent.name, Qt::ElideRight, textWidth));
    painter.setFont(secondaryFont());
    painter.setPen(QVPalette::secondary());
    // Name and secondary text are elided separately, so a long folder or model name does not
    // shorten the agent's name.
    painter.drawText(QRectF(textLeft, top + name.height() + 2, textWidth, small.height()),
        Qt::AlignLeft | Qt::AlignVCenter, small.elidedText(secondaryText(), Qt::ElideRight, textWidth));
}
