/*
 * Draws an on/off switch whose knob follows an animated position from 0 (off) to 1 (on). A toggle
 * starts the animation, each change of the position asks for a repaint, and painting takes both
 * the track colour and the knob's place from it.
 */
#include "ui/components/qvswitch.h"

#include "ui/theme/qvanimatedvalue.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QEvent>
#include <QPainter>
#include <QSignalBlocker>

QVSwitch::QVSwitch(const QString& accessibleName, QWidget* parent)
    : QAbstractButton(parent)
    , m_position(new QVAnimatedValue(0, this))
{
    setCheckable(true);
    setText(accessibleName);
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setCursor(Qt::PointingHandCursor);
    connect(m_position, &QVAnimatedValue::valueChanged, this, [this] { update(); });
    connect(this, &QAbstractButton::toggled, this,
        [this](bool on) { m_position->animateTo(on ? 1 : 0, QVMotion::state()); });
}

void QVSwitch::setCheckedSilently(bool checked)
{
    // The blocker also silences the constructor's own toggled() connection, so no animation starts
    // and the position has to be moved by hand below.
    const QSignalBlocker blocker(this);
    setChecked(checked);
    m_position->jumpTo(checked ? 1 : 0);
}

void QVSwitch::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::EnabledChange)
        update();
}

void QVSwitch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.48);
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    const qreal t = m_position->value();
    const QColor off = QVPalette::white(0.14);
    QVMaterial::fill(painter, track, track.height() / 2, QVPalette::mix(off, QVTheme::accent(), t));
    if (hasFocus())
        QVMaterial::strokeInside(painter, track, track.height() / 2, QVPalette::white(0.35), 1);
    const qreal knob = track.height() - 4;
    // At 32 by 18 the track is 30 by 16 and the knob 12, so x runs from 3 to 17 and leaves a 2 px
    // gap at either end.
    const qreal x = track.left() + 2 + (track.width() - knob - 4) * t;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(245, 245, 247));
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}
