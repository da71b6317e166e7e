/*
 * Draws a text and, while it changes, the passage from the old string to the new one. A change
 * keeps the replaced string and sends one progress value from 0 to 1; each step repaints the host,
 * whose painting calls paint() to split both strings into shared ends and differing middles. For a
 * label, the static setText() attaches such an object as child and event filter, which takes over
 * the label's painting only until the value settles.
 */
#include "ui/components/qvnumerictext.h"

#include "ui/theme/qvanimatedvalue.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

#include <algorithm>

namespace {

constexpr auto kObjectName = "qvNumericText";

qreal lerp(qreal from, qreal to, qreal t) { return from + (to - from) * t; }

qreal alignedX(const QRectF& rect, qreal width, Qt::Alignment alignment)
{
    if (alignment & Qt::AlignRight)
        return rect.right() - width;
    if (alignment & Qt::AlignHCenter)
        return rect.center().x() - width / 2;
    return rect.left();
}

// Returns the y that drawText() needs for a point. Centred in a height of 20 with ascent 10 and
// descent 4, that is 10 - 7 + 10 = 13 below the top.
qreal baseline(const QRectF& rect, const QFontMetricsF& metrics, Qt::Alignment alignment)
{
    if (alignment & Qt::AlignTop)
        return rect.top() + metrics.ascent();
    if (alignment & Qt::AlignBottom)
        return rect.bottom() - metrics.descent();
    return rect.center().y() - (metrics.ascent() + metrics.descent()) / 2 + metrics.ascent();
}

} // namespace

QVNumericText::QVNumericText(QWidget* host, const QString& text)
    : QObject(host)
    , m_host(host)
    , m_text(text)
    , m_progress(new QVAnimatedValue(1, this))
{
    connect(m_progress, &QVAnimatedValue::valueChanged, m_host, [this] { m_host->update(); });
}

// Compared exactly: 0.99 or an overshoot of 1.02 still counts as running.
bool QVNumericText::running() const { return m_progress->value() != 1.0; }

qreal QVNumericText::progress() const { return m_progress->value(); }

void QVNumericText::setText(const QString& text, const QVAnimationSpec& spec)
{
    if (text == m_text)
        return;
    // A hidden host or an empty old text has nothing to roll from, so the value goes straight to
    // 1.
    const bool animate = !QVMotion::reduceMotion() && spec.durationMs > 0 && !m_text.isEmpty() && m_host->isVisible();
    // A change during a change starts from the text that was about to settle.
    m_previous = m_text;
    m_text = text;
    m_progress->jumpTo(animate ? 0 : 1);
    if (animate)
        m_progress->animateTo(1, spec);
    m_host->update();
}

void QVNumericText::paint(QPainter& painter, const QRectF& rect, Qt::Alignment alignment) const
{
    if (!running()) {
        painter.drawText(rect, int(alignment), m_text);
        return;
    }
    const QFontMetricsF metrics(painter.font());
    const QString& before = m_previous;
    const QString& after = m_text;
    const qsizetype shortest = std::min(before.size(), after.size());
    qsizetype prefix = 0;
    while (prefix < shortest && before.at(prefix) == after.at(prefix))
        ++prefix;
    // Capped at what the prefix left over, so no character counts twice. From "11" to "111" the
    // prefix takes 2, the suffix gets 0 and the new middle is "1"; uncapped, the middle's length
    // would be negative.
    qsizetype suffix = 0;
    while (suffix < shortest - prefix && before.at(before.size() - 1 - suffix) == after.at(after.size() - 1 - suffix))
        ++suffix;
    // From "19 working" to "20 working" the prefix is empty, the suffix is " working", and the
    // middles are "19" and "20".
    const QString oldMiddle = before.mid(prefix, before.size() - prefix - suffix);
    const QString newMiddle = after.mid(prefix, after.size() - prefix - suffix);

    const qreal t = m_progress->value();
    // Positions follow the raw value, so an easing may overshoot; opacity needs the clamped one.
    const qreal shown = std::clamp<qreal>(t, 0, 1);
    const qreal oldX = alignedX(rect, metrics.horizontalAdvance(before), alignment);
    const qreal newX = alignedX(rect, metrics.horizontalAdvance(after), alignment);
    const qreal y = baseline(rect, metrics, alignment);
    // With a line height of 20 the roll is 12: at 0.25 the old middle stands 3 above the baseline
    // and the new one 9 below.
    const qreal roll = metrics.height() * 0.6;
    // Multiplied into both fades, so an opacity set by the host still holds.
    const qreal opacity = painter.opacity();

    painter.save();
    painter.drawText(QPointF(lerp(oldX, newX, t), y), after.left(prefix));
    // The suffix starts after everything before it in each string, so it slides when the middle
    // changes width.
    const qreal oldSuffixX = oldX + metrics.horizontalAdvance(before.left(before.size() - suffix));
    const qreal newSuffixX = newX + metrics.horizontalAdvance(after.left(after.size() - suffix));
    painter.drawText(QPointF(lerp(oldSuffixX, newSuffixX, t), y), after.right(suffix));
    const qreal middleX = metrics.horizontalAdvance(after.left(prefix));
    painter.setOpacity(opacity * (1 - shown));
    painter.drawText(QPointF(oldX + middleX, y - roll * t), oldMiddle);
    painter.setOpacity(opacity * shown);
    painter.drawText(QPointF(newX + middleX, y + roll * (1 - t)), newMiddle);
    painter.restore();
}

void QVNumericText::setText(QLabel* label, const QString& text, const QVAnimationSpec& spec)
{
    if (!label)
        return;
    QVNumericText* transition = of(label);
    if (!transition) {
        transition = new QVNumericText(label, label->text());
        transition->setObjectName(QLatin1String(kObjectName));
        label->installEventFilter(transition);
    } else if (transition->m_text != label->text()) {
        // The label was given a text directly since: start from that one.
        transition->m_text = label->text();
        transition->m_progress->jumpTo(1);
    }
    transition->setText(text, spec);
    // Label and transition now hold the same string, which lets the next call notice a text set
    // directly on the label.
    label->setText(text);
}

QVNumericText* QVNumericText::of(const QLabel* label)
{
    return label ? label->findChild<QVNumericText*>(QLatin1String(kObjectName), Qt::FindDirectChildrenOnly) : nullptr;
}

bool QVNumericText::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_host || event->type() != QEvent::Paint || !running())
        return QObject::eventFilter(watched, event);
    auto* label = static_cast<QLabel*>(m_host);
    QPainter painter(label);
    painter.setFont(label->font());
    painter.setPen(label->palette().color(label->foregroundRole()));
    const int margin = label->margin();
    // The area inside the margin is where QLabel draws too, so the text doesn't jump when the
    // label takes over again.
    paint(painter, QRectF(label->contentsRect().adjusted(margin, margin, -margin, -margin)), label->alignment());
    // Stops the event here, or the label would paint its settled text over the moving one.
    return true;
}
