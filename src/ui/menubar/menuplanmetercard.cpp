/*
 * Shows one plan meter as a small card: label and percentage on the first line, a bar below, then
 * a detail line. setMeter() stores the data and schedules a repaint; paintEvent() derives the
 * text, colour and bar width from it each time, so no derived value can go stale. The height comes
 * from the same fonts and spacings in sizeHint() and in painting.
 */
#include "ui/menubar/menuplanmetercard.h"

#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QPainter>

#include <algorithm>

namespace {

constexpr int inset = 9;
constexpr int spacing = 6;
constexpr int barHeight = 4;

QFont labelFont() { return QVFont::style(QVFont::TextStyle::Caption, QFont::Medium); }
QFont percentFont() { return QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold); }
QFont detailFont() { return QVFont::style(QVFont::TextStyle::Caption2); }

} // namespace

MenuPlanMeterCard::MenuPlanMeterCard(QWidget* parent)
    : QWidget(parent)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void MenuPlanMeterCard::setMeter(const MenuPlanMeter& meter)
{
    // An unchanged meter costs no repaint and no accessibility update, so callers may pass the
    // state as often as they like.
    if (meter == m_meter)
        return;
    m_meter = meter;
    // The object name carries the meter's id and follows it when the card is reused for another
    // meter.
    setObjectName(QStringLiteral("planMeter-") + meter.id);
    setAccessibleName(MenuBarTexts::planMeterAccessibleName(meter));
    update();
}

QString MenuPlanMeterCard::percentText() const
{
    return MenuBarTexts::percentText(MenuBarTexts::clampedPercent(m_meter.percent));
}

QColor MenuPlanMeterCard::color() const
{
    // Below the 75 threshold the card uses the platform's own colour; the same colour paints both
    // the percentage and the bar.
    return MenuBarTexts::thresholdColor(MenuBarTexts::clampedPercent(m_meter.percent), 75, 90, m_meter.platformColor);
}

qreal MenuPlanMeterCard::barFillWidth(double percent, qreal trackWidth)
{
    const double fraction = std::clamp(MenuBarTexts::clampedPercent(percent) / 100, 0.0, 1.0);
    if (fraction <= 0)
        return 0;
    // The stub keeps small values visible, and the outer limit keeps it inside a very narrow
    // track. On a track of 100, 1 % gives 3 and 50 % gives 50; on a track of 2, 1 % gives 2.
    return std::min(trackWidth, std::max(trackWidth * fraction, 3.0));
}

QSize MenuPlanMeterCard::sizeHint() const
{
    // Insets, gaps and bar add up to 18 + 6 + 4 + 6 = 34, plus the heights of the label and detail
    // lines.
    const int height = inset * 2 + QFontMetrics(labelFont()).height() + spacing + barHeight + spacing
        + QFontMetrics(detailFont()).height();
    return QSize(120, height);
}

// Lets the card shrink to 10 px of content plus its insets, 28 in all; the label and the detail
// line are elided as it narrows.
QSize MenuPlanMeterCard::minimumSizeHint() const { return QSize(10 + inset * 2, sizeHint().height()); }

void MenuPlanMeterCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    QVMaterial::fill(painter, bounds, 9, QVPalette::white(0.03));
    QVMaterial::strokeInside(painter, bounds, 9, QVCanvas::hairline(), 0.5);

    const QRectF content = bounds.adjusted(inset, inset, -inset, -inset);
    const QColor c = color();
    const QFontMetricsF labelMetrics(labelFont());
    const QFontMetricsF percentMetrics(percentFont());
    const QString percent = percentText();
    const qreal percentWidth = percentMetrics.horizontalAdvance(percent);
    const qreal lineHeight = labelMetrics.height();

    painter.setFont(percentFont());
    painter.setPen(c);
    // The percentage takes its full width at the right edge first, and the label gets what is
    // left.
    const QRectF percentRect(content.right() - percentWidth, content.top(), percentWidth, lineHeight);
    painter.drawText(percentRect, Qt::AlignRight | Qt::AlignVCenter, percent);

    painter.setFont(labelFont());
    painter.setPen(QVPalette::primary());
    // The 4 is the gap to the percentage. A card 120 wide has 102 of content, so a percentage 30
    // wide leaves 68 for the label. The floor of 0 guards against a negative width in a narrow
    // card.
    const qreal labelWidth = std::max<qreal>(0, content.width() - percentWidth - 4);
    painter.drawText(QRectF(content.left(), content.top(), labelWidth, lineHeight), Qt::AlignLeft | Qt::AlignVCenter,
        labelMetrics.elidedText(m_meter.label, Qt::ElideRight, labelWidth));

    const QRectF track(content.left(), content.top() + lineHeight + spacing, content.width(), barHeight);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QVPalette::white(0.08));
    painter.drawPath(QVMaterial::capsule(track));
    const qreal fill = barFillWidth(m_meter.percent, track.width());
    // At 0 % nothing is drawn over the track.
    if (fill > 0) {
        painter.setBrush(c);
        painter.drawPath(QVMaterial::capsule(QRectF(track.topLeft(), QSizeF(fill, barHeight))));
    }

    painter.setFont(detailFont());
    painter.setPen(QVPalette::tertiary());
    const QFontMetricsF detailMetrics(detailFont());
    painter.drawText(QRectF(content.left(), track.bottom() + spacing, content.width(), detailMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter, detailMetrics.elidedText(m_meter.detail, Qt::ElideRight, content.width()));
}
