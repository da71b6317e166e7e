/*
 * Charts one model's tokens hour by hour in a dialog and keeps the bars in step with the store.
 * The constructor lays out the widgets once and ends with refresh(), which also runs at each
 * snapshotChanged and rebuilds the chart when the points differ. Pointer and click positions
 * become an instant and then an index, key presses give an index directly, and both end in
 * focusIndex(). That index counts into m_points, and the bars, the axis labels and the rows of
 * m_values keep the same order, so one number serves them all.
 */
#include "ui/dashboard/usage/modelhourlyusageview.h"

#include "models/modelusagetable.h"
#include "models/snapshotcharts.h"
#include "models/usagecharts.h"
#include "store/appstore.h"
#include "support/tokenformat.h"
#include "ui/components/platformicon.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvnumerictext.h"
#include "ui/components/qvsurface.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/components/stateview.h"
#include "ui/dashboard/usage/chartvalues.h"
#include "ui/dashboard/usage/usagechart.h"
#include "ui/dashboard/usage/usagechartkit.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include <cmath>

namespace {

// updateSummary() both shows this text and compares the label with it to tell the hint from a
// figure, so the two uses must get the same string.
QString noFocusText() { return QStringLiteral("Select a bar for its exact total"); }

} // namespace

ModelHourlyUsageView::ModelHourlyUsageView(
    AppStore& store, const ModelUsageRow& row, const QDateTime& day, QWidget* parent)
    : QDialog(parent)
    , m_store(store)
    , m_row(row)
    , m_day(day)
{
    setWindowModality(Qt::WindowModal);
    setWindowTitle(QStringLiteral("Hourly usage"));
    setMinimumSize(720, 440);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QVCanvas::canvas());
    setPalette(palette);
    setAutoFillBackground(true);
    const QLocale locale;

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new PlatformIcon(row.platform, 30));
    auto* names = new QVBoxLayout;
    names->setSpacing(3);
    QFont mono = QVFont::style(QVFont::TextStyle::Title3, QFont::DemiBold);
    mono.setFamilies({ QFontDatabase::systemFont(QFontDatabase::FixedFont).family() });
    names->addWidget(QVLabels::make(UsageCharts::displayModelName(row.model), mono, QVPalette::primary()));
    names->addWidget(QVLabels::make(
        AgentPlatforms::displayName(row.platform) + QStringLiteral(" \u00b7 ") + HourlyUsage::formattedDay(day, locale),
        QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary()));
    header->addLayout(names);
    header->addSpacing(20);
    header->addStretch(1);
    auto* total = new QVBoxLayout;
    total->setSpacing(2);
    QLabel* figure = QVLabels::make(TokenFormat::compact(ModelUsageTable::rowTotal(row)),
        QVFont::style(QVFont::TextStyle::Title3, QFont::DemiBold), QVPalette::primary());
    figure->setAlignment(Qt::AlignRight);
    QLabel* caption = QVLabels::make(
        QStringLiteral("tokens that day"), QVFont::style(QVFont::TextStyle::Caption2), QVPalette::secondary());
    caption->setAlignment(Qt::AlignRight);
    total->addWidget(figure);
    total->addWidget(caption);
    header->addLayout(total);
    auto* close = new QVSymbolButton(QStringLiteral("xmark"), QVPalette::secondary(), 10, QSize(28, 28));
    close->setToolTip(QStringLiteral("Close"));
    close->setAccessibleName(QStringLiteral("Close hourly usage"));
    qvHover(close, 7);
    connect(close, &QAbstractButton::clicked, this, &QDialog::reject);
    header->addWidget(close, 0, Qt::AlignVCenter);
    layout->addLayout(header);

    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::Window, QVCanvas::hairline());
    divider->setPalette(dividerPalette);
    layout->addWidget(divider);

    auto* card = new QWidget;
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(0, 0, 0, 0);
    cardLayout->setSpacing(12);
    auto* summary = new QHBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(QVLabels::make(QStringLiteral("Hourly usage"), QVFont::cardTitle(), QVPalette::primary()));
    titles->addWidget(QVLabels::make(QStringLiteral("Billable tokens \u00b7 local time"),
        QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary()));
    summary->addLayout(titles);
    summary->addStretch(1);
    // Starts empty; the refresh() that ends the constructor puts the first text in through
    // updateSummary().
    m_summary = QVLabels::make(QString(), QVFont::style(QVFont::TextStyle::Caption), QVPalette::tertiary());
    summary->addWidget(m_summary, 0, Qt::AlignTop);
    cardLayout->addLayout(summary);

    m_chart = new UsageChart;
    m_chart->setMinimumHeight(260);
    m_chart->setAccessibleName(HourlyUsage::accessibilityLabel(row.model, day, locale));
    m_chart->setFocusPolicy(Qt::StrongFocus);
    // The chart takes the keyboard focus itself, so its focus and key events reach eventFilter()
    // only through this filter.
    m_chart->installEventFilter(this);
    m_values
        = ChartValues::attach(m_chart, m_chart->accessibleName(), { QStringLiteral("Hour"), QStringLiteral("Tokens") });
    m_empty = UsageChartKit::emptyChart(QStringLiteral("No timestamped usage events for this model"));
    m_stack = new QStackedLayout;
    m_stack->addWidget(m_chart);
    m_stack->addWidget(m_empty);
    cardLayout->addLayout(m_stack, 1);
    auto* panel = new QVSurface(QVSurface::Kind::Panel, 12);
    panel->setContent(card, 16);
    layout->addWidget(panel, 1);

    // Bar i is centred on the value i, so the focused index is also the x value of the guide line:
    // index 5 gives a line through the middle of the sixth bar.
    m_chart->setOverlay([this](QPainter& painter, const QRectF& plot) {
        if (!m_focused)
            return;
        const qreal x = m_chart->positionOf(QPointF(*m_focused, 0)).x();
        painter.setPen(QPen(QVPalette::withOpacity(QVPalette::primary(), 0.35), 1));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    });
    // An empty hover position clears the focus, and with it the guide line and the figure in the
    // summary.
    connect(m_chart, &UsageChart::hoverMoved, this, [this] {
        const std::optional<QPointF> at = m_chart->hoverPosition();
        selectInstant(at ? instantAt(*at) : std::nullopt);
    });
    connect(
        m_chart, &UsageChart::clicked, this, [this](const QPointF& position) { selectInstant(instantAt(position)); });
    connect(&m_store, &AppStore::snapshotChanged, this, &ModelHourlyUsageView::refresh);
    // Comes last because refresh() uses the chart, the value table, the stack and the summary
    // label, which must exist by then.
    refresh();
}

