/*
 * Shows or hides one content widget by animating a single progress value, from which the box's
 * height, the picture's opacity, offset and scale, and at times the box's width are derived.
 * setOpen() takes a picture of the content, hides the live widget and starts the animation; each
 * frame passes through setProgress(), and settle() drops the picture and puts the live widget back
 * or hides the box. Changes to the content during a motion mark the picture stale, so it is taken
 * again, while at rest they simply place the content anew.
 */
#include "ui/components/qvrevealbox.h"

#include <QApplication>
#include <QEvent>
#include <QLayout>
#include <QPainter>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

QVRevealBox::QVRevealBox(QWidget* parent)
    : QWidget(parent)
    , m_spec(QVMotion::reveal())
{
    // Layouts ask for heightForWidth() only when the policy says so; the fixed vertical policy
    // then holds the box to that height.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    hide();
}

void QVRevealBox::setContent(QWidget* content)
{
    if (m_content == content)
        return;
    if (m_content) {
        // The old content lives until the event loop deletes it, so its filter goes now.
        m_content->removeEventFilter(this);
        m_content->deleteLater();
    }
    m_content = content;
    m_measuredHeight = -1;
    if (content) {
        content->setParent(this);
        content->installEventFilter(this);
        // During a motion the new content stays hidden, as the picture stands for it; settle()
        // shows it.
        content->setVisible(m_open && !isMoving());
        placeContent();
    }
    updateGeometry();
}

void QVRevealBox::setTopGap(int gap)
{
    m_gap = std::max(0, gap);
    placeContent();
    updateGeometry();
}

void QVRevealBox::setAnimatesHeight(bool animates)
{
    m_animatesHeight = animates;
    updateGeometry();
}

bool QVRevealBox::isMoving() const { return m_moving; }

// With a rise of 8 and progress 0.25 the content sits 6 below its place. The clamp keeps a
// spring's overshoot from lifting it above.
qreal QVRevealBox::contentOffset() const { return m_rise * (1 - std::clamp<qreal>(m_progress, 0, 1)); }

qreal QVRevealBox::contentScale() const
{
    return m_startScale + (1 - m_startScale) * std::clamp<qreal>(m_progress, 0, 1);
}

void QVRevealBox::setOpen(bool open, bool animated)
{
    const qreal target = open ? 1 : 0;
    // Already settled at the target: no signal is sent again.
    if (open == m_open && !isMoving() && m_progress == target)
        return;
    m_open = open;
    // The parent's visibility is asked, not the box's own, because a closed box is itself hidden.
    const bool moves = animated && m_content && m_spec.durationMs > 0
        && (m_ignoresReduceMotion || !QVMotion::reduceMotion()) && parentWidget() && parentWidget()->isVisible();
    if (!moves) {
        if (m_animation)
            m_animation->stop();
        m_progress = target;
        settle();
        return;
    }
    // A motion turned round midway keeps its picture, since the live content is already hidden.
    if (!m_moving) {
        // Going, the content is pictured as it stands; coming, in its place
        // first, which the parent's layout gives the box once it shows.
        show();
        if (QLayout* layout = parentWidget()->layout())
            layout->activate();
        takePicture();
    }
    m_moving = true;
    // Once set, it holds until settle(), so reopening midway widens the box again from where it is
    // instead of jumping to full width.
    m_narrowing = m_narrowing || (m_narrowsAsItGoes && !open);
    m_content->hide();

    // With a stopped clock one fixed frame is shown and no animation runs: closing from 1 at 0.25
    // along gives progress 0.75.
    if (const std::optional<int> stopped = QVMotion::stoppedClock()) {
        const qreal along = QVMotion::progressAt(m_spec, *stopped);
        if (along >= 1) {
            m_progress = target;
            settle();
        } else {
            setProgress(m_progress + (target - m_progress) * along);
        }
        return;
    }
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        connect(m_animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { setProgress(value.toReal()); });
        connect(m_animation, &QVariantAnimation::finished, this, &QVRevealBox::settle);
    }
    m_animation->stop();
    m_animation->setDuration(m_spec.durationMs);
    m_animation->setEasingCurve(m_spec.easing);
    // Starting from the current progress lets a reversal go on without a jump: closed at 0.4, it
    // runs from 0.4 to 0.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(target);
    m_animation->start();
}

void QVRevealBox::setProgress(qreal progress)
{
    // Comes before the early return, so a stale picture is renewed even on a frame whose progress
    // is the same.
    if (m_pictureStale)
        takePicture();
    if (progress == m_progress)
        return;
    m_progress = progress;
    if (m_animatesHeight || m_narrowing)
        updateGeometry();
    update();
    Q_EMIT progressChanged(progress);
}

void QVRevealBox::settle()
{
    // Both flags are cleared before the content is placed, so it gets the box's real width and a
    // resize places it rather than picturing it again.
    m_moving = false;
    m_narrowing = false;
    m_progress = m_open ? 1 : 0;
    m_picture = QPixmap();
    m_pictureStale = false;
    setVisible(m_open);
    if (m_content) {
        placeContent();
        m_content->setVisible(m_open);
    }
    updateGeometry();
    update();
    Q_EMIT progressChanged(m_progress);
    Q_EMIT settled(m_open);
}

