/*
 * Shows token counts per day and platform as grouped bars and lets pointer or keyboard pick a day.
 * Store signals run refresh(), which chooses between a loading state, an empty state, a
 * placeholder and the chart, and calls rebuild() when the drawn data is out of date. Selection,
 * hover and keyboard place are indexes into m_points, painted over the bars by paintOverlay(), so
 * moving them needs a repaint and no rebuild. A picked day goes to the store first; the selected
 * rule follows when the store signals the change.
 */
#include "ui/dashboard/usage/dailytrendchart.h"

#include "models/usagecharts.h"
#include "store/appstore.h"
#include "support/datehelpers.h"
#include "support/tokenformat.h"
#include "ui/dashboard/usage/chartlegend.h"
#include "ui/dashboard/usage/chartvalues.h"
#include "ui/dashboard/usage/usagechart.h"
#include "ui/dashboard/usage/usagechartkit.h"
#include "ui/theme/qvanimatedvalue.h"
#include "ui/theme/qvanimationtransaction.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QKeyEvent>
#include <QLocale>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

DailyTrendChart::DailyTrendChart(AppStore& store, QWidget* parent)
    : ChartCard(QStringLiteral("Last 14 days"), parent)
    , m_store(store)
    , m_selectedRule(new QVAnimatedValue(0, this))
{
    m_chart = new UsageChart;
    m_chart->setToolTip(QString());
    m_legend = new ChartLegend;
    m_legend->setEntries(ChartLegend::platformEntries());
    setContent(m_chart, m_legend, 6);
    QStringList headers { QStringLiteral("Day") };
    // The columns after the day follow the order of allCases; refresh() fills its rows in the same
    // order, and the two must stay in step.
    for (AgentPlatform platform : AgentPlatforms::allCases)
        headers.append(AgentPlatforms::displayName(platform));
    ChartValues::attach(m_chart, title(), headers);

    m_chart->setOverlay([this](QPainter& painter, const QRectF& plot) { paintOverlay(painter, plot); });
    m_chart->setFocusPolicy(Qt::StrongFocus);
    m_chart->installEventFilter(this);
    connect(m_chart, &UsageChart::hoverMoved, this, [this] {
        const std::optional<QPointF> at = m_chart->hoverPosition();
        // The placeholder has no real bars to point at, so it never gets a hover rule.
        m_hover = at && !m_placeholder ? dayIndexAt(*at) : std::nullopt;
    });
    connect(m_chart, &UsageChart::clicked, this, [this](const QPointF& position) {
        if (m_placeholder)
            return;
        if (const std::optional<int> index = dayIndexAt(position))
            m_store.selectUsageDay(m_points.at(*index).day);
    });
    connect(&m_store, &AppStore::usageTrendChanged, this, &DailyTrendChart::refresh);
    connect(&m_store, &AppStore::isLoadingHistoryChanged, this, &DailyTrendChart::refresh);
    connect(&m_store, &AppStore::selectedUsageDayChanged, this, &DailyTrendChart::followSelectedDay);
    // The overlay reads the rule's value while painting, so each step of a glide needs a repaint.
    connect(m_selectedRule, &QVAnimatedValue::valueChanged, m_chart->viewport(), qOverload<>(&QWidget::update));
    refresh();
}

std::optional<qreal> DailyTrendChart::selectedRulePosition() const
{
    if (!m_selected || m_placeholder)
        return std::nullopt;
    return m_selectedRule->value();
}

void DailyTrendChart::followSelectedDay()
{
    const std::optional<int> selected = UsageCharts::trendIndexOfDay(m_points, m_store.selectedUsageDay());
    const std::optional<QVAnimationSpec> motion = QVAnimationTransaction::current();
    // Only a rule already on the chart glides; one coming from outside the 14 days appears in place.
    if (motion && m_selected && selected && isVisible())
        m_selectedRule->animateTo(*selected, *motion);
    else if (selected)
        m_selectedRule->jumpTo(*selected);
    // Stored after the choice above, which needs the old selection to know whether a rule was
    // already on the chart.
    m_selected = selected;
    m_chart->viewport()->update();
}

void DailyTrendChart::moveKeyboardTo(std::optional<int> index)
{
    if (index == m_keyboard)
        return;
    m_keyboard = index;
    // Row numbers of the accessible table equal point indexes, and -1 stands for no row.
    ChartValues::of(m_chart)->setCurrentRow(index.value_or(-1));
    m_chart->viewport()->update();
}

