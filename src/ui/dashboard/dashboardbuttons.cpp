/*
 * Implements the dashboard frame's text row, its badged symbol button and its spinner. The two
 * buttons keep a little state, ask for a repaint when it is set to something new, and draw from it
 * in paintButton, while qvHover adds their hover effect. The spinner counts frames with a timer
 * that runs only between its show and hide events. Its static paint takes the frame number as an
 * argument, so other painting code can draw the same arc with a counter of its own.
 */
#include "ui/dashboard/dashboardbuttons.h"

#include "ui/components/qvaccessiblebutton.h"
#include "ui/components/qvhover.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QAccessible>
#include <QPainter>
#include <QTimerEvent>

namespace {

// Goes by the object's type and ignores the class name; null for other objects lets Qt try its
// remaining factories.
QAccessibleInterface* accessibleLabelButton(const QString&, QObject* object)
{
    if (auto* button = qobject_cast<DashboardLabelButton*>(object))
        return new QVAccessibleButton(button, QAccessible::Button);
    return nullptr;
}

} // namespace

DashboardLabelButton::DashboardLabelButton(const QString& text, const Look& look, QWidget* parent)
    : QVPressButton(parent, look.pressedScale, look.pressedOpacity)
    , m_look(look)
{
    setText(text);
    setFont(look.font);
    setFixedHeight(look.height);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(text);
    qvHover(this, look.cornerRadius);
    // New chat, Settings and the like change what the next key acts on.
    static const bool accessible = (QAccessible::installFactory(accessibleLabelButton), true);
    Q_UNUSED(accessible);
}

void DashboardLabelButton::setHighlighted(bool highlighted)
{
    if (m_highlighted == highlighted)
        return;
    m_highlighted = highlighted;
    update();
}

void DashboardLabelButton::setSymbol(const QString& symbol)
{
    m_look.symbol = symbol;
    update();
}

// Adds up what paintButton lays out. With the default look, a text 80 px wide needs 20 + 80 + 2 =
// 102; a leading symbol adds 28 and a trailing one 15, giving 145. Rounding up keeps a fractional
// width from eliding the text.
QSize DashboardLabelButton::sizeHint() const
{
    const QFontMetricsF fm(font());
    qreal width = 2 * m_look.padding + fm.horizontalAdvance(text()) + 2;
    if (!m_look.symbol.isEmpty())
        width += m_look.symbolBox + m_look.spacing;
    if (!m_look.trailingSymbol.isEmpty())
        width += m_look.trailingSize + 7;
    return { int(std::ceil(width)), m_look.height };
}

void DashboardLabelButton::paintButton(QPainter& painter, const QRectF& rect)
{
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_highlighted)
        QVMaterial::fill(painter, rect, m_look.cornerRadius, QVPalette::white(0.075));
    qreal x = rect.left() + m_look.padding;
    if (!m_look.symbol.isEmpty()) {
        const qreal s = m_look.symbolSize;
        // The symbol is centred in its box, so texts start at the same x whatever the symbol's
        // size: 13 in a box of 18 leaves 2.5 on each side.
        QVIcons::paint(painter, QRectF(x + (m_look.symbolBox - s) / 2, rect.center().y() - s / 2, s, s), m_look.symbol,
            m_look.color);
        x += m_look.symbolBox + m_look.spacing;
    }
    qreal right = rect.right() - m_look.padding;
    if (!m_look.trailingSymbol.isEmpty()) {
        const qreal s = m_look.trailingSize;
        const QFontMetricsF fm(font());
        // The trailing symbol follows the text by 7 px but stays inside the padding. With x at 10,
        // `right` at 190 and a size of 8, a text of 80 ends at 90 and the symbol starts at 97; a
        // text of 300 is cut at 175 and the symbol spans 182 to 190.
        const qreal textRight = std::min(right - s - 7, x + fm.horizontalAdvance(text()));
        QVIcons::paint(painter, QRectF(textRight + 7, rect.center().y() - s / 2, s, s), m_look.trailingSymbol,
            m_look.trailingColor.isValid() ? m_look.trailingColor : QVPalette::tertiary());
        right = textRight;
    }
    painter.setFont(font());
    painter.setPen(m_look.color);
    const QFontMetricsF fm(font());
    painter.drawText(QRectF(x, rect.top(), right - x, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
        fm.elidedText(text(), Qt::ElideRight, right - x));
}

BadgeSymbolButton::BadgeSymbolButton(const QString& symbol, QWidget* parent)
    : QVPressButton(parent)
    , m_symbol(symbol)
{
    setFixedSize(27, 27);
    qvHover(this, 7);
}

void BadgeSymbolButton::setBadged(bool badged)
{
    if (m_badged == badged)
        return;
    m_badged = badged;
    update();
}

void BadgeSymbolButton::paintButton(QPainter& painter, const QRectF& rect)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const QPointF c = rect.center();
    QVIcons::paint(painter, QRectF(c.x() - 6.5, c.y() - 6.5, 13, 13), m_symbol, QVPalette::secondary());
    if (!m_badged)
        return;
    // In the 27 px square the dot spans 19 to 25 across and 2 to 8 down, touching the symbol's
    // corner; the outline in the sidebar's colour sets the two apart.
    const QRectF dot(rect.right() - 6 - 2, rect.top() + 2, 6, 6);
    painter.setPen(QPen(QVCanvas::sidebar(), 1.5));
    painter.setBrush(QVTheme::accent());
    painter.drawEllipse(dot);
}

MiniSpinner::MiniSpinner(int side, QWidget* parent)
    : QWidget(parent)
    , m_side(side)
{
    setFixedSize(side, side);
    // Clicks pass through to the widget beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void MiniSpinner::paint(QPainter& painter, const QRectF& rect, int frame)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal side = std::min(rect.width(), rect.height());
    // The largest centred square, so the arc stays round in an oblong rect.
    const QRectF square(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side);
    painter.setPen(QPen(QVPalette::white(0.16), 1.6));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(square.adjusted(1, 1, -1, -1));
    painter.setPen(QPen(QVPalette::secondary(), 1.6, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, and the negative start turns the arc clockwise.
    // Each frame moves it by 30 degrees, so frame 3 starts at six o'clock and frame 12 looks like
    // frame 0; at 80 ms a frame, one turn takes 960 ms.
    painter.drawArc(square.adjusted(1, 1, -1, -1), -(frame % 12) * 30 * 16, 100 * 16);
    painter.restore();
}

void MiniSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), m_frame);
}

void MiniSpinner::timerEvent(QTimerEvent* event)
{
    // Timers other than the spinner's own go to the base class.
    if (event->timerId() != m_timer)
        return QWidget::timerEvent(event);
    ++m_frame;
    update();
}

void MiniSpinner::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // An id of 0 means no timer runs; the test keeps a repeated show event from starting a second
    // one.
    if (!m_timer)
        m_timer = startTimer(80);
}

void MiniSpinner::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_timer)
        killTimer(m_timer);
    // Reset so that the next show event starts a timer again; m_frame is kept, and the arc goes on
    // from where it stopped.
    m_timer = 0;
}
