/*
 * Shows the store's current state as a summary strip, the working agents beside a per-platform
 * breakdown, and a usage trend. The constructor builds the fixed widgets once and keeps pointers
 * to those whose content varies; three store signals then run refresh(), which fills them with
 * texts from OverviewFigures. The list of working agents varies in length, so rebuildLiveRows()
 * replaces it when its rows cannot be updated in place. Clicks leave the page in two ways: opening
 * another page writes the sidebar's selection to the settings, and a session row asks AppFocus to
 * activate its platform.
 */
#include "ui/dashboard/overviewpage.h"

#include "models/agentsnapshot.h"
#include "platform/appfocus.h"
#include "store/appstore.h"
#include "support/settings.h"
#include "ui/components/platformicon.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvpressbutton.h"
#include "ui/components/qvsurface.h"
#include "ui/dashboard/agentrowbutton.h"
#include "ui/dashboard/dashboardbuttons.h"
#include "ui/dashboard/overviewfigures.h"
#include "ui/dashboard/pagescroll.h"
#include "ui/dashboard/sharebar.h"
#include "ui/dashboard/sidebaritem.h"
#include "ui/dashboard/usage/usagedaypicker.h"
#include "ui/dashboard/usagesparkline.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace {

// Qt 6.4 cannot ask a font for tabular digits; they keep the font's own widths.
QFont monospaced(QFont font) { return font; }

// Labels made here let the mouse through to the widget behind them, so a click on text inside the
// trend panel reaches the button. It also means a tooltip set on such a label would not appear;
// tooltips go on the parent or on a label made without this helper.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    QLabel* l = QVLabels::make(text, font, color, parent);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

// A filled rectangle: rules, dividers and dots.
class Swatch final : public QWidget {
public:
    // A width or height of 0 leaves that direction to the layout: QSize(0, 1) is a rule as wide as
    // its column, QSize(1, 56) a divider of fixed size.
    Swatch(const QColor& color, QSize size, bool round, QWidget* parent)
        : QWidget(parent)
        , m_color(color)
        , m_round(round)
    {
        if (size.width() > 0)
            setFixedWidth(size.width());
        if (size.height() > 0)
            setFixedHeight(size.height());
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setColor(const QColor& color)
    {
        m_color = color;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        // For a shape that is not round the height decides the direction: up to 1 pixel it is a
        // horizontal line, above that a vertical one. Either is 0.75 thick, which antialiasing
        // draws fainter than a full pixel.
        if (m_round)
            painter.drawEllipse(QRectF(rect()));
        else if (height() <= 1)
            painter.drawRect(QRectF(0, 0, width(), 0.75));
        else
            painter.drawRect(QRectF(0, 0, 0.75, height()));
    }

private:
    QColor m_color;
    bool m_round;
};

// A negative opacity, the default, selects the theme's hairline colour; 0 or more gives white at
// that opacity, as the live panel does with 0.07.
QWidget* rule(QWidget* parent, qreal opacityWhite = -1)
{
    return new Swatch(
        opacityWhite < 0 ? QVCanvas::hairline() : QVPalette::white(opacityWhite), QSize(0, 1), false, parent);
}

// The trend panel: one button over the whole panel.
class TrendButton final : public QVPressButton {
public:
    explicit TrendButton(QWidget* parent)
        : QVPressButton(parent, rowPressedScale, rowPressedOpacity)
    {
        qvHover(this, 12);
        setAccessibleName(QStringLiteral("14-day usage trend. Open Usage."));
        // The fixed vertical policy takes the height from sizeHint(), so the panel does not grow
        // with the page.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The panel's content is a layout of child widgets, so the hint has to come from that layout.
    // The constant size serves until the constructor of the page has installed one.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(400, 104); }

protected:
    // Paints the background alone; the texts and the sparkline are child widgets and draw
    // themselves on top.
    void paintButton(QPainter& painter, const QRectF& rect) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        QVMaterial::panel(painter, rect, 12);
    }
};

// The header of a panel: title and subtitle, then a figure at the trailing end.
QLabel* panelHeader(QVBoxLayout* column, const QString& title, const QString& subtitle, QWidget* parent)
{
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    titles->addWidget(label(title, QVFont::cardTitle(), QVPalette::primary(), parent));
    titles->addWidget(label(subtitle, QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary(), parent));
    row->addLayout(titles);
    row->addStretch(1);
    // Starts empty and is returned to the caller, which keeps it for refresh() to fill: the number
    // of working agents in one panel, the open sessions in the other.
    QLabel* figure = label(QString(), monospaced(QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold)),
        QVPalette::secondary(), parent);
    row->addWidget(figure);
    column->addLayout(row);
    return figure;
}

} // namespace