bool DailyTrendChart::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_chart || m_placeholder || m_points.isEmpty())
        return ChartCard::eventFilter(watched, event);
    // At least one point exists from here on, so this is never negative.
    const int last = int(m_points.size()) - 1;
    switch (event->type()) {
    case QEvent::FocusIn:
        // The first focus starts on the selected day, or on the last one without a selection. On a
        // later focus the row is unchanged and setCurrentRow() would stay silent, so the row is
        // announced directly.
        if (!m_keyboard)
            moveKeyboardTo(m_selected.value_or(last));
        else
            ChartValues::of(m_chart)->announceCurrentRow();
        break;
    case QEvent::FocusOut:
        // The outline is painted only while the chart has the focus; the index is kept for the
        // next time.
        m_chart->viewport()->update();
        break;
    case QEvent::KeyPress: {
        // Falls back from the keyboard's day to the selected day and then to the last: with 14
        // points and neither set, the first Left goes from 13 to 12.
        const int at = std::min(m_keyboard.value_or(m_selected.value_or(last)), last);
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Left:
            moveKeyboardTo(std::max(0, at - 1));
            // Returning true keeps the key from the chart view itself, even at an end where the
            // clamped index does not move.
            return true;
        case Qt::Key_Right:
            moveKeyboardTo(std::min(last, at + 1));
            return true;
        case Qt::Key_Home:
            moveKeyboardTo(0);
            return true;
        case Qt::Key_End:
            moveKeyboardTo(last);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            // The day may come from the fallback above, so the keyboard is put on it before it is
            // selected.
            moveKeyboardTo(at);
            m_store.selectUsageDay(m_points.at(at).day);
            return true;
        default:
            break;
        }
        break;
    }
    default:
        break;
    }
    return ChartCard::eventFilter(watched, event);
}

std::optional<int> DailyTrendChart::dayIndexAt(const QPointF& position) const
{
    return m_chart->categoryAt(position, int(m_points.size()));
}

void DailyTrendChart::refresh()
{
    const QList<DailyUsagePoint>& points = m_store.usageTrend();
    const bool loading = m_store.isLoadingHistory();
    setSubtitle(UsageCharts::trendSubtitle(points, loading));
    const UsageCharts::TrendContent content = UsageCharts::trendContent(points, loading);
    switch (content) {
    case UsageCharts::TrendContent::LoadingState:
        // The early returns leave the points and the series alone, so coming back to the same data
        // needs no rebuild.
        showState(QVState::loading(UsageCharts::trendStateText(content)));
        return;
    case UsageCharts::TrendContent::NoHistory:
    case UsageCharts::TrendContent::NoTokens:
        showEmpty(UsageCharts::trendStateText(content));
        return;
    case UsageCharts::TrendContent::LoadingPlaceholder:
    case UsageCharts::TrendContent::Chart:
        break;
    }
    const bool placeholder = content == UsageCharts::TrendContent::LoadingPlaceholder;
    // The test for an empty series list makes the first pass build the chart even if the points
    // equal the initial empty list.
    if (points != m_points || placeholder != m_placeholder || m_chart->chart()->series().isEmpty()) {
        m_points = points;
        m_placeholder = placeholder;
        // The index belonged to the old points and may now mean another day.
        m_hover.reset();
        if (m_keyboard && *m_keyboard >= m_points.size())
            moveKeyboardTo(std::nullopt);
        rebuild();
        // New figures for the same days leave a gliding rule on its way.
        const std::optional<int> selected = UsageCharts::trendIndexOfDay(m_points, m_store.selectedUsageDay());
        // When a new day shifts the list, the selected day may go from index 10 to 9; its bars
        // move at once, so the rule jumps with them.
        if (selected && (selected != m_selected || m_selectedRule->target() != *selected))
            m_selectedRule->jumpTo(*selected);
        m_selected = selected;
    }
    m_legend->setVisible(!placeholder);
    QList<QStringList> table;
    const QLocale locale;
    // The placeholder gets an empty table, so its zero bars are not read out as real counts.
    for (const DailyUsagePoint& point : placeholder ? QList<DailyUsagePoint>() : m_points) {
        table.append(
            { DateHelpers::dateText(point.day.toLocalTime().date(), DateHelpers::DateForm::WeekdayMonthDay, locale) });
        for (AgentPlatform platform : AgentPlatforms::allCases)
            table.last().append(TokenFormat::compact(UsageCharts::platformCount(point, platform)));
    }
    // Runs on each pass that gets this far; an unchanged table is ignored by ChartValues.
    ChartValues::of(m_chart)->setRows(table);
    showContent();
}

