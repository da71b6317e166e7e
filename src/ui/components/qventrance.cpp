/*
 * Stands a picture in for a widget while it appears. run() hides the widget behind a new sibling,
 * and each progress step calls follow() to match the widget's place and size, then repaints the
 * picture at its new offset and opacity. The widget's entranceProperty points to the entrance in
 * charge; finish() and the destructor both clear it and show the widget.
 */
#include "ui/components/qventrance.h"

#include "ui/components/qvpagetransition.h"

#include <QLayout>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

const char* const entranceProperty = "qvEntrance";

} // namespace

QVEntrance* QVEntrance::run(QWidget* widget, qreal rise, const QVAnimationSpec& spec)
{
    if (!widget || QVMotion::reduceMotion() || spec.durationMs <= 0 || !widget->parentWidget()
        || !widget->parentWidget()->isVisible())
        return nullptr;
    // The destructor shows the widget and clears the property, so a second run takes over from a
    // visible widget.
    delete of(widget);
    const std::optional<int> stopped = QVMotion::stoppedClock();
    if (stopped && *stopped >= spec.durationMs)
        return nullptr;
    auto* entrance = new QVEntrance(widget, rise);
    // With the clock stopped the entrance is held at one progress; nothing here moves it on or
    // calls finish().
    if (stopped) {
        entrance->setProgress(QVMotion::progressAt(spec, *stopped));
        return entrance;
    }
    QVMotion::runProgress(
        entrance, spec, [entrance](qreal progress) { entrance->setProgress(progress); },
        [entrance] { entrance->finish(); });
    return entrance;
}

QVEntrance* QVEntrance::of(const QWidget* widget)
{
    return widget ? qobject_cast<QVEntrance*>(widget->property(entranceProperty).value<QObject*>()) : nullptr;
}

QVEntrance::QVEntrance(QWidget* widget, qreal rise)
    : QWidget(widget->parentWidget())
    , m_widget(widget)
    , m_rise(rise)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    widget->setProperty(entranceProperty, QVariant::fromValue<QObject*>(this));
    connect(widget, &QObject::destroyed, this, &QObject::deleteLater);
    widget->hide();
    follow();
    show();
    raise();
}

QVEntrance::~QVEntrance()
{
    // Ended early: the widget is not left waiting hidden.
    if (m_widget && m_widget->property(entranceProperty).value<QObject*>() == this) {
        m_widget->setProperty(entranceProperty, QVariant());
        m_widget->show();
    }
}

qreal QVEntrance::offset() const { return m_rise * (1 - std::clamp<qreal>(m_progress, 0, 1)); }

void QVEntrance::follow()
{
    if (!m_widget)
        return;
    // The owner goes on placing the hidden widget; a hidden widget hears of
    // none of it, so each frame looks.
    const QRect place = m_widget->geometry();
    // The picture starts `rise` below its place, so the area reaches that much lower: a rise of
    // 7.5 adds 8.
    const QRect area = place.adjusted(0, 0, 0, int(std::ceil(std::abs(m_rise))));
    if (area != geometry())
        setGeometry(area);
    if (m_picture.isNull() || m_picture.deviceIndependentSize().toSize() != place.size()) {
        if (QLayout* layout = m_widget->layout())
            layout->activate();
        m_picture = QVPageTransition::snapshot(m_widget, m_widget).picture;
    }
}

void QVEntrance::setProgress(qreal progress)
{
    // Comes before the early return, since the widget may have moved though the progress is the
    // same.
    follow();
    if (progress == m_progress)
        return;
    m_progress = progress;
    update();
}

void QVEntrance::finish()
{
    if (m_widget) {
        // Cleared here and not left to the deferred deletion, so that of() reports no entrance as
        // soon as the widget shows.
        m_widget->setProperty(entranceProperty, QVariant());
        m_widget->show();
    }
    m_picture = QPixmap();
    hide();
    deleteLater();
}

void QVEntrance::paintEvent(QPaintEvent*)
{
    if (m_picture.isNull())
        return;
    QPainter painter(this);
    painter.setOpacity(std::clamp<qreal>(m_progress, 0, 1));
    painter.drawPixmap(QPointF(0, offset()), m_picture);
}