QString ModelHourlyUsageView::summaryText() const { return m_summary->text(); }

// Turns a place on the chart into a moment within the hour drawn there. For x = 4.75 the index is
// floor(5.25) = 5 and the part of the hour is 5.25 - 5 = 0.25, so the result is 900 seconds after
// the start of point 5.
std::optional<QDateTime> ModelHourlyUsageView::instantAt(const QPointF& position) const
{
    // Bar i covers the values [i − 0.5, i + 0.5), and its hour in time.
    const std::optional<double> x = m_chart->xValueAt(position);
    if (!x || m_points.isEmpty())
        return std::nullopt;
    const int index = int(std::floor(*x + 0.5));
    // Beside the bars there is no hour: x = -0.6 gives floor(-0.1) = -1, and half a bar past the
    // last centre gives m_points.size().
    if (index < 0 || index >= m_points.size())
        return std::nullopt;
    // The upper limit keeps the moment inside its own hour: 0.999 * 3600 is cut to 3596 seconds,
    // short of the next hour's start.
    const double into = std::clamp(*x + 0.5 - index, 0.0, 0.999);
    return m_points.at(index).hour.addSecs(qint64(into * 3600));
}

// Goes by time rather than by bar, so a caller need not know how the hours are numbered;
// HourlyUsage::focusedIndex() finds the point.
void ModelHourlyUsageView::selectInstant(const std::optional<QDateTime>& instant)
{
    focusIndex(instant ? HourlyUsage::focusedIndex(m_points, *instant) : std::nullopt);
}

// The one place that changes m_focused, so the value table, the summary and the guide line follow
// together. An unchanged index returns early, which spares the work while the pointer moves within
// one bar.
void ModelHourlyUsageView::focusIndex(std::optional<int> index)
{
    if (index == m_focused)
        return;
    m_focused = index;
    // -1 stands for no current row.
    m_values->setCurrentRow(index.value_or(-1));
    updateSummary();
    m_chart->viewport()->update();
}