void DailyTrendChart::rebuild()
{
    m_chart->clear();
    QChart* chart = m_chart->chart();
    auto* series = new QBarSeries;
    series->setBarWidth(0.8);
    qint64 max = 0;
    for (AgentPlatform platform : AgentPlatforms::allCases) {
        auto* set = new QBarSet(AgentPlatforms::displayName(platform));
        set->setColor(m_placeholder ? QColor(Qt::transparent) : QVTheme::platform(platform));
        set->setBorderColor(Qt::transparent);
        for (const DailyUsagePoint& point : std::as_const(m_points)) {
            const qint64 value = m_placeholder ? 0 : UsageCharts::platformCount(point, platform);
            set->append(double(value));
            // The bars of a day stand side by side, so the axis needs the largest single value,
            // not the sum: 100, 300 and 50 give 300.
            max = std::max(max, value);
        }
        series->append(set);
    }
    chart->addSeries(series);

    // A label every second day, counted back from today's.
    QStringList labels;
    const QLocale locale;
    for (qsizetype i = 0; i < m_points.size(); ++i) {
        // With 14 points, indexes 1, 3 and so on up to 13 get a label. The others get an empty
        // string, which keeps one entry per point.
        const bool labelled = (m_points.size() - 1 - i) % 2 == 0;
        labels.append(labelled ? DateHelpers::dateText(
                          m_points.at(i).day.toLocalTime().date(), DateHelpers::DateForm::MonthDay, locale)
                               : QString());
    }
    QAbstractAxis* x = UsageChartKit::categoryAxis(labels, true);
    // All placeholder values are 0, so a fixed range from 0 to 1 gives the axis some height, and
    // its labels are hidden.
    QAbstractAxis* y
        = UsageChartKit::tokenAxis(m_placeholder ? QList<double> { 0, 1 } : UsageChartKit::niceTicks(double(max)));
    if (m_placeholder)
        y->setLabelsVisible(false);
    // Axes must belong to the chart before a series can be attached to them.
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
}

void DailyTrendChart::paintOverlay(QPainter& painter, const QRectF& plot)
{
    if (m_placeholder) {
        painter.setFont(QVFont::style(QVFont::TextStyle::Caption));
        painter.setPen(QVPalette::secondary());
        painter.drawText(plot, Qt::AlignCenter, QStringLiteral("Loading token history\u2026"));
        return;
    }
    const auto ruleAt = [&](qreal index, const QPen& pen) {
        // Only x matters here, so any y would do. The index may be fractional, as it is while the
        // selected rule glides.
        const qreal x = m_chart->positionOf(QPointF(index, 0)).x();
        painter.setPen(pen);
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    };
    if (const std::optional<qreal> selected = selectedRulePosition()) {
        QPen pen(QVPalette::withOpacity(QVTheme::working(), 0.7), 2);
        pen.setDashPattern({ 2, 1.5 }); // 4 on, 3 off at a width of 2
        ruleAt(*selected, pen);
    }
    if (m_hover)
        ruleAt(*m_hover, QPen(QVPalette::withOpacity(QVPalette::primary(), 0.25), 1));
    // The keyboard's place: an outline around its day's bars.
    if (m_keyboard && m_chart->hasFocus()) {
        // A category reaches half a step to each side of its index: day 3 spans 2.5 to 3.5.
        const qreal left = m_chart->positionOf(QPointF(*m_keyboard - 0.5, 0)).x();
        const qreal right = m_chart->positionOf(QPointF(*m_keyboard + 0.5, 0)).x();
        painter.setPen(QPen(QVTheme::working(), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The inset of 1 on each side keeps the 1.5 wide line, which extends 0.75 beyond its path,
        // within the day's column.
        painter.drawRoundedRect(QRectF(left + 1, plot.top() + 1, right - left - 2, plot.height() - 2), 4, 4);
    }
}
