/*
 * Draws a small label button and opens a menu from it. The setters store one part each and ask for
 * a repaint, and the ones that can change the width ask for a new layout too. naturalSize and
 * paintButton go through the same parts with the same gaps, so a change to one has to be made in
 * the other. A click runs showMenu, which gets a menu from the factory through buildMenu and picks
 * a side of the button for it.
 */
#include "ui/chat/chatmenubutton.h"

#include "ui/components/platformicon.h"
#include "ui/components/qvhover.h"
#include "ui/theme/qvicons.h"

#include <QFontMetricsF>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

ChatMenuButton::ChatMenuButton(const Look& look, QWidget* parent)
    : QVPressButton(parent)
    , m_look(look)
{
    setFont(look.font);
    setCursor(Qt::ArrowCursor);
    qvHover(this, look.cornerRadius);
    connect(this, &QAbstractButton::clicked, this, &ChatMenuButton::showMenu);
}

void ChatMenuButton::setLeadingSymbol(const QString& symbol)
{
    m_leadingSymbol = symbol;
    updateGeometry();
    update();
}

void ChatMenuButton::setLeadingPlatform(std::optional<AgentPlatform> platform)
{
    m_platform = platform;
    updateGeometry();
    update();
}

void ChatMenuButton::setText(const QString& text)
{
    m_text = text;
    if (accessibleName().isEmpty() || accessibleName() == m_text)
        setAccessibleName(text);
    updateGeometry();
    update();
}

void ChatMenuButton::setTrailingSymbol(const QString& symbol)
{
    m_trailingSymbol = symbol;
    updateGeometry();
    update();
}

void ChatMenuButton::setTint(const QColor& tint)
{
    // The tint does not enter into naturalSize, so a repaint is enough here.
    m_look.tint = tint;
    update();
}

void ChatMenuButton::setMenuFactory(std::function<QMenu*(QWidget*)> factory) { m_factory = std::move(factory); }

QMenu* ChatMenuButton::buildMenu() { return m_factory ? m_factory(this) : nullptr; }

void ChatMenuButton::showMenu()
{
    QMenu* menu = buildMenu();
    if (!menu)
        return;
    // The menu deletes itself on closing, so the factory has to return a new heap object for each
    // call.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // Below the button where the menu fits in the window, else above it (the
    // composer's buttons sit at the window's foot), else where there is more room.
    menu->ensurePolished();
    const int menuHeight = menu->sizeHint().height();
    const QRect frame(window()->mapToGlobal(QPoint()), window()->size());
    const QPoint below = mapToGlobal(QPoint(0, height()));
    const QPoint above = mapToGlobal(QPoint(0, -menuHeight));
    // QRect::bottom() is one less than the real edge, hence the + 1. A window from 100 with height
    // 600 ends at 700, so a button whose foot is at 660 has 40 left.
    const int roomBelow = frame.bottom() + 1 - below.y();
    const int roomAbove = mapToGlobal(QPoint()).y() - frame.top();
    // A menu 200 high with 40 below and 500 above opens above. When neither side fits it, the
    // larger one wins, and a tie goes below.
    menu->popup(menuHeight <= roomBelow || roomBelow >= roomAbove ? below : above);
}

QSize ChatMenuButton::sizeHint() const
{
    return m_look.fixedWidth > 0 ? QSize(m_look.fixedWidth, m_look.height) : naturalSize();
}

// With the default look, a leading symbol, 40 of text and a trailing symbol this gives 14 + 12 +
// 40 + 8 and two gaps of 5, so 84. Gaps count only between parts that are present.
QSize ChatMenuButton::naturalSize() const
{
    qreal width = 2 * m_look.horizontalPadding;
    int parts = 0;
    if (m_platform || !m_leadingSymbol.isEmpty()) {
        width += m_look.leadingSize;
        ++parts;
    }
    if (!m_text.isEmpty()) {
        width += QFontMetricsF(m_look.font).horizontalAdvance(m_text);
        ++parts;
    }
    if (!m_trailingSymbol.isEmpty()) {
        width += m_look.trailingSize;
        ++parts;
    }
    width += std::max(0, parts - 1) * m_look.spacing;
    return { static_cast<int>(std::ceil(width)), m_look.height };
}

void ChatMenuButton::paintButton(QPainter& painter, const QRectF& rect)
{
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_look.fill.alpha() > 0 || m_look.border.alpha() > 0) {
        QPainterPath path;
        // The inset is half the 0.75 pen, which keeps the whole stroke inside the rect.
        path.addRoundedRect(rect.adjusted(0.375, 0.375, -0.375, -0.375), m_look.cornerRadius, m_look.cornerRadius);
        painter.fillPath(path, m_look.fill);
        painter.setPen(QPen(m_look.border, 0.75));
        painter.drawPath(path);
    }
    // Centred when the button is wider than its content.
    qreal x = rect.left() + m_look.horizontalPadding + std::max<qreal>(0, (rect.width() - naturalSize().width()) / 2.0);
    const qreal cy = rect.center().y();
    // A platform icon wins over a leading symbol when both are set, and naturalSize counts the two
    // as one part.
    if (m_platform) {
        PlatformIcon::paint(
            painter, QRectF(x, cy - m_look.leadingSize / 2, m_look.leadingSize, m_look.leadingSize), *m_platform);
        x += m_look.leadingSize + m_look.spacing;
    } else if (!m_leadingSymbol.isEmpty()) {
        QVIcons::paint(painter, QRectF(x, cy - m_look.leadingSize / 2, m_look.leadingSize, m_look.leadingSize),
            m_leadingSymbol, m_look.tint);
        x += m_look.leadingSize + m_look.spacing;
    }
    if (!m_text.isEmpty()) {
        // What is left for the text once the trailing symbol and its gap are set aside; longer
        // text is elided.
        const qreal room = rect.right() - m_look.horizontalPadding - x
            - (m_trailingSymbol.isEmpty() ? 0 : m_look.trailingSize + m_look.spacing);
        const QFontMetricsF metrics(m_look.font);
        const QString shown = metrics.elidedText(m_text, Qt::ElideRight, std::max<qreal>(0, room));
        painter.setFont(m_look.font);
        painter.setPen(m_look.tint);
        const qreal width = metrics.horizontalAdvance(shown);
        painter.drawText(QRectF(x, rect.top(), width + 1, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        // Moves on by the width of the elided text, so the trailing symbol follows the words and
        // not the button's right edge.
        x += width + m_look.spacing;
    }
    if (!m_trailingSymbol.isEmpty()) {
        QVIcons::paint(painter, QRectF(x, cy - m_look.trailingSize / 2, m_look.trailingSize, m_look.trailingSize),
            m_trailingSymbol, m_look.trailingColor.isValid() ? m_look.trailingColor : m_look.tint);
    }
}
