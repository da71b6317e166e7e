/*
 * Draws the history of working agents in two layers: one line series per platform, and the total
 * as a filled smooth curve painted underneath. Refresh rebuilds axes, value table and series from
 * the store's samples and keeps a copy of them; the underlay callback draws the total from that
 * copy at paint time, so both layers show the same samples.
 */
#include "ui/dashboard/usage/workingsparklinechart.h"

#include "models/usagecharts.h"
#include "store/appstore.h"
#include "ui/dashboard/usage/chartlegend.h"
#include "ui/dashboard/usage/chartvalues.h"
#include "ui/dashboard/usage/usagechart.h"
#include "ui/dashboard/usage/usagechartkit.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QCategoryAxis>
#include <QChart>
#include <QDateTimeAxis>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

WorkingSparklineChart::WorkingSparklineChart(AppStore& store, QWidget* parent)
    : ChartCard(QStringLiteral("Working agents"), parent)
    , m_store(store)
{
    m_chart = new UsageChart;
    m_legend = new ChartLegend;
    m_legend->setEntries(ChartLegend::platformEntries());
    setContent(m_chart, m_legend, 6);
    QStringList headers { QStringLiteral("Time"), QStringLiteral("Working") };
    // The platform columns follow allCases, and refresh fills its rows in that same order; the two
    // must change together.
    for (AgentPlatform platform : AgentPlatforms::allCases)
        headers.append(AgentPlatforms::displayName(platform));
    ChartValues::attach(m_chart, title(), headers);
    m_chart->setUnderlay([this](QPainter& painter, const QRectF& plot) { paintTotal(painter, plot); });
    connect(&m_store, &AppStore::workingHistoryChanged, this, &WorkingSparklineChart::refresh);
    refresh();
}

// A line needs two samples. Below that the kept copy is emptied too, so the underlay draws nothing
// and the next usable history counts as changed and is built in full.
void WorkingSparklineChart::refresh()
{
    const QList<WorkingSample>& samples = m_store.workingHistory();
    setSubtitle(UsageCharts::sparklineSubtitle(samples.size()));
    if (samples.size() < 2) {
        m_samples.clear();
        ChartValues::of(m_chart)->setRows({});
        showEmpty(QStringLiteral("Collecting samples\u2026"));
        return;
    }
    showContent();
    if (samples == m_samples)
        return;
    m_samples = samples;
    m_chart->clear();
    QChart* chart = m_chart->chart();
    qint64 max = 0;
    // The platform counts are included besides the total, so no line can leave the plot even if it
    // exceeds the total. When everything is 0, niceTicks still gives the range 0 to 1.
    for (const WorkingSample& sample : samples)
        max = std::max({ max, sample.working, sample.claude, sample.cursor, sample.zevev });

    auto* x = new QDateTimeAxis;
    // Four ticks include both ends: a span of 90 seconds is marked at 0, 30, 60 and 90.
    x->setTickCount(4);
    const QLocale locale;
    // An "a" in the locale's long format stands for its AM/PM marker and selects the 12-hour
    // clock. The table uses the same format as the axis.
    const QString timeFormat = locale.timeFormat(QLocale::LongFormat).contains(u'a', Qt::CaseInsensitive)
        ? QStringLiteral("h:mm:ss AP")
        : QStringLiteral("HH:mm:ss");
    x->setFormat(timeFormat);
    x->setLineVisible(false);
    x->setGridLinePen(UsageChartKit::gridPen());
    x->setLabelsColor(QVPalette::secondary());
    x->setLabelsFont(QFont(m_legend->font()));
    // Relies on the samples being in time order, and on the check above for there being a first
    // and a last.
    x->setRange(samples.constFirst().at, samples.constLast().at);
    QAbstractAxis* y = UsageChartKit::tokenAxis(UsageChartKit::niceTicks(double(max)));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    QList<QStringList> table;
    for (const WorkingSample& sample : samples) {
        table.append({ locale.toString(sample.at.toLocalTime().time(), timeFormat), QString::number(sample.working) });
        for (AgentPlatform platform : AgentPlatforms::allCases)
            table.last().append(QString::number(UsageCharts::platformCount(sample, platform)));
    }
    ChartValues::of(m_chart)->setRows(table);
    for (AgentPlatform platform : AgentPlatforms::allCases) {
        auto* line = new QLineSeries;
        line->setName(AgentPlatforms::displayName(platform));
        for (const WorkingSample& sample : samples)
            line->append(double(sample.at.toMSecsSinceEpoch()), double(UsageCharts::platformCount(sample, platform)));
        QPen pen(QVPalette::withOpacity(QVTheme::platform(platform), 0.85), 1.25);
        line->setPen(pen);
        // The series has to be in the chart before the axes can be attached to it, as the axes
        // already are.
        chart->addSeries(line);
        line->attachAxis(x);
        line->attachAxis(y);
    }
}

void WorkingSparklineChart::paintTotal(QPainter& painter, const QRectF& plot)
{
    if (m_samples.size() < 2)
        return;
    QList<QPointF> points;
    points.reserve(m_samples.size());
    // Mapped anew on every paint, so the curve follows the plot when its size changes.
    for (const WorkingSample& sample : std::as_const(m_samples))
        points.append(m_chart->positionOf(QPointF(double(sample.at.toMSecsSinceEpoch()), double(sample.working))));
    const QPainterPath line = UsageChartKit::catmullRomPath(points);
    QPainterPath area = line;
    // Closes the curve down to the plot's bottom: from (10, 40) to (60, 20) with the bottom at
    // 100, it goes on through (60, 100) and (10, 100).
    area.lineTo(points.constLast().x(), plot.bottom());
    area.lineTo(points.constFirst().x(), plot.bottom());
    area.closeSubpath();
    // The area is filled without an outline, which would also run down its sides, and before the
    // line so that the line lies on top.
    painter.setPen(Qt::NoPen);
    painter.setBrush(QVPalette::withOpacity(QVTheme::working(), 0.18));
    painter.drawPath(area);
    QPen pen(QVTheme::working(), 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(line);
}
