/*
 * Lays out coloured dots with names in lines that wrap at the available width. layoutEntries is
 * the single source of positions: the height calculation and the painting both use it, so what is
 * drawn fits what was measured.
 */
#include "ui/dashboard/usage/chartlegend.h"

#include "models/agentplatform.h"

#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QFontMetricsF>
#include <QPainter>

namespace {
constexpr qreal dot = 7;
constexpr qreal dotGap = 5;
constexpr qreal spacing = 12;
constexpr qreal rowHeight = 15;
} // namespace

ChartLegend::ChartLegend(QWidget* parent)
    : QWidget(parent)
{
    setFont(QVFont::style(QVFont::TextStyle::Caption));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QList<ChartLegend::Entry> ChartLegend::platformEntries()
{
    QList<Entry> entries;
    for (AgentPlatform platform : AgentPlatforms::allCases)
        entries.append({ AgentPlatforms::displayName(platform), QVTheme::platform(platform) });
    return entries;
}

void ChartLegend::setEntries(const QList<Entry>& entries)
{
    if (entries == m_entries)
        return;
    m_entries = entries;
    // New names can wrap into another number of lines, so the parent layout has to ask for the
    // size again.
    updateGeometry();
    update();
}

QList<QRectF> ChartLegend::layoutEntries(int width) const
{
    const QFontMetricsF metrics(font());
    QList<QRectF> rects;
    qreal x = 0;
    qreal y = 0;
    for (const Entry& entry : m_entries) {
        const qreal w = dot + dotGap + metrics.horizontalAdvance(entry.first);
        // With a width of 100, two entries of 50 do not fit, since the second would end at 112; it
        // moves to y = 18. An entry at the start of a line stays there even when it is too wide,
        // which avoids a blank line above it.
        if (x > 0 && x + w > width) {
            x = 0;
            y += rowHeight + 3;
        }
        rects.append(QRectF(x, y, w, rowHeight));
        x += w + spacing;
    }
    return rects;
}

// Before the first layout there may be no width, so 400 is assumed.
QSize ChartLegend::sizeHint() const { return QSize(200, heightForWidth(width() > 0 ? width() : 400)); }

int ChartLegend::heightForWidth(int width) const
{
    const QList<QRectF> rects = layoutEntries(width);
    // The last entry is on the lowest line; two lines give 18 + 15 = 33.
    return rects.isEmpty() ? 0 : int(std::ceil(rects.constLast().bottom()));
}

void ChartLegend::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QList<QRectF> rects = layoutEntries(width());
    for (qsizetype i = 0; i < rects.size(); ++i) {
        const QRectF& r = rects.at(i);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_entries.at(i).second);
        // Centred in the line: a 7 pixel dot in a height of 15 starts 4 pixels down.
        painter.drawEllipse(QRectF(r.left(), r.center().y() - dot / 2, dot, dot));
        painter.setPen(QVPalette::secondary());
        painter.drawText(r.adjusted(dot + dotGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, m_entries.at(i).first);
    }
}