bool ModelHourlyUsageView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_chart || m_points.isEmpty())
        return QDialog::eventFilter(watched, event);
    // Tabbing into the chart lands on the first bar. When a bar is already focused the index would
    // not change and focusIndex() would do nothing, so the row is announced directly. The event
    // still goes on to the base class.
    if (event->type() == QEvent::FocusIn) {
        if (!m_focused)
            focusIndex(0);
        else
            m_values->announceCurrentRow();
    } else if (event->type() == QEvent::KeyPress) {
        const int last = int(m_points.size()) - 1;
        const int at = m_focused.value_or(0);
        std::optional<int> next;
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Left:
            next = std::max(0, at - 1);
            break;
        case Qt::Key_Right:
            // With no bar focused, Right goes to the first bar and not the second, although `at`
            // reads 0 then. At the last bar it stays there; Left stays at 0 in the same way.
            next = std::min(last, m_focused ? at + 1 : 0);
            break;
        case Qt::Key_Home:
            next = 0;
            break;
        case Qt::Key_End:
            next = last;
            break;
        default:
            break;
        }
        // A handled key is consumed even when the bar stays the same, as with Right on the last
        // one, so the chart does not act on it as well.
        if (next) {
            focusIndex(next);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Reads the day's points again and rebuilds the chart only when they differ, so a snapshot that
// leaves this model's hours alone costs no redraw of the bars.
void ModelHourlyUsageView::refresh()
{
    const QList<ModelHourlyUsagePoint> points
        = SnapshotCharts::hourlyUsagePoints(m_store.snapshot(), m_row.platform, m_row.model, m_day);
    // The second test covers the first call: m_points is still empty then, so an empty result
    // would compare equal and the chart would be left without series and axes.
    if (points != m_points || m_chart->chart()->series().isEmpty()) {
        m_points = points;
        // Tested against the new points, so m_points has to be replaced first. A focus that still
        // fits stays on the same index, while one past the end is dropped before the bars are
        // rebuilt.
        if (m_focused && *m_focused >= m_points.size())
            focusIndex(std::nullopt);
        rebuildChart();
    }
    // Chosen by usage and not by the number of points, since a list of hours can be there with
    // nothing used in them.
    m_stack->setCurrentWidget(HourlyUsage::hasUsage(m_points) ? static_cast<QWidget*>(m_chart) : m_empty);
    // The focused hour may have a new total under the same index, which focusIndex() would not
    // notice.
    updateSummary();
}

// One pass over m_points fills the bars, the set's values, the axis labels and the table rows.
// Each point adds one entry to each of them, which keeps their indexes equal.
void ModelHourlyUsageView::rebuildChart()
{
    m_chart->clear();
    constexpr qreal barWidth = 0.82;
    auto* set = new QBarSet(AgentPlatforms::displayName(m_row.platform));
    // The series sets the axes; the view draws the bars, rounded.
    set->setColor(Qt::transparent);
    set->setBorderColor(Qt::transparent);
    QList<UsageChart::Bar> bars;
    QStringList labels;
    QList<QStringList> table;
    qint64 max = 0;
    const QLocale locale;
    for (const ModelHourlyUsagePoint& point : std::as_const(m_points)) {
        const qint64 total = point.tokens.billableTotal(point.platform);
        table.append({ HourlyUsage::hourLabel(point.hour, locale), TokenFormat::compact(total) });
        const double at = double(bars.size());
        // The rectangle is in chart values, from the total down to 0 and centred on the bar's
        // index: bar 2 spans 1.59 to 2.41.
        bars.append({ QRectF(QPointF(at - barWidth / 2, double(total)), QPointF(at + barWidth / 2, 0)),
            QVTheme::platform(m_row.platform), 3 });
        set->append(double(total));
        max = std::max(max, total);
        // Goes by the local clock and not by the index, so labels stay on 0, 3, 6 and so on when a
        // clock change shifts the hours. The other bars get an empty label to keep the count.
        const bool labelled = point.hour.toLocalTime().time().hour() % 3 == 0;
        labels.append(labelled ? HourlyUsage::hourLabel(point.hour, locale) : QString());
    }
    m_values->setRows(table);
    auto* series = new QBarSeries;
    series->setBarWidth(barWidth);
    series->append(set);
    QChart* chart = m_chart->chart();
    // Series and axes must belong to the chart before attachAxis() can join them, hence add first
    // and attach after.
    chart->addSeries(series);
    QAbstractAxis* x = UsageChartKit::sparseCategoryAxis(labels);
    QAbstractAxis* y = UsageChartKit::tokenAxis(UsageChartKit::niceTicks(double(max)));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    series->attachAxis(x);
    series->attachAxis(y);
    m_chart->setBars(bars);
}

// Shows the focused hour in the platform's colour, or the hint in the tertiary one. Text, font and
// colour are set together in both branches, so nothing of the other look remains.
void ModelHourlyUsageView::updateSummary()
{
    if (m_focused && *m_focused < m_points.size()) {
        // One figure replacing another counts up; the hint gives way at once.
        const bool figure = m_summary->text() != noFocusText();
        QVNumericText::setText(m_summary, HourlyUsage::focusText(m_points.at(*m_focused), QLocale()),
            figure ? QVMotion::navigation() : QVAnimationSpec {});
        m_summary->setFont(QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold));
        QVLabels::setColor(m_summary, QVTheme::platform(m_row.platform));
    } else {
        QVNumericText::setText(m_summary, noFocusText(), {});
        m_summary->setFont(QVFont::style(QVFont::TextStyle::Caption));
        QVLabels::setColor(m_summary, QVPalette::tertiary());
    }
}
