#include "ui/components/qvrevealtransition.h"

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

QVPageTransition::Snapshot QVRevealTransition::ground(QWidget* host)
{
    if (!host)
        return {};
    giveWay(host);
    return QVPageTransition::snapshot(host, host);
}

void QVRevealTransition::giveWay(QWidget* host)
{
    // Coming and going of the same overlay never overlap: the later one stands.
    for (QVRevealTransition* earlier : host->findChildren<QVRevealTransition*>(Qt::FindDirectChildrenOnly))
        delete earlier;
}

QVRevealTransition* QVRevealTransition::reveal(QWidget* host, const QVPageTransition::Snapshot& ground,
    QWidget* overlay, const std::function<Layers()>& layers, qreal fromScale, const QVAnimationSpec& spec)
{
    if (QVMotion::reduceMotion() || spec.durationMs <= 0 || !host || !overlay || !layers || !host->isVisible())
        return nullptr;
    // The overlay was just shown; its layouts go in place before its picture is taken.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    giveWay(host);
    auto* transition = new QVRevealTransition(host, true, fromScale, ground);
    transition->m_picture = layers;
    transition->m_liveOverlay = overlay;
    transition->m_overlay = layers();
    return start(transition, spec);
}

QVRevealTransition* QVRevealTransition::conceal(
    QWidget* host, const Layers& overlay, qreal toScale, const QVAnimationSpec& spec)
{
    if (QVMotion::reduceMotion() || spec.durationMs <= 0 || !host || overlay.panel.picture.isNull()
        || !host->isVisible())
        return nullptr;
    giveWay(host);
    // The window without the overlay, pictured once so that a frame does not
    // repaint everything beneath the fading backdrop.
    auto* transition = new QVRevealTransition(host, false, toScale, QVPageTransition::snapshot(host, host));
    transition->m_overlay = overlay;
    return start(transition, spec);
}

QVRevealTransition* QVRevealTransition::start(QVRevealTransition* transition, const QVAnimationSpec& spec)
{
    // Input reaching the overlay while it comes in changes what it shows; a
    // widget shown or hidden beneath while it goes out changes the window.
    qApp->installEventFilter(transition);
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

QVRevealTransition::QVRevealTransition(
    QWidget* host, bool revealing, qreal edgeScale, const QVPageTransition::Snapshot& ground)
    : QWidget(host)
    , m_revealing(revealing)
    , m_edgeScale(edgeScale)
    , m_ground(ground)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Over a picture of the window nothing beneath needs painting; coming in,
    // the picture also covers the live overlay.
    setAttribute(Qt::WA_OpaquePaintEvent, pictured());
    setFocusPolicy(Qt::NoFocus);
    setGeometry(host->rect());
    raise();
    show();
}

bool QVRevealTransition::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget == this)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
        // Pictured afresh once the input has been handled, whether or not
        // the clock moves the transition on.
        if (m_liveOverlay && (widget == m_liveOverlay || m_liveOverlay->isAncestorOf(widget))) {
            m_stale = true;
            update();
        }
        break;
    case QEvent::Show:
    case QEvent::Hide:
        // Going out, the window beneath changes (a page switch): it shows live from now on.
        if (!m_revealing && pictured() && parentWidget()->isAncestorOf(widget)) {
            m_ground = {};
            setAttribute(Qt::WA_OpaquePaintEvent, false);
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
    if (m_stale && m_picture && m_liveOverlay && m_liveOverlay->isVisible()) {
        m_overlay = m_picture();
        m_stale = false;
    }
    QPainter painter(this);
    if (pictured())
        painter.drawPixmap(m_ground.rect.topLeft(), m_ground.picture);
    if (shown() <= 0)
        return;
    painter.setOpacity(shown());
    if (m_overlay.backdrop.isValid())
        painter.fillRect(rect(), m_overlay.backdrop);
    const QVPageTransition::Snapshot& panel = m_overlay.panel;
    if (panel.picture.isNull())
        return;
    // Within half a pixel of its size the panel is drawn as it is: sharper, and far cheaper.
    if (std::abs(1 - scale()) * std::max(panel.rect.width(), panel.rect.height()) < 0.5) {
        painter.drawPixmap(panel.rect.topLeft(), panel.picture);
        return;
    }
    const QPointF centre = QRectF(rect()).center();
    const QRectF place(
        centre + (QPointF(panel.rect.topLeft()) - centre) * scale(), QSizeF(panel.rect.size()) * scale());
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawPixmap(place, panel.picture, QRectF(panel.picture.rect()));
}
