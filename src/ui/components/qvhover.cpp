/*
 * Fades a highlight in and out behind a widget by watching its events. Enter, Leave and Hide set
 * the target of one animated value, whose changes make the widget repaint, and each Paint event
 * reads that value to draw the highlight. The decorator is a direct child of the widget, which is
 * how of() finds it again.
 */
#include "ui/components/qvhover.h"

#include "ui/theme/qvanimatedvalue.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QEvent>
#include <QPainter>
#include <QWidget>

QVHover* QVHover::install(QWidget* widget, qreal cornerRadius)
{
    if (!widget)
        return nullptr;
    if (QVHover* existing = of(widget)) {
        existing->m_cornerRadius = cornerRadius;
        return existing;
    }
    return new QVHover(widget, cornerRadius);
}

QVHover* QVHover::of(const QWidget* widget)
{
    return widget ? widget->findChild<QVHover*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
}

QVHover::QVHover(QWidget* widget, qreal cornerRadius)
    : QObject(widget)
    , m_widget(widget)
    , m_cornerRadius(cornerRadius)
    , m_progress(new QVAnimatedValue(0, this))
{
    widget->setAttribute(Qt::WA_Hover);
    widget->installEventFilter(this);
    connect(m_progress, &QVAnimatedValue::valueChanged, widget, [widget] { widget->update(); });
}

qreal QVHover::progress() const { return m_progress->value(); }

bool QVHover::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_widget) {
        switch (event->type()) {
        case QEvent::Enter:
            setHovered(true);
            break;
        case QEvent::Leave:
        case QEvent::Hide:
            setHovered(false);
            break;
        case QEvent::Paint:
            paintHighlight();
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void QVHover::setHovered(bool hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    m_progress->animateTo(hovered ? 1 : 0, QVMotion::hover());
    Q_EMIT hoveredChanged(hovered);
}

void QVHover::paintHighlight()
{
    const qreal t = m_progress->value();
    if (t <= 0)
        return;
    // This painter ends on return, before the widget's own paintEvent() opens one: a widget takes
    // one active painter at a time.
    QPainter painter(m_widget);
    const QRectF rect(m_widget->rect());
    // Half-way through the fade, at t = 0.5, the fill has opacity 0.024 and the outline 0.0225.
    QVMaterial::fill(painter, rect, m_cornerRadius, QVPalette::withOpacity(QVPalette::primary(), 0.048 * t));
    QVMaterial::strokeInside(painter, rect, m_cornerRadius, QVPalette::white(0.045 * t), QVMaterial::outlineWidth);
}