// Asked on every layout pass and every frame: measured once per width until
// the content changes, as a layout would.
int QVRevealBox::contentHeight(int width) const
{
    if (!m_content)
        return 0;
    if (width == m_measuredWidth && m_measuredHeight >= 0)
        return m_measuredHeight;
    // A negative height means the content has no answer for this width, so its size hint is used.
    int height = m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : -1;
    if (height < 0)
        height = m_content->sizeHint().height();
    m_measuredWidth = width;
    m_measuredHeight = std::clamp(height, m_content->minimumHeight(), m_content->maximumHeight());
    return m_measuredHeight;
}

int QVRevealBox::fullHeight(int width) const { return m_content ? m_gap + contentHeight(width) : 0; }

int QVRevealBox::heightForWidth(int width) const
{
    // While narrowing, the height is measured at no less than the content's own width, so text
    // does not wrap into more lines as the box shrinks.
    const int full = fullHeight(m_narrowing ? std::max(width, contentWidth()) : width);
    if (!m_animatesHeight)
        return full;
    // A gap of 8 and content of 92 make 100 in full, so progress 0.5 gives 50.
    return int(std::round(full * std::clamp<qreal>(m_progress, 0, 1)));
}

int QVRevealBox::contentWidth() const { return m_content ? m_content->sizeHint().width() : 0; }

// While it narrows, the box's width follows the content's fade.
int QVRevealBox::narrowed(int width) const
{
    return m_narrowing ? int(std::round(width * std::clamp<qreal>(m_progress, 0, 1))) : width;
}

QSize QVRevealBox::sizeHint() const
{
    const int width = contentWidth();
    // The height is for the width the box really has; the content's width serves only before the
    // first layout.
    return { narrowed(width), heightForWidth(this->width() > 0 ? this->width() : width) };
}

QSize QVRevealBox::minimumSizeHint() const
{
    const int width = m_content ? m_content->minimumSizeHint().width() : 0;
    return { narrowed(width), heightForWidth(this->width() > 0 ? this->width() : width) };
}

void QVRevealBox::placeContent()
{
    if (!m_content)
        return;
    // Narrowing, the content keeps its own width; its picture is cut at the box's sides.
    const int width = m_narrowing ? std::max(this->width(), contentWidth()) : this->width();
    m_content->setGeometry(0, m_gap, width, contentHeight(width));
}

void QVRevealBox::takePicture()
{
    // Cleared first, so that a layout request delivered below during a motion can mark the picture
    // stale again.
    m_pictureStale = false;
    if (!m_content || width() <= 0)
        return;
    placeContent();
    // A hidden content's layouts are not run by showing it; run them now.
    if (QLayout* layout = m_content->layout())
        layout->activate();
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QSize size = m_content->size();
    if (size.isEmpty()) {
        m_picture = QPixmap();
        return;
    }
    const qreal ratio = devicePixelRatioF();
    // Sized in device pixels to stay sharp: 200 by 50 at ratio 2 makes a 400 by 100 picture.
    QPixmap picture(size * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    // Only the children flag is given, without the window background, so the transparent fill
    // shows through where the content paints nothing.
    m_content->render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    m_picture = picture;
}

// The content changed while it moves: pictured on the next frame, or on the
// next turn of the event loop when the clock is stopped.
void QVRevealBox::pictureAgain()
{
    if (m_pictureStale)
        return;
    m_pictureStale = true;
    if (!m_animation || m_animation->state() != QAbstractAnimation::Running)
        QTimer::singleShot(0, this, [this] {
            // The motion may have settled, or a frame renewed the picture, before this turn came.
            if (m_pictureStale && m_moving) {
                takePicture();
                update();
            }
        });
}

// The content's own layout asks on the content, a content without a layout
// asks its parent, the box: either way the box measures it again.
void QVRevealBox::contentChanged()
{
    // Drops the cached height before the layout is asked again, or it would be given the old one.
    m_measuredHeight = -1;
    updateGeometry();
    if (m_moving)
        pictureAgain();
    else
        placeContent();
}

bool QVRevealBox::event(QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest)
        contentChanged();
    return QWidget::event(event);
}

bool QVRevealBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content && event->type() == QEvent::LayoutRequest)
        contentChanged();
    return QWidget::eventFilter(watched, event);
}

void QVRevealBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_narrowing)
        return; // its own motion: the picture stays
    if (m_moving)
        pictureAgain();
    else
        placeContent();
}

void QVRevealBox::paintEvent(QPaintEvent*)
{
    // The picture is painted only while the live content is hidden, so the two never show
    // together.
    if (m_picture.isNull() || (m_content && m_content->isVisible()))
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(std::clamp<qreal>(m_progress, 0, 1));
    const QSizeF size = m_picture.deviceIndependentSize();
    // Narrowing keeps the picture centred: 100 wide in a box of 40 it starts at -30, and 30 is cut
    // from each side.
    const QPointF topLeft(m_narrowing ? (width() - size.width()) / 2 : 0, m_gap + contentOffset());
    const qreal scale = contentScale();
    if (scale != 1) {
        const QPointF centre = topLeft + QPointF(size.width() / 2, size.height() / 2);
        painter.translate(centre);
        painter.scale(scale, scale);
        painter.translate(-centre);
    }
    painter.drawPixmap(topLeft, m_picture);
}
