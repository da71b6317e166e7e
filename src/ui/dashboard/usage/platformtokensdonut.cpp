/*
 * Draws the selected day's tokens per model as a ring with a value and caption in its centre and a
 * legend beside the chart content. Each refresh stores a fresh result in m_donut, and the overlay
 * reads it at paint time for both sectors and centre text, while the pie series stays transparent.
 * Sectors and legend entries take their colour from the slice's index, so both must follow the
 * order of m_donut.slices.
 */
#include "ui/dashboard/usage/platformtokensdonut.h"

#include "store/appstore.h"
#include "support/tokenformat.h"
#include "ui/dashboard/usage/chartlegend.h"
#include "ui/dashboard/usage/chartvalues.h"
#include "ui/dashboard/usage/usagechart.h"
#include "ui/dashboard/usage/usagechartkit.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"

#include <QChart>
#include <QPainter>
#include <QPieSeries>
#include <QPieSlice>
#include <QVBoxLayout>

namespace {

constexpr qreal pieSize = 0.95;
constexpr qreal holeSize = 0.58;

} // namespace

PlatformTokensDonut::PlatformTokensDonut(AppStore& store, QWidget* parent)
    : ChartCard(QStringLiteral("Model share"), parent)
    , m_store(store)
{
    m_chart = new UsageChart;
    m_legend = new ChartLegend;
    setContent(m_chart, m_legend, 8);
    ChartValues::attach(m_chart, title(), { QStringLiteral("Model"), QStringLiteral("Tokens") });
    m_chart->setOverlay([this](QPainter& painter, const QRectF& plot) {
        const QPointF centre = plot.center();
        // The smaller side decides, so the ring fits. A plot of 200 by 300 gives an outer radius
        // of 100 * 0.95 = 95, and paintSectors puts the hole at 95 * 0.58, about 55.
        paintSectors(painter, centre, std::min(plot.width(), plot.height()) / 2 * pieSize);
        painter.setFont(QVFont::style(QVFont::TextStyle::Title2, QFont::Bold));
        painter.setPen(QVPalette::primary());
        painter.drawText(
            QRectF(centre.x() - 60, centre.y() - 20, 120, 22), Qt::AlignHCenter | Qt::AlignBottom, m_donut.centreValue);
        painter.setFont(QVFont::style(QVFont::TextStyle::Caption2));
        painter.setPen(QVPalette::secondary());
        painter.drawText(
            QRectF(centre.x() - 60, centre.y() + 4, 120, 14), Qt::AlignHCenter | Qt::AlignTop, m_donut.centreCaption);
    });
    connect(&m_store, &AppStore::snapshotChanged, this, &PlatformTokensDonut::refresh);
    connect(&m_store, &AppStore::selectedUsageDayChanged, this, &PlatformTokensDonut::refresh);
    refresh();
}

void PlatformTokensDonut::refresh()
{
    UsageCharts::Donut next
        = UsageCharts::donut(m_store.snapshot(), m_store.selectedUsageDay(), QDateTime::currentDateTime());
    setSubtitle(next.subtitle);
    // Worked out before next is moved into m_donut, which overwrites the old slices. A chart
    // without a series counts as changed, so it is still built.
    const bool sameSlices = next.slices == m_donut.slices && !m_chart->chart()->series().isEmpty();
    m_donut = std::move(next);
    QList<QStringList> table;
    for (const ModelSharePoint& point : std::as_const(m_donut.slices))
        table.append(
            { UsageCharts::accessibleModelName(point.platform, point.model), TokenFormat::compact(point.total) });
    ChartValues::of(m_chart)->setRows(table);
    if (m_donut.slices.isEmpty()) {
        showEmpty(m_donut.emptyText);
        return;
    }
    showContent();
    // The centre text can change while the slices stay equal, so the repaint is asked for before
    // the early return.
    m_chart->viewport()->update();
    if (sameSlices)
        return;
    m_chart->clear();
    auto* series = new QPieSeries;
    series->setHoleSize(holeSize);
    series->setPieSize(pieSize);
    QList<ChartLegend::Entry> legend;
    // Read by slice index below, so there must be a name for each slice, in the same order.
    const QStringList names = UsageCharts::legendNames(m_donut.slices);
    for (qsizetype i = 0; i < m_donut.slices.size(); ++i) {
        const ModelSharePoint& point = m_donut.slices.at(i);
        const QString& name = names.at(i);
        QPieSlice* slice = series->append(name, double(point.total));
        const QColor color = UsageChartKit::categoricalColor(int(i));
        // The series places the ring; the view draws the sectors.
        slice->setColor(Qt::transparent);
        slice->setBorderColor(Qt::transparent);
        slice->setBorderWidth(0);
        legend.append({ name, color });
    }
    m_chart->chart()->addSeries(series);
    m_legend->setEntries(legend);
}

// Each sector's sweep is its share of 360 degrees, and the next one starts where it ends. Negative
// totals count as 0 in the sum and in the sweep, so the sweeps still add up to a full circle: 300,
// 100 and -50 give 270, 90 and 0 degrees.
void PlatformTokensDonut::paintSectors(QPainter& painter, const QPointF& centre, qreal outer) const
{
    double total = 0;
    for (const ModelSharePoint& point : m_donut.slices)
        total += double(std::max<qint64>(0, point.total));
    // With nothing to share out there is no ring, and the division below never meets a zero total.
    if (!(total > 0))
        return;
    // Keeps the pen and brush set here from reaching the centre text, which the overlay paints
    // next.
    painter.save();
    painter.setPen(Qt::NoPen);
    double start = 0;
    for (qsizetype i = 0; i < m_donut.slices.size(); ++i) {
        const double sweep = 360 * double(std::max<qint64>(0, m_donut.slices.at(i).total)) / total;
        painter.setBrush(UsageChartKit::categoricalColor(int(i)));
        painter.drawPath(UsageChartKit::donutSector(centre, outer * holeSize, outer, start, sweep, 1.5, 4));
        start += sweep;
    }
    painter.restore();
}
