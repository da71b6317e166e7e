/*
 * Paints one agent as a pressable row and keeps it current without replacing the widget. setAgent
 * stores a copy of the session and takes the accessible name and the height from it; paintButton
 * works out the rest, age included, from that copy and the clock. The text is fitted from the
 * right edge inwards: the age takes its width first, then the name and the detail run are elided
 * into what remains. updateInPlace refreshes a whole list of rows while the ids still match by
 * position, and refuses otherwise so that the owner can rebuild.
 */
#include "ui/dashboard/agentrowbutton.h"

#include "support/datehelpers.h"
#include "ui/components/platformicon.h"
#include "ui/components/qvhover.h"
#include "ui/dashboard/overviewfigures.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QPainter>

namespace {

// Qt 6.4 cannot ask a font for tabular digits; they keep the font's own widths.
QFont monospacedDigits(QFont font) { return font; }

// Draws `parts` left to right from `x`, each in its own font and colour, the
// last ones elided into the width left.
void drawRun(QPainter& painter, qreal x, qreal right, qreal top, qreal height,
    const QList<std::tuple<QString, QFont, QColor>>& parts)
{
    // Each part may use the room from its own x up to `right`, and x then moves on by the drawn
    // width plus a 6 px gap. With 100 px of room and a first part 70 px wide, the second starts at
    // 76 and is elided to 24 px; a part that would start at or past `right` ends the run.
    for (const auto& [text, font, color] : parts) {
        if (x >= right)
            return;
        const QFontMetricsF fm(font);
        const QString shown = fm.elidedText(text, Qt::ElideRight, right - x);
        painter.setFont(font);
        painter.setPen(color);
        painter.drawText(QRectF(x, top, right - x, height), Qt::AlignLeft | Qt::AlignVCenter, shown);
        x += fm.horizontalAdvance(shown) + 6;
    }
}

} // namespace

AgentRowButton::AgentRowButton(const AgentSession& agent, Look look, QWidget* parent)
    : QVPressButton(parent, rowPressedScale, rowPressedOpacity)
    , m_look(look)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // This reads m_look through sizeHint, so the look has to be set in the initialiser list.
    setAgent(agent);
    // The full look draws its own hover surface in paintButton, so only the compact one takes the
    // shared effect.
    if (look == Look::Compact)
        qvHover(this, 6);
    setMouseTracking(true);
}

void AgentRowButton::setAgent(const AgentSession& agent)
{
    // Stored first, because sizeHint below looks at the detail in m_agent.
    m_agent = agent;
    setAccessibleName(OverviewFigures::agentAccessibleName(agent));
    setFixedHeight(sizeHint().height()); // a detail line may come or go
    update(); // the age moves on too
}

// Size and ids are checked for the whole list before a row is touched, so a false result leaves
// the rows as they were. The comparison goes by position: the same agents in another order give
// false, and two empty lists give true.
bool AgentRowButton::updateInPlace(const QList<AgentRowButton*>& rows, const QList<AgentSession>& agents)
{
    if (rows.size() != agents.size())
        return false;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows.at(i)->agent().id != agents.at(i).id)
            return false;
    }
    for (qsizetype i = 0; i < rows.size(); ++i)
        rows.at(i)->setAgent(agents.at(i));
    return true;
}

QStringList AgentRowButton::idsOf(const QList<AgentRowButton*>& rows)
{
    QStringList ids;
    for (const AgentRowButton* row : rows)
        ids << row->agent().id;
    return ids;
}

// The sums repeat the offsets used in paintButton (padding, name line, gap, detail run, padding)
// and must change together with them. Compact comes to 45 px; Full to 51, or 68 when the agent has
// a detail line, which Compact does not draw.
QSize AgentRowButton::sizeHint() const
{
    if (m_look == Look::Compact)
        return { 300, 6 + 17 + 2 + 14 + 6 };
    return { 500, 7 + 18 + 3 + 16 + (m_agent.detail ? 3 + 14 : 0) + 7 };
}