// Widgets come first, then the connections, then one refresh(). The order in which cells and
// platform rows are appended is relied on later, because refresh() finds them by index.
OverviewPage::OverviewPage(AppStore& store, Settings& settings, DesktopServices& desktop, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_settings(settings)
    , m_desktop(desktop)
{
    setObjectName(QStringLiteral("overviewPage"));
    QVBoxLayout* column = PageScroll::install(this, false);
    // The widget that the column lays out; the panels are made its children, so they belong to the
    // page's content and not to this outer widget.
    QWidget* page = column->parentWidget();
    column->setContentsMargins(0, 0, 0, 24);
    column->setSpacing(16);

    column->addWidget(new UsageDayPicker(m_store, page));

    // Summary strip.
    auto* strip = new QWidget;
    auto* stripRow = new QHBoxLayout(strip);
    stripRow->setContentsMargins(0, 0, 0, 0);
    stripRow->setSpacing(0);
    // Four cells for the four metrics that refresh() builds. The two counts have to stay equal,
    // since refresh() reads a metric for each cell by its index.
    for (int i = 0; i < 4; ++i) {
        if (i > 0) {
            auto* divider = new Swatch(QVCanvas::hairline(), QSize(1, 56), false, strip);
            stripRow->addWidget(divider, 0, Qt::AlignVCenter);
        }
        auto* cell = new QWidget(strip);
        auto* cellColumn = new QVBoxLayout(cell);
        cellColumn->setContentsMargins(16, 0, 16, 0);
        cellColumn->setSpacing(5);
        auto* labelRow = new QHBoxLayout;
        labelRow->setSpacing(6);
        // Every cell gets a dot so that they are all built alike; refresh() shows it in the first
        // one alone.
        auto* dot = new Swatch(QVTheme::working(), QSize(6, 6), true, cell);
        QLabel* name = label(QString(), QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary(), cell);
        labelRow->addWidget(dot);
        labelRow->addWidget(name);
        labelRow->addStretch(1);
        cellColumn->addLayout(labelRow);
        QLabel* value = label(QString(), monospaced(QVFont::style(QVFont::TextStyle::Title2, QFont::DemiBold)),
            QVPalette::primary(), cell);
        QLabel* detail = label(QString(), QVFont::style(QVFont::TextStyle::Caption2), QVPalette::tertiary(), cell);
        cellColumn->addWidget(value);
        cellColumn->addWidget(detail);
        // Equal stretch factors share the strip's width evenly among the cells, whatever the
        // length of their texts.
        stripRow->addWidget(cell, 1);
        // The position in this list is the cell's identity: 0 is Working, 1 Usage, 2 Raw cost and
        // 3 the plan.
        m_cells.append({ dot, name, value, detail });
    }
    auto* stripPanel = new QVSurface(QVSurface::Kind::Panel, 12, page);
    stripPanel->setContent(strip, 0);
    // The panel adds no padding of its own, so the vertical inset sits on the strip, while the
    // horizontal one is in the cells' own margins.
    strip->setContentsMargins(0, 14, 0, 14);
    column->addWidget(stripPanel);

    // Live activity and platform usage, side by side.
    auto* contentRow = new QHBoxLayout;
    contentRow->setSpacing(16);
    auto* live = new QWidget;
    auto* liveColumn = new QVBoxLayout(live);
    liveColumn->setContentsMargins(0, 0, 0, 0);
    liveColumn->setSpacing(0);
    m_liveCount = panelHeader(
        liveColumn, QStringLiteral("Working now"), QStringLiteral("Click a session to bring its app forward"), live);
    liveColumn->addSpacing(12);
    liveColumn->addWidget(rule(live, 0.07));
    liveColumn->addSpacing(12);
    // A holder for a single widget, m_liveContent, which rebuildLiveRows() swaps as a whole; the
    // header and the rule above it stay.
    m_liveRows = new QVBoxLayout;
    m_liveRows->setSpacing(0);
    liveColumn->addLayout(m_liveRows, 1);
    auto* livePanel = new QVSurface(QVSurface::Kind::Panel, 12, page);
    livePanel->setContent(live, 16);
    // The same fixed height as the platform panel beside it, so the two line up and the page does
    // not jump when agents start or stop.
    livePanel->setFixedHeight(316);
    contentRow->addWidget(livePanel, 1);

    auto* platforms = new QWidget;
    auto* platformColumn = new QVBoxLayout(platforms);
    platformColumn->setContentsMargins(0, 0, 0, 0);
    platformColumn->setSpacing(0);
    m_openTotal = panelHeader(
        platformColumn, QStringLiteral("By platform"), QStringLiteral("Usage and active sessions"), platforms);
    m_openTotal->setFont(monospaced(QVFont::style(QVFont::TextStyle::Caption, QFont::Medium)));
    platformColumn->addSpacing(12);
    platformColumn->addWidget(rule(platforms));
    platformColumn->addSpacing(12);
    // The rows are appended in the order of allCases, and refresh() pairs them with platforms by
    // that same order.
    for (const AgentPlatform platform : AgentPlatforms::allCases) {
        // Puts the rule and its spacing before a platform's rows, except for the first, which
        // already has the header's rule above it.
        if (platform != AgentPlatforms::allCases.front()) {
            platformColumn->addSpacing(8);
            platformColumn->addWidget(rule(platforms));
            platformColumn->addSpacing(8);
        }
        auto* top = new QHBoxLayout;
        top->setSpacing(7);
        auto* icon = new PlatformIcon(platform, 15, platforms);
        // A 16 pixel column for a 15 pixel icon, so that the names start at the same place in each
        // row.
        icon->setFixedWidth(16);
        top->addWidget(icon);
        top->addWidget(label(AgentPlatforms::displayName(platform),
            QVFont::style(QVFont::TextStyle::Callout, QFont::Medium), QVPalette::primary(), platforms));
        QLabel* working = label(
            QString(), monospaced(QVFont::style(QVFont::TextStyle::Caption2)), QVPalette::secondary(), platforms);
        top->addWidget(working);
        top->addStretch(1);
        QLabel* value = label(QString(), monospaced(QVFont::style(QVFont::TextStyle::Callout, QFont::DemiBold)),
            QVPalette::primary(), platforms);
        top->addWidget(value);
        platformColumn->addLayout(top);
        platformColumn->addSpacing(6);
        auto* bar = new ShareBar(0, QVTheme::platform(platform), platforms);
        platformColumn->addWidget(bar);
        platformColumn->addSpacing(6);
        auto* captionRow = new QHBoxLayout;
        const QFont captionFont = monospaced(QVFont::style(QVFont::TextStyle::Caption2));
        QLabel* caption = label(QString(), captionFont, QVPalette::tertiary(), platforms);
        // Made without the label() helper, because this label has a tooltip and must receive the
        // mouse itself.
        QLabel* cost = QVLabels::make(QString(), captionFont, QVPalette::tertiary(), platforms);
        cost->setToolTip(OverviewFigures::platformCostToolTip(platform));
        captionRow->addWidget(caption);
        captionRow->addStretch(1);
        captionRow->addWidget(cost);
        platformColumn->addLayout(captionRow);
        m_platformRows.append({ working, value, bar, caption, cost });
    }
    platformColumn->addStretch(1);
    auto* platformPanel = new QVSurface(QVSurface::Kind::Panel, 12, page);
    platformPanel->setContent(platforms, 16);
    platformPanel->setFixedHeight(316);
    // This panel stays between 290 and 350 wide. It has no stretch factor, so further width goes
    // to the live panel, which has one.
    platformPanel->setMinimumWidth(290);
    platformPanel->setMaximumWidth(350);
    contentRow->addWidget(platformPanel);
    column->addLayout(contentRow);

    // Usage trend.
    m_trend = new TrendButton(page);
    // Installing the layout on the button itself is what lets its sizeHint() follow the content.
    auto* trendRow = new QHBoxLayout(m_trend);
    trendRow->setContentsMargins(16, 16, 16, 16);
    trendRow->setSpacing(20);
    auto* left = new QVBoxLayout;
    left->setSpacing(4);
    left->addWidget(label(QStringLiteral("Usage trend"), QVFont::cardTitle(), QVPalette::primary(), m_trend));
    left->addWidget(label(
        QStringLiteral("Last 14 days"), QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary(), m_trend));
    left->addStretch(1);
    m_trendDelta = label(QString(), monospaced(QVFont::style(QVFont::TextStyle::Caption2, QFont::Medium)),
        QVPalette::secondary(), m_trend);
    left->addWidget(m_trendDelta);
    auto* leftBox = new QWidget(m_trend);
    // The box is a plain widget over the button, so it too has to let clicks through; the labels
    // inside it do not cover all of its area. The sparkline below needs the same.
    leftBox->setAttribute(Qt::WA_TransparentForMouseEvents);
    leftBox->setFixedWidth(138);
    leftBox->setLayout(left);
    trendRow->addWidget(leftBox);
    m_sparkline = new UsageSparkline(m_trend);
    m_sparkline->setAttribute(Qt::WA_TransparentForMouseEvents);
    trendRow->addWidget(m_sparkline, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(4);
    m_heroValue = label(QString(), monospaced(QVFont::style(QVFont::TextStyle::Title3, QFont::DemiBold)),
        QVPalette::primary(), m_trend);
    m_heroCaption = label(QString(), QVFont::style(QVFont::TextStyle::Caption2), QVPalette::secondary(), m_trend);
    right->addWidget(m_heroValue, 0, Qt::AlignRight);
    right->addWidget(m_heroCaption, 0, Qt::AlignRight);
    right->addStretch(1);
    // "Open Usage" and its chevron, the symbol drawn from the icon set.
    auto* openUsage = new QHBoxLayout;
    openUsage->setSpacing(4);
    openUsage->addWidget(label(QStringLiteral("Open Usage"), QVFont::style(QVFont::TextStyle::Caption, QFont::Medium),
        QVPalette::secondary(), m_trend));
    QLabel* chevron = label(QString(), QFont(), QVPalette::secondary(), m_trend);
    chevron->setObjectName(QStringLiteral("openUsageChevron"));
    chevron->setPixmap(
        QVIcons::pixmap(QStringLiteral("chevron.right"), 9, QVPalette::secondary(), devicePixelRatioF()));
    openUsage->addWidget(chevron);
    right->addLayout(openUsage);
    right->setAlignment(openUsage, Qt::AlignRight);
    trendRow->addLayout(right);
    // The page does not know the sidebar: it writes the selected item under the sidebar's own key.
    // The "View all" button does the same with Agents.
    connect(m_trend, &QAbstractButton::clicked, this,
        [this] { m_settings.setValue(SidebarItems::selectionKey(), SidebarItems::rawValue(SidebarItem::Usage)); });
    column->addWidget(m_trend);
    column->addStretch(1);

    // All three signals share one slot, because several figures combine the snapshot, the trend
    // and the selected day; the change from yesterday needs all three.
    connect(&m_store, &AppStore::snapshotChanged, this, &OverviewPage::refresh);
    connect(&m_store, &AppStore::usageTrendChanged, this, &OverviewPage::refresh);
    connect(&m_store, &AppStore::selectedUsageDayChanged, this, &OverviewPage::refresh);
    // The first fill. It comes last because refresh() uses the widgets made above, and setting
    // their texts earlier would meet pointers not yet assigned.
    refresh();
}

// Rewrites every figure from the store's present state, so it does not matter which signal called
// it or how many came before. Apart from the live rows it reuses the existing widgets.
void OverviewPage::refresh()
{
    const AgentSnapshot& snapshot = m_store.snapshot();
    // Read once, so the day label in the strip and the comparison with yesterday use the same
    // moment.
    const QDateTime now = QDateTime::currentDateTime();
    const qsizetype working = OverviewFigures::workingCount(snapshot);
    const OverviewFigures::Metric plan = OverviewFigures::planMetric(snapshot);
    // The order has to match that of m_cells. The plan comes last and brings its own label, which
    // depends on the meter that was found.
    const QList<OverviewFigures::Metric> metrics {
        { QStringLiteral("Working"), QString::number(working), OverviewFigures::workingDetail(snapshot) },
        { QStringLiteral("Usage"), OverviewFigures::usageHeroValue(snapshot),
            OverviewFigures::usageDetail(snapshot, m_store.selectedUsageDay(), now) },
        { QStringLiteral("Raw cost"), OverviewFigures::rawCostValue(snapshot),
            OverviewFigures::rawCostDetail(snapshot) },
        plan,
    };
    for (qsizetype i = 0; i < m_cells.size(); ++i) {
        m_cells[i].label->setText(metrics.at(i).label);
        m_cells[i].value->setText(metrics.at(i).value);
        m_cells[i].detail->setText(metrics.at(i).detail);
        // The dot marks activity, so it belongs to the Working cell and disappears when no agent
        // is working.
        m_cells[i].dot->setVisible(i == 0 && working > 0);
    }
    // The raw cost's cell names what its figure leaves out, as the platform rows do.
    const QString costNotes = OverviewFigures::rawCostToolTip(snapshot);
    // Index 2 is Raw cost in the list above; moving that metric means changing this number as
    // well.
    const Cell& cost = m_cells.at(2);
    // The tooltip goes on the cell, since its labels let the mouse through, which also makes the
    // whole cell respond. The description on the value gives assistive technology the same notes.
    cost.value->parentWidget()->setToolTip(costNotes);
    cost.value->setAccessibleDescription(costNotes);

    m_liveCount->setText(QString::number(working));
    rebuildLiveRows();

    m_openTotal->setText(QString::number(OverviewFigures::openSessions(snapshot)) + QStringLiteral(" open"));
    for (qsizetype i = 0; i < m_platformRows.size(); ++i) {
        // Valid because the constructor appended one row per platform in this order.
        const AgentPlatform platform = AgentPlatforms::allCases.at(i);
        const PlatformRow& row = m_platformRows.at(i);
        const qsizetype platformWorking = OverviewFigures::workingCount(snapshot, platform);
        row.working->setText(QStringLiteral("%1 working").arg(platformWorking));
        // Hidden at zero, so an idle platform shows its name without "0 working".
        row.working->setVisible(platformWorking > 0);
        // Taken once and passed to platformValue(), which then picks tokens, context fill or the
        // dash.
        const qint64 tokens = OverviewFigures::tokenTotal(snapshot, platform);
        row.value->setText(OverviewFigures::platformValue(snapshot, platform, tokens));
        row.bar->setShare(OverviewFigures::share(snapshot, platform));
        row.caption->setText(OverviewFigures::platformCaptionRow(snapshot, platform));
        // Within the loop `cost` is this platform's text and hides the raw cost cell of the same
        // name outside.
        const std::optional<QString> cost = OverviewFigures::platformCostText(snapshot, platform);
        row.cost->setText(cost.value_or(QString()));
        row.cost->setToolTip(OverviewFigures::platformCostToolTip(snapshot, platform));
        // Without a cost or a reason to give, the label is hidden, and its tooltip with it.
        row.cost->setVisible(cost.has_value());
    }

    const std::optional<QString> delta
        = OverviewFigures::trendDelta(snapshot, m_store.usageTrend(), m_store.selectedUsageDay(), now);
    m_trendDelta->setText(delta ? *delta + QStringLiteral(" from yesterday") : QString());
    // Hidden as well as emptied when there is no change to show; trendDeltaText() goes by this
    // visibility.
    m_trendDelta->setVisible(delta.has_value());
    m_sparkline->setPoints(OverviewFigures::sparklinePoints(m_store.usageTrend()));
    m_heroValue->setText(OverviewFigures::usageHeroValue(snapshot));
    m_heroCaption->setText(OverviewFigures::usageHeroCaption(snapshot));
}

// Brings the live panel in line with the working agents. Where possible the existing widgets are
// kept, because replacing a row would drop its keyboard focus and interrupt a press on it at each
// snapshot.
void OverviewPage::rebuildLiveRows()
{
    const QList<AgentSession> agents = m_store.snapshot().workingAgents();
    // The minimum keeps first() within the list. With 7 agents 5 are shown, while the button text
    // below counts all 7.
    const QList<AgentSession> shown = agents.first(std::min<qsizetype>(agents.size(), OverviewFigures::liveRowLimit));
    const std::optional<QString> viewAll = OverviewFigures::viewAllText(agents.size());
    // In-place updating needs content from an earlier call and an unchanged need for the "View
    // all" button: going from 8 agents to 7 changes its text, going from 6 to 5 removes it and so
    // rebuilds. The row update is tested last, so it is not tried when a rebuild is already
    // certain.
    if (m_liveContent && (m_viewAll != nullptr) == viewAll.has_value()
        && AgentRowButton::updateInPlace(m_liveRowButtons, shown)) {
        if (m_viewAll && viewAll)
            m_viewAll->setText(*viewAll);
        return;
    }
    // Deleting the container deletes the rows and the button inside it and takes it out of the
    // layout. The pointers to them are reset right after, before anything can read them.
    delete m_liveContent;
    m_viewAll = nullptr;
    m_liveRowButtons.clear();
    m_liveContent = new QWidget;
    auto* rows = new QVBoxLayout(m_liveContent);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    if (agents.isEmpty()) {
        // Equal stretches above and below centre the empty state in the fixed-height panel.
        rows->addStretch(1);
        auto* glyph = new QLabel(m_liveContent);
        glyph->setPixmap(
            QVIcons::pixmap(QStringLiteral("bolt.slash"), 18, QVPalette::secondary(), devicePixelRatioF()));
        rows->addWidget(glyph, 0, Qt::AlignHCenter);
        rows->addSpacing(8);
        rows->addWidget(
            label(QStringLiteral("No agents are working"), QVFont::style(QVFont::TextStyle::Callout, QFont::DemiBold),
                QVPalette::primary(), m_liveContent),
            0, Qt::AlignHCenter);
        rows->addSpacing(8);
        QLabel* hint = label(QStringLiteral("Active Claude, Cursor, and Zevev sessions appear here."),
            QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary(), m_liveContent);
        hint->setWordWrap(true);
        hint->setAlignment(Qt::AlignHCenter);
        rows->addWidget(hint);
        rows->addStretch(1);
    } else {
        for (qsizetype i = 0; i < shown.size(); ++i) {
            auto* row = new AgentRowButton(shown.at(i), AgentRowButton::Look::Compact, m_liveContent);
            m_liveRowButtons.append(row);
            // The agent is read from the row at the time of the click instead of being captured
            // here, so a row that was updated in place acts on the agent it then holds.
            connect(row, &QAbstractButton::clicked, this,
                [this, row] { AppFocus::activate(row->agent().platform, m_desktop); });
            rows->addWidget(row);
            // Rules go between rows, so the last one has none below it; their left margin of 28
            // indents them from the row's edge.
            if (i < shown.size() - 1) {
                auto* ruleRow = new QHBoxLayout;
                ruleRow->setContentsMargins(28, 0, 0, 0);
                ruleRow->addWidget(rule(m_liveContent));
                rows->addLayout(ruleRow);
            }
        }
        if (viewAll) {
            DashboardLabelButton::Look look;
            look.font = QVFont::style(QVFont::TextStyle::Caption, QFont::Medium);
            look.color = QVPalette::secondary();
            look.height = 26;
            look.cornerRadius = 6;
            look.pressedScale = QVPressButton::defaultPressedScale;
            look.pressedOpacity = QVPressButton::defaultPressedOpacity;
            auto* button = new DashboardLabelButton(*viewAll, look, m_liveContent);
            connect(button, &QAbstractButton::clicked, this, [this] {
                m_settings.setValue(SidebarItems::selectionKey(), SidebarItems::rawValue(SidebarItem::Agents));
            });
            rows->addSpacing(6);
            rows->addWidget(button);
            // Kept so that a later call can change the text and see whether a button is present.
            m_viewAll = button;
        }
        // Takes the remaining height, so that a short list stays at the top of the panel.
        rows->addStretch(1);
    }
    m_liveRows->addWidget(m_liveContent);
    // New rows join the end of the keyboard's order; on the page they stand above the trend.
    QWidget* last = m_viewAll;
    // The last stop is the "View all" button, else the last row. With no agents there is neither,
    // and the tab order is left alone.
    if (!last && !m_liveRowButtons.isEmpty())
        last = m_liveRowButtons.constLast();
    // setTabOrder() moves the trend button to directly after the last of the new widgets. This has
    // to be repeated after each rebuild, since the widgets it was placed behind are gone.
    if (last && m_trend)
        QWidget::setTabOrder(last, m_trend);
}

// One text per cell with its parts joined by a bar, such as "Working|2|5 sessions open", read from
// the labels themselves and so showing what the last refresh() wrote.
QStringList OverviewPage::summaryTexts() const
{
    QStringList texts;
    for (const Cell& cell : m_cells)
        texts << cell.label->text() + QLatin1Char('|') + cell.value->text() + QLatin1Char('|') + cell.detail->text();
    return texts;
}

QStringList OverviewPage::liveRowIds() const { return AgentRowButton::idsOf(m_liveRowButtons); }

QString OverviewPage::trendDeltaText() const
{
    // isVisibleTo() asks whether the label would show if the page did, so the answer is right even
    // while the page itself is not on screen; isVisible() would be false then.
    return m_trendDelta->isVisibleTo(this) ? m_trendDelta->text() : QString();
}
