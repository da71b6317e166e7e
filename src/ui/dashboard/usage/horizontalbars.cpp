#include "ui/dashboard/usage/horizontalbars.h"

#include "ui/dashboard/usage/chartvalues.h"
#include "ui/dashboard/usage/usagechart.h"
#include "ui/dashboard/usage/usagechartkit.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QHorizontalStackedBarSeries>
#include <QPainter>

namespace HorizontalBars {

void show(UsageChart& chart, const QList<Bar>& bars, const QList<int>& marks, bool emphasised)
{
    chart.clear();
    const qsizetype n = bars.size();
    QList<QStringList> table;
    for (const Bar& bar : bars)
        table.append({ bar.label, bar.annotation });
    if (ChartValues* values = ChartValues::of(&chart))
        values->setRows(table);
    // One set per bar holding only its own row gives every bar its colour;
    // rows are added bottom first so that the first bar is on top.
    constexpr qreal barWidth = 0.6;
    auto* series = new QHorizontalStackedBarSeries;
    series->setBarWidth(barWidth);
    QStringList labels;
    QList<UsageChart::Bar> drawn;
    for (qsizetype i = 0; i < n; ++i) {
        const Bar& bar = bars.at(n - 1 - i);
        auto* set = new QBarSet(bar.label);
        // The series sets the axes; the view draws the bars, rounded.
        set->setColor(Qt::transparent);
        set->setBorderColor(Qt::transparent);
        drawn.append({ QRectF(QPointF(0, double(i) + barWidth / 2),
                           QPointF(std::clamp(bar.percent, 0.0, 100.0), double(i) - barWidth / 2)),
            bar.color, 6 });
        for (qsizetype j = 0; j < n; ++j)
            set->append(i == j ? std::clamp(bar.percent, 0.0, 100.0) : 0.0);
        series->append(set);
        labels.append(bar.label);
    }
    QChart* c = chart.chart();
    c->addSeries(series);
    QAbstractAxis* y = UsageChartKit::categoryAxis(labels, false);
    QCategoryAxis* x = UsageChartKit::percentAxis(marks);
    UsageChartKit::leaveRoomForLastLabel(*c, *x);
    c->addAxis(x, Qt::AlignBottom);
    c->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    chart.setBars(drawn);
    // Annotations after the end of each bar, drawn in the overlay.
    chart.setOverlay([&chart, bars, emphasised](QPainter& painter, const QRectF& plot) {
        painter.setFont(QVFont::style(QVFont::TextStyle::Caption2, emphasised ? QFont::DemiBold : QFont::Normal));
        painter.setPen(emphasised ? QVPalette::primary() : QVPalette::secondary());
        const qsizetype count = bars.size();
        for (qsizetype i = 0; i < count; ++i) {
            const Bar& bar = bars.at(i);
            const QPointF end = chart.positionOf(QPointF(std::clamp(bar.percent, 0.0, 100.0), double(count - 1 - i)));
            const qreal width = painter.fontMetrics().horizontalAdvance(bar.annotation) + 2;
            // Inside the bar's end when it would run out of the plot.
            const qreal x = end.x() + 4 + width > plot.right() ? end.x() - 4 - width : end.x() + 4;
            painter.drawText(QRectF(x, end.y() - 8, width, 16), Qt::AlignLeft | Qt::AlignVCenter, bar.annotation);
        }
    });
    chart.setMinimumHeight(int(std::max<qsizetype>(120, n * 28 + 40)));
}

} // namespace HorizontalBars
