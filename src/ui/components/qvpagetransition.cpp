/*
 * Cross-fades two still pictures on an overlay that is a child of the host. run() removes earlier
 * overlays, settles the layout, takes the incoming picture and then lets QVMotion drive the
 * progress, or holds it at one value when the clock is stopped. Fades and offsets all derive from
 * that progress. The caller takes the outgoing snapshot while the old view still exists.
 */
#include "ui/components/qvpagetransition.h"

#include <QApplication>
#include <QLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

void QVPageTransition::settleLayouts(QWidget* host)
{
    if (QLayout* layout = host->layout())
        layout->activate();
    // Handling one request can post others, so the queue is run several times. The null receiver
    // delivers pending layout requests for other widgets too, not just the host's.
    for (int round = 0; round < 4; ++round)
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

QVPageTransition::Snapshot QVPageTransition::snapshot(QWidget* view, QWidget* host)
{
    // Tested here because view->rect() is read before the other overload can check for null.
    return view ? snapshot(view, host, view->rect()) : Snapshot {};
}

QVPageTransition::Snapshot QVPageTransition::snapshot(QWidget* view, QWidget* host, const QRect& part)
{
    if (!view || !host)
        return {};
    // Clipped to the view: of a part 40 wide starting at 80 in a view 100 wide, 20 remain.
    const QRect shown = part & view->rect();
    if (shown.isEmpty())
        return {};
    // Without its window background: the view's own palette colour is not what
    // lies under it, the transition's ground is.
    const qreal ratio = view->devicePixelRatioF();
    // Sized in device pixels: 200 by 100 at a ratio of 2 makes a picture of 400 by 200, still
    // drawn as 200 by 100.
    QPixmap picture(shown.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    view->render(&picture, QPoint(), QRegion(shown), QWidget::DrawChildren);
    return { picture, QRect(view->mapTo(host, shown.topLeft()), shown.size()) };
}

QVPageTransition* QVPageTransition::run(QWidget* host, const Snapshot& outgoing, QWidget* incoming, qreal rise,
    const QVAnimationSpec& spec, const QColor& background)
{
    if (QVMotion::reduceMotion() || spec.durationMs <= 0 || !host || !incoming || !host->isVisible())
        return nullptr;
    // A transition still running gives way; its outgoing view is gone already.
    for (QVPageTransition* earlier : host->findChildren<QVPageTransition*>(Qt::FindDirectChildrenOnly))
        delete earlier;
    // A stopped clock at or past the duration means the motion is over, so no overlay is made; the
    // earlier ones are already gone by then.
    const std::optional<int> stopped = QVMotion::stoppedClock();
    if (stopped && *stopped >= spec.durationMs)
        return nullptr;
    // The incoming view was just built; its picture must show it laid out.
    settleLayouts(host);
    auto* transition = new QVPageTransition(host, outgoing, snapshot(incoming, host), rise, background);
    transition->m_incomingView = incoming;

    // A held overlay has no animation to end it: it emits no finished() and stays until a later
    // run() or its host deletes it.
    if (stopped) {
        transition->setProgress(QVMotion::progressAt(spec, *stopped));
        return transition;
    }
    QVMotion::runProgress(
        transition, spec, [transition](qreal progress) { transition->setProgress(progress); },
        [transition] {
            // Hidden before finished() is emitted, so receivers find the live view uncovered;
            // deletion is deferred because this runs inside the motion's own callback.
            transition->setProgress(1);
            transition->hide();
            Q_EMIT transition->finished();
            transition->deleteLater();
        });
    return transition;
}

QVPageTransition::QVPageTransition(
    QWidget* host, const Snapshot& outgoing, const Snapshot& incoming, qreal rise, const QColor& background)
    : QWidget(host)
    , m_outgoing(outgoing)
    , m_incoming(incoming)
    , m_rise(rise)
    , m_background(background)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Promises that every pixel is painted, which the fill in paintEvent() keeps.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    // Both places, and the room the incoming picture rises through.
    QRect area = m_outgoing.rect.united(m_incoming.rect.adjusted(0, 0, 0, int(std::ceil(std::abs(rise)))));
    setGeometry(area.intersected(host->rect()));
    raise();
    show();
}

void QVPageTransition::setOutgoingDrop(qreal drop)
{
    m_drop = drop;
    // Room below the outgoing place for it to sink into.
    const QRect below = m_outgoing.rect.adjusted(0, 0, 0, int(std::ceil(std::abs(drop))));
    // Only ever grows the overlay, so the incoming place stays covered.
    if (QWidget* host = parentWidget())
        setGeometry(geometry().united(below.intersected(host->rect())));
    update();
}

void QVPageTransition::setProgress(qreal progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    update();
}

void QVPageTransition::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_background);
    // The snapshot rects are in host coordinates: with the overlay at (40, 30), a picture at (50,
    // 60) is drawn at (10, 30).
    const QPoint origin = -pos();
    const qreal shown = std::clamp<qreal>(m_progress, 0, 1);
    if (!m_outgoing.picture.isNull() && shown < 1) {
        painter.setOpacity(1 - shown);
        painter.drawPixmap(
            QPointF(m_outgoing.rect.topLeft() + origin) + QPointF(0, outgoingOffset()), m_outgoing.picture);
    }
    if (!m_incoming.picture.isNull() && shown > 0) {
        // With a rise of 20 and progress 0.25, the incoming picture is drawn 15 below its place at
        // a quarter strength.
        painter.setOpacity(shown);
        painter.drawPixmap(
            QPointF(m_incoming.rect.topLeft() + origin) + QPointF(0, incomingOffset()), m_incoming.picture);
    }
}