void AgentRowButton::paintButton(QPainter& painter, const QRectF& rect)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const bool compact = m_look == Look::Compact;
    const QDateTime now = QDateTime::currentDateTime();
    // Taken from the clock at paint time, so a row's age moves on only when the row is repainted.
    const QString age = DateHelpers::ageString(m_agent.startedAt, now);
    const QString platformName = AgentPlatforms::displayName(m_agent.platform);
    const QColor platformColor = QVTheme::platform(m_agent.platform);

    QList<std::tuple<QString, QFont, QColor>> detail;
    const QFont detailFont = QVFont::style(compact ? QVFont::TextStyle::Caption2 : QVFont::TextStyle::Caption);
    QFont platformFont = detailFont;
    if (compact)
        platformFont.setWeight(QFont::Medium);
    detail.append({ platformName, platformFont, platformColor });
    for (const QString& part : OverviewFigures::agentDetailParts(m_agent))
        detail.append({ part, detailFont, QVPalette::secondary() });

    if (compact) {
        // In a rect 45 px high this leaves 33, exactly the 17 px name, the 2 px gap and the 14 px
        // detail run.
        const QRectF inner = rect.adjusted(2, 6, -2, -6);
        PlatformIcon::paint(painter, QRectF(inner.left() + 2, inner.center().y() - 8, 16, 16), m_agent.platform);
        const qreal x = inner.left() + 20 + 9;
        // Trailing: chevron, then the age in at least 30 px.
        const QRectF chevron(inner.right() - 8, inner.center().y() - 4, 8, 8);
        QVIcons::paint(painter, chevron, QStringLiteral("chevron.right"), QVPalette::tertiary());
        const QFont ageFont = monospacedDigits(QVFont::style(QVFont::TextStyle::Caption2));
        // The minimum lets rows with short ages end their names at the same place. With
        // inner.right() at 290 the chevron starts at 282, the age spans 243 to 273 and the text
        // must stop at 234.
        const qreal ageWidth = std::max<qreal>(30, QFontMetricsF(ageFont).horizontalAdvance(age));
        const QRectF ageRect(chevron.left() - 9 - ageWidth, inner.top(), ageWidth, inner.height());
        painter.setFont(ageFont);
        painter.setPen(QVPalette::secondary());
        painter.drawText(ageRect, Qt::AlignRight | Qt::AlignVCenter, age);
        const qreal right = ageRect.left() - 9;
        const QFont nameFont = QVFont::style(QVFont::TextStyle::Callout, QFont::Medium);
        painter.setFont(nameFont);
        painter.setPen(QVPalette::primary());
        painter.drawText(QRectF(x, inner.top(), right - x, 17), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(nameFont).elidedText(m_agent.name, Qt::ElideRight, right - x));
        // The age is centred over the full height here, so the detail run has to stop before it
        // just as the name does.
        drawRun(painter, x, right, inner.top() + 17 + 2, 14, detail);
        return;
    }

    const qreal hover = hoverProgress();
    if (hover > 0) {
        const QRectF box = rect.adjusted(0.5, 0.5, -0.5, -0.5);
        QVMaterial::surface(painter, box, 8, QVPalette::white(0.05 * hover), QVPalette::white(0.045 * hover));
    }
    const QRectF inner = rect.adjusted(8, 7, -8, -7);
    PlatformIcon::paint(painter, QRectF(inner.left(), inner.top() + 1, 18, 18), m_agent.platform);
    const qreal x = inner.left() + 18 + 12;
    const qreal arrowSide = 12;
    // The hover opacity applies to the arrow alone, hence the save and restore; multiplying keeps
    // whatever opacity the painter already carries.
    painter.save();
    painter.setOpacity(painter.opacity() * hover);
    // The arrow slides in from 2 px further left as hover goes from 0 to 1.
    QVIcons::paint(painter, QRectF(inner.right() - arrowSide - 2 * (1 - hover), inner.top() + 3, arrowSide, arrowSide),
        QStringLiteral("arrow.up.right.square"), QVPalette::tertiary());
    painter.restore();
    // The arrow's room is reserved even while it is invisible, so the age and name do not shift on
    // hover.
    const qreal right = inner.right() - arrowSide - 12;
    const QFont ageFont = monospacedDigits(QVFont::style(QVFont::TextStyle::Caption));
    const qreal ageWidth = QFontMetricsF(ageFont).horizontalAdvance(age);
    painter.setFont(ageFont);
    painter.setPen(QVPalette::secondary());
    painter.drawText(QRectF(right - ageWidth, inner.top(), ageWidth, 18), Qt::AlignRight | Qt::AlignVCenter, age);
    const QFont nameFont = QVFont::style(QVFont::TextStyle::Body, QFont::Medium);
    const qreal nameRight = right - ageWidth - 8;
    painter.setFont(nameFont);
    painter.setPen(QVPalette::primary());
    painter.drawText(QRectF(x, inner.top(), nameRight - x, 18), Qt::AlignLeft | Qt::AlignVCenter,
        QFontMetricsF(nameFont).elidedText(m_agent.name, Qt::ElideRight, nameRight - x));
    // The age takes up only the first line in this look, so the detail run may extend beneath it
    // up to `right`.
    drawRun(painter, x, right, inner.top() + 18 + 3, 16, detail);
    // The offset 18 + 3 + 16 + 3 places this line right below the run, in the 17 px that sizeHint
    // adds under the same condition.
    if (m_agent.detail) {
        const QFont font = QVFont::style(QVFont::TextStyle::Caption2);
        painter.setFont(font);
        painter.setPen(QVPalette::tertiary());
        painter.drawText(QRectF(x, inner.top() + 18 + 3 + 16 + 3, right - x, 14), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(font).elidedText(*m_agent.detail, Qt::ElideRight, right - x));
    }
}
