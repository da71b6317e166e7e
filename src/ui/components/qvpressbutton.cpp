/*
 * Draws a button whose scale and opacity follow three animated values: press, enabled and hover.
 * The base class's signals and the widget's events set their targets, each change of value asks
 * for a repaint, and painting reads the current values before handing the prepared painter to
 * paintButton().
 */
#include "ui/components/qvpressbutton.h"

#include "ui/theme/qvanimatedvalue.h"
#include "ui/theme/qvmotion.h"

#include <QEnterEvent>
#include <QPainter>

QVPressButton::QVPressButton(QWidget* parent, qreal pressedScale, qreal pressedOpacity)
    : QAbstractButton(parent)
    , m_pressedScale(pressedScale)
    , m_pressedOpacity(pressedOpacity)
    , m_press(new QVAnimatedValue(0, this))
    , m_enabled(new QVAnimatedValue(isEnabled() ? 1 : 0, this))
    , m_hover(new QVAnimatedValue(0, this))
{
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_Hover);
    for (QVAnimatedValue* value : { m_press, m_enabled, m_hover })
        connect(value, &QVAnimatedValue::valueChanged, this, [this] { update(); });
    // The button's own signals drive the press rather than mouse events, so a press from the
    // keyboard animates too.
    connect(this, &QAbstractButton::pressed, this, [this] { setPressed(true); });
    connect(this, &QAbstractButton::released, this, [this] { setPressed(false); });
}

qreal QVPressButton::currentScale() const
{
    // Reduced motion removes only the shrinking; the press still fades.
    if (QVMotion::reduceMotion())
        return 1;
    return 1 + (m_pressedScale - 1) * m_press->value();
}

qreal QVPressButton::currentOpacity() const
{
    // The press fade is worked out first, then blended towards the disabled opacity: at rest and
    // halfway to disabled, 0.48 + (1 - 0.48) * 0.5 = 0.74.
    const qreal enabledOpacity = 1 + (m_pressedOpacity - 1) * m_press->value();
    return disabledOpacity + (enabledOpacity - disabledOpacity) * m_enabled->value();
}

qreal QVPressButton::hoverProgress() const { return m_hover->value(); }

void QVPressButton::setPressed(bool pressed) { m_press->animateTo(pressed ? 1 : 0, QVMotion::press()); }

void QVPressButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setOpacity(currentOpacity());
    const qreal scale = currentScale();
    if (scale != 1) {
        const QPointF centre = QRectF(rect()).center();
        // Moving the centre to the origin and back makes the button shrink evenly from all sides.
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
    }
    paintButton(painter, QRectF(rect()));
}

void QVPressButton::paintButton(QPainter& painter, const QRectF& rect)
{
    const QPixmap pm = icon().isNull() ? QPixmap() : icon().pixmap(iconSize(), devicePixelRatioF());
    const QString label = text();
    const QFontMetricsF fm(font());
    // The gap counts only between an icon and a label: a 16 wide icon and a 40 wide label take 62,
    // centred as one group.
    const qreal gap = (!pm.isNull() && !label.isEmpty()) ? 6 : 0;
    const qreal iconW = pm.isNull() ? 0 : iconSize().width();
    const qreal width = iconW + gap + fm.horizontalAdvance(label);
    qreal x = rect.center().x() - width / 2;
    if (!pm.isNull()) {
        painter.drawPixmap(QPointF(x, rect.center().y() - iconSize().height() / 2.0), pm);
        x += iconW + gap;
    }
    painter.setPen(palette().color(QPalette::ButtonText));
    painter.drawText(QRectF(x, rect.top(), width, rect.height()), Qt::AlignVCenter | Qt::AlignLeft, label);
}

void QVPressButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange) {
        m_enabled->animateTo(isEnabled() ? 1 : 0, QVMotion::state());
        // A disabled button drops its press at once, so only the enabled fade is left to run.
        if (!isEnabled())
            m_press->jumpTo(0);
    }
    QAbstractButton::changeEvent(event);
}

void QVPressButton::enterEvent(QEnterEvent* event)
{
    m_hovered = true;
    m_hover->animateTo(1, QVMotion::hover());
    QAbstractButton::enterEvent(event);
}

void QVPressButton::leaveEvent(QEvent* event)
{
    m_hovered = false;
    m_hover->animateTo(0, QVMotion::hover());
    QAbstractButton::leaveEvent(event);
}
