/*
 * Shows one bar per platform with its token total above, and refreshes when the snapshot or the
 * selected day changes. The Qt series is transparent and serves the axes; the visible bars come
 * from setBars, and the totals from an overlay that reads m_points at paint time. Series, bars and
 * m_points must therefore describe the same list, which is why refresh replaces them together.
 */
#include "ui/dashboard/usage/platformtokensbarchart.h"

#include "models/snapshotcharts.h"
#include "models/usagecharts.h"
#include "store/appstore.h"
#include "support/datehelpers.h"
#include "support/tokenformat.h"
#include "ui/dashboard/usage/chartvalues.h"
#include "ui/dashboard/usage/usagechart.h"
#include "ui/dashboard/usage/usagechartkit.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QPainter>
#include <QStackedBarSeries>

PlatformTokensBarChart::PlatformTokensBarChart(AppStore& store, QWidget* parent)
    : ChartCard(QStringLiteral("Tokens by platform"), parent)
    , m_store(store)
{
    m_chart = new UsageChart;
    setContent(m_chart);
    ChartValues::attach(m_chart, title(), { QStringLiteral("Platform"), QStringLiteral("Tokens") });
    m_chart->setOverlay([this](QPainter& painter, const QRectF&) {
        painter.setFont(QVFont::style(QVFont::TextStyle::Caption2, QFont::DemiBold));
        painter.setPen(QVPalette::primary());
        for (qsizetype i = 0; i < m_points.size(); ++i) {
            // Category i lies at x = i, so the label is centred on its bar. For a bar top at y =
            // 80 the text box runs from 64 to 78, leaving a gap of 2.
            const QPointF top = m_chart->positionOf(QPointF(double(i), double(m_points.at(i).total)));
            painter.drawText(QRectF(top.x() - 50, top.y() - 16, 100, 14), Qt::AlignHCenter | Qt::AlignBottom,
                TokenFormat::compact(m_points.at(i).total));
        }
    });
    connect(&m_store, &AppStore::snapshotChanged, this, &PlatformTokensBarChart::refresh);
    connect(&m_store, &AppStore::selectedUsageDayChanged, this, &PlatformTokensBarChart::refresh);
    refresh();
}

void PlatformTokensBarChart::refresh()
{
    const QString day = DateHelpers::dayLabel(m_store.selectedUsageDay(), QDateTime::currentDateTime(), QLocale());
    setSubtitle(UsageCharts::platformBarsSubtitle(day));
    const QList<PlatformTokenPoint> points = SnapshotCharts::platformTokenPoints(m_store.snapshot());
    QList<QStringList> table;
    for (const PlatformTokenPoint& point : points)
        table.append({ AgentPlatforms::displayName(point.platform), TokenFormat::compact(point.total) });
    // Set before the checks below, so an empty list also empties the table of values.
    ChartValues::of(m_chart)->setRows(table);
    if (points.isEmpty()) {
        m_points.clear();
        showEmpty(UsageCharts::platformBarsEmptyText(day));
        return;
    }
    showContent();
    // The subtitle is already up to date here, so a new day with equal totals changes the text
    // without rebuilding the bars.
    if (points == m_points)
        return;
    m_points = points;
    m_chart->clear();
    // One set per bar, each holding only its own category, so that every bar
    // carries its platform's colour.
    constexpr qreal barWidth = 0.55;
    // Stacked, because a plain bar series would set the sets side by side and split each
    // category's width between them.
    auto* series = new QStackedBarSeries;
    series->setBarWidth(barWidth);
    QStringList labels;
    QList<UsageChart::Bar> bars;
    qint64 max = 0;
    for (qsizetype i = 0; i < points.size(); ++i) {
        auto* set = new QBarSet(AgentPlatforms::displayName(points.at(i).platform));
        // The series sets the axes; the view draws the bars, rounded.
        set->setColor(Qt::transparent);
        set->setBorderColor(Qt::transparent);
        // The rectangle is in axis values, so its top is the total and its bottom 0. With a width
        // of 0.55, bar 2 runs from 1.725 to 2.275.
        bars.append({ QRectF(QPointF(double(i) - barWidth / 2, double(points.at(i).total)),
                          QPointF(double(i) + barWidth / 2, 0)),
            QVTheme::platform(points.at(i).platform), 8 });
        // Each set needs a value for every category: of three platforms, the second set holds 0,
        // its total, 0.
        for (qsizetype j = 0; j < points.size(); ++j)
            set->append(i == j ? double(points.at(i).total) : 0.0);
        series->append(set);
        labels.append(AgentPlatforms::displayName(points.at(i).platform));
        // The largest total sets the height of the axis: 1000 asks for ticks up to 1120.
        max = std::max(max, points.at(i).total);
    }
    QChart* chart = m_chart->chart();
    chart->addSeries(series);
    QAbstractAxis* x = UsageChartKit::categoryAxis(labels, false);
    // Room above the tallest bar for its label.
    QAbstractAxis* y = UsageChartKit::tokenAxis(UsageChartKit::niceTicks(double(max) * 1.12));
    // The axes must belong to the chart before the series can be attached to them.
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    m_chart->setBars(bars);
}
