#include "ui/components/qvrevealtransition.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>

QVRevealTransition* QVRevealTransition::reveal(QWidget* host, const QVPageTransition::Snapshot& ground,
    QWidget* overlay, qreal fromScale, const QVAnimationSpec& spec)
{
    if (QVMotion::reduceMotion() || spec.durationMs <= 0 || !host || !overlay || !host->isVisible())
        return nullptr;
    // The overlay was just shown; its layouts go in place before its picture is taken.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* transition = new QVRevealTransition(host, true, fromScale);
    transition->m_ground = ground;
    transition->m_liveOverlay = overlay;
    transition->m_overlay = QVPageTransition::snapshot(overlay, host);
    // Input reaching the overlay while it comes in changes what it shows.
    qApp->installEventFilter(transition);
    return start(transition, spec);
}

QVRevealTransition* QVRevealTransition::conceal(
    QWidget* host, const QVPageTransition::Snapshot& overlay, qreal toScale, const QVAnimationSpec& spec)
{
    if (QVMotion::reduceMotion() || spec.durationMs <= 0 || !host || overlay.picture.isNull() || !host->isVisible())
        return nullptr;
    auto* transition = new QVRevealTransition(host, false, toScale);
    transition->m_overlay = overlay;
    return start(transition, spec);
}

QVRevealTransition* QVRevealTransition::start(QVRevealTransition* transition, const QVAnimationSpec& spec)
{
    // Coming and going of the same overlay never overlap: the later one stands.
    for (QVRevealTransition* earlier :
        transition->parentWidget()->findChildren<QVRevealTransition*>(Qt::FindDirectChildrenOnly)) {
        if (earlier != transition)
            delete earlier;
    }
    if (const std::optional<int> stopped = QVMotion::stoppedClock()) {
        if (*stopped >= spec.durationMs) {
            delete transition;
            return nullptr;
        }
        transition->setProgress(QVMotion::progressAt(spec, *stopped));
        return transition;
    }
    QVMotion::runProgress(
        transition, spec, [transition](qreal progress) { transition->setProgress(progress); },
        [transition] {
            transition->hide();
            transition->deleteLater();
        });
    return transition;
}

QVRevealTransition::QVRevealTransition(QWidget* host, bool revealing, qreal edgeScale)
    : QWidget(host)
    , m_revealing(revealing)
    , m_edgeScale(edgeScale)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Coming in it covers the live overlay with the ground; going out the live
    // window shows through around the fading picture.
    setAttribute(Qt::WA_OpaquePaintEvent, revealing);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(host->rect());
    raise();
    show();
}

bool QVRevealTransition::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
        // Pictured afresh once the input has been handled, whether or not
        // the clock moves the transition on.
        if (auto* widget = qobject_cast<QWidget*>(watched);
            widget && m_liveOverlay && (widget == m_liveOverlay || m_liveOverlay->isAncestorOf(widget))) {
            m_stale = true;
            update();
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

qreal QVRevealTransition::shown() const
{
    const qreal progress = std::clamp<qreal>(m_progress, 0, 1);
    return m_revealing ? progress : 1 - progress;
}

qreal QVRevealTransition::scale() const
{
    // The spring's small overshoot shows in the scale, not in the opacity.
    const qreal along = m_revealing ? m_progress : 1 - m_progress;
    return m_edgeScale + (1 - m_edgeScale) * along;
}

void QVRevealTransition::setProgress(qreal progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    update();
}

void QVRevealTransition::paintEvent(QPaintEvent*)
{
    if (m_stale && m_liveOverlay && m_liveOverlay->isVisible()) {
        m_overlay = QVPageTransition::snapshot(m_liveOverlay, parentWidget());
        m_stale = false;
    }
    QPainter painter(this);
    if (m_revealing && !m_ground.picture.isNull())
        painter.drawPixmap(m_ground.rect.topLeft(), m_ground.picture);
    if (m_overlay.picture.isNull() || shown() <= 0)
        return;
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(shown());
    const QPointF centre = QRectF(m_overlay.rect).center();
    painter.translate(centre);
    painter.scale(scale(), scale());
    painter.translate(-centre);
    painter.drawPixmap(m_overlay.rect.topLeft(), m_overlay.picture);
}
