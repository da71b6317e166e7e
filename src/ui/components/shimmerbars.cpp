/*
 * Paints four bars whose opacity moves as a wave. An endless animation, created when first needed,
 * writes m_phase and asks for a repaint; paintEvent() then takes the geometry from barRects() and
 * each bar's strength from barOpacity(). Showing the widget starts the animation and hiding it
 * stops it. Under reduced motion a show starts nothing, and the bars are painted at the phase they
 * have.
 */
#include "ui/components/shimmerbars.h"

#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvmotion.h"
#include "ui/theme/qvpalette.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace {

constexpr std::array<qreal, 4> kFractions { 0.5, 0.8, 0.35, 0.65 };

} // namespace

ShimmerBars::ShimmerBars(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

bool ShimmerBars::isPulsing() const { return m_animation && m_animation->state() == QAbstractAnimation::Running; }

std::array<qreal, 4> ShimmerBars::barHeights(qreal availableHeight)
{
    // At a height of 20 the bars are 10, 16, 8 and 13: the third would be 7 and is raised to the
    // minimum.
    std::array<qreal, 4> heights {};
    for (size_t i = 0; i < heights.size(); ++i)
        heights[i] = std::max(availableHeight * kFractions[i], 8.0);
    return heights;
}

std::array<QRectF, 4> ShimmerBars::barRects(const QSizeF& size)
{
    // Three gaps of 4% leave 22% of the width for each bar: a width of 200 gives gaps of 8 and
    // bars of 44.
    const qreal spacing = 0.04 * size.width();
    const qreal barWidth = std::max(0.0, (size.width() - 3 * spacing) / 4);
    const auto heights = barHeights(size.height());
    std::array<QRectF, 4> rects;
    for (size_t i = 0; i < rects.size(); ++i)
        rects[i] = QRectF(i * (barWidth + spacing), size.height() - heights[i], barWidth, heights[i]);
    return rects;
}

qreal ShimmerBars::barOpacity(int index, qreal phase)
{
    // The sine is mapped to 0 to 1, which keeps the result between 0.07 and 0.12. Each index is a
    // quarter turn ahead of the one before: at phase 0, bar 0 gets 0.095, bar 1 gets 0.12 and bar
    // 3 gets 0.07.
    return 0.07 + 0.05 * (0.5 + 0.5 * std::sin((3 * phase + index) * std::numbers::pi / 2));
}

void ShimmerBars::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const auto rects = barRects(QSizeF(size()));
    for (size_t i = 0; i < rects.size(); ++i)
        QVMaterial::fill(
            painter, rects[i], 6, QVPalette::withOpacity(QVPalette::primary(), barOpacity(int(i), m_phase)));
}

void ShimmerBars::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (QVMotion::reduceMotion())
        return;
    if (!m_animation) {
        // 0 → 1 → 0 … : one second each way, easing in and out.
        m_animation = new QVariantAnimation(this);
        m_animation->setKeyValueAt(0, 0.0);
        m_animation->setKeyValueAt(0.5, 1.0);
        m_animation->setKeyValueAt(1, 0.0);
        m_animation->setDuration(2000);
        m_animation->setLoopCount(-1);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            const qreal t = v.toReal();
            // Eases the linear value with a cosine, slow at both ends: 0.25 becomes about 0.146,
            // while 0.5 stays 0.5.
            m_phase = 0.5 - 0.5 * std::cos(t * std::numbers::pi);
            update();
        });
    }
    m_animation->start();
}

void ShimmerBars::hideEvent(QHideEvent* event)
{
    // Still null if reduced motion was on at every show so far.
    if (m_animation)
        m_animation->stop();
    QWidget::hideEvent(event);
}
