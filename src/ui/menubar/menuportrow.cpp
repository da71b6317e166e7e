/*
 * Draws one local server as a clickable row: a status tile, project over command, then the host
 * text and an arrow. The row holds a copy of its port, and setPort() is the only way to change it;
 * the painted texts are taken from that copy. Painting works inwards from both edges, so the
 * project and command share whatever width the fixed parts leave.
 */
#include "ui/menubar/menuportrow.h"

#include "ui/components/qvhover.h"
#include "ui/menubar/menubartexts.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QPainter>

namespace {

constexpr qreal insetX = 7;
constexpr qreal insetY = 6;
constexpr qreal tileSide = 25;
constexpr qreal spacing = 9;

QFont projectFont() { return QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold); }
QFont commandFont() { return QVFont::style(QVFont::TextStyle::Caption2); }
QFont hostFont() { return QVFont::style(QVFont::TextStyle::Caption2, QFont::DemiBold); }

} // namespace

MenuPortRow::MenuPortRow(QWidget* parent)
    : QVPressButton(parent, rowPressedScale, rowPressedOpacity)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    qvHover(this, 8);
}

void MenuPortRow::setPort(const LocalPort& port)
{
    // An equal port is ignored, which spares unchanged rows a repaint when the list is refreshed.
    if (port == m_port)
        return;
    m_port = port;
    setAccessibleName(MenuBarTexts::portAccessibleName(port));
    update();
}

QString MenuPortRow::hostText() const { return MenuBarTexts::portHostText(m_port); }

QSize MenuPortRow::sizeHint() const
{
    // The 2 is the gap between the two text lines and has to match the one used in paintButton().
    const qreal texts = QFontMetricsF(projectFont()).height() + 2 + QFontMetricsF(commandFont()).height();
    // The taller of tile and text decides the height. With lines of 15 and 13 the text needs 30,
    // more than the tile's 25, so the row is 30 + 12 = 42 high.
    return QSize(240, qCeil(std::max(tileSide, texts) + 2 * insetY));
}

void MenuPortRow::paintButton(QPainter& painter, const QRectF& rect)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF content = rect.adjusted(insetX, insetY, -insetX, -insetY);
    const qreal midY = content.center().y();

    const QRectF tile(content.left(), midY - tileSide / 2, tileSide, tileSide);
    QVMaterial::fill(painter, tile, 6, QVPalette::withOpacity(QVTheme::working(), 0.1));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QVTheme::working());
    // A dot 6 wide, centred in the tile.
    painter.drawEllipse(QRectF(tile.center().x() - 3, tile.center().y() - 3, 6, 6));

    const qreal arrow = 8;
    const QRectF arrowRect(content.right() - arrow, midY - arrow / 2, arrow, arrow);
    QVIcons::paint(painter, arrowRect, QStringLiteral("arrow.up.right"), QVPalette::tertiary());

    const QFontMetricsF hostMetrics(hostFont());
    const QString host = hostText();
    const qreal hostWidth = hostMetrics.horizontalAdvance(host);
    // The host text is placed to the left of the arrow at its full measured width. It is not
    // elided, so a long one takes space from the project and command.
    const QRectF hostRect(
        arrowRect.left() - spacing - hostWidth, midY - hostMetrics.height() / 2, hostWidth, hostMetrics.height());
    painter.setFont(hostFont());
    painter.setPen(QVTheme::accent());
    painter.drawText(hostRect, Qt::AlignRight | Qt::AlignVCenter, host);

    const qreal textLeft = tile.right() + spacing;
    // In a row 240 wide the arrow starts at 225. A host text 90 wide then starts at 126, the texts
    // start at 41, and 126 − 8 − 41 = 77 is left for them. The floor of 0 covers a row too narrow
    // for any text.
    const qreal textWidth = std::max<qreal>(0, hostRect.left() - 8 - textLeft);
    const QFontMetricsF project(projectFont());
    const QFontMetricsF command(commandFont());
    // Centres the two lines as one block on the row's middle, whatever their font heights are.
    const qreal top = midY - (project.height() + 2 + command.height()) / 2;
    painter.setFont(projectFont());
    painter.setPen(QVPalette::primary());
    painter.drawText(QRectF(textLeft, top, textWidth, project.height()), Qt::AlignLeft | Qt::AlignVCenter,
        project.elidedText(m_port.projectName(), Qt::ElideRight, textWidth));
    painter.setFont(commandFont());
    painter.setPen(QVPalette::secondary());
    painter.drawText(QRectF(textLeft, top + project.height() + 2, textWidth, command.height()),
        Qt::AlignLeft | Qt::AlignVCenter, command.elidedText(m_port.displayCommand(), Qt::ElideRight, textWidth));
}
