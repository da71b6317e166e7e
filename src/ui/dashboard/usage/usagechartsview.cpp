/*
 * Builds one scrolling column of cards and keeps two things in it current: the cost card and
 * whether the context card shows. The constructor hands the store to the picker, the charts and
 * the table, then connects the store's signals and reads the first state itself. A new snapshot
 * and a new selected day both lead to the same full refresh, while the loading flag goes to a
 * separate step that fades figures without touching their values.
 */
#include "ui/dashboard/usage/usagechartsview.h"

#include "models/usagecharts.h"
#include "models/usagenotes.h"
#include "store/appstore.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvsurface.h"
#include "ui/dashboard/usage/bucketbreakdownchart.h"
#include "ui/dashboard/usage/cursorcontextchart.h"
#include "ui/dashboard/usage/dailytrendchart.h"
#include "ui/dashboard/usage/modelusagetableview.h"
#include "ui/dashboard/usage/planmeterschart.h"
#include "ui/dashboard/usage/platformtokensbarchart.h"
#include "ui/dashboard/usage/platformtokensdonut.h"
#include "ui/dashboard/usage/usagedaypicker.h"
#include "ui/dashboard/usage/workingsparklinechart.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// A chart in a panel card of at least `minHeight`, named for accessibility.
QWidget* panelCard(QWidget* chart, int minHeight, const QString& label)
{
    // The minimum goes on the chart rather than on the card around it, so the chart itself keeps
    // that height whatever the card adds.
    chart->setMinimumHeight(minHeight);
    QVSurface* card = qvPanel(chart, 12);
    card->setAccessibleName(label);
    return card;
}

} // namespace

// The connections and the first refresh come last because the slots use the labels and cards built
// before them. The pointer members hold nothing usable until their line here has run, so a call to
// refresh must stay below the building code.
UsageChartsView::UsageChartsView(AppStore& store, QWidget* parent)
    : QScrollArea(parent)
    , m_store(store)
{
    // The content follows the viewport's width; with the horizontal bar switched off, there is no
    // bar to reach anything wider.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The cards' controls are the Tab stops, not the scrolling area.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 20);
    column->setSpacing(16);

    m_picker = new UsageDayPicker(store);
    column->addWidget(m_picker);

    // The cost card.
    auto* costRow = new QWidget;
    auto* row = new QHBoxLayout(costRow);
    row->setContentsMargins(12, 12, 12, 12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(
        QVLabels::make(QStringLiteral("Estimated raw token cost"), QVFont::sectionLabel(), QVPalette::primary()));
    texts->addWidget(QVLabels::make(QStringLiteral("Cursor reported \u00b7 Claude + Zevev API estimate"),
        QVFont::style(QVFont::TextStyle::Caption2), QVPalette::secondary()));
    m_costNote = QVLabels::make(QString(), QVFont::style(QVFont::TextStyle::Caption2), QVPalette::tertiary());
    // Plain text keeps a note that contains angle brackets from being taken for markup, which
    // QLabel would otherwise guess from the string.
    m_costNote->setTextFormat(Qt::PlainText);
    m_costNote->setWordWrap(true);
    m_costNote->hide();
    texts->addWidget(m_costNote);
    row->addLayout(texts, 1);
    row->addStretch(1);
    m_cost = QVLabels::make(QString(), QVFont::style(QVFont::TextStyle::Title2, QFont::DemiBold), QVPalette::primary());
    row->addWidget(m_cost);
    QVSurface* costCard = qvCard(costRow, 12);

    costCard->setAccessibleName(QStringLiteral("Estimated raw token cost"));
    m_costCard = costCard;
    column->addWidget(m_costCard);

    m_context = new CursorContextChart(store);
    // The card is kept besides the chart because refresh hides the whole panel; hiding the chart
    // alone would leave an empty frame in the column.
    m_contextCard = panelCard(m_context, 180, QStringLiteral("Cursor context fill chart"));
    column->addWidget(m_contextCard);

    m_trend = new DailyTrendChart(store);
    column->addWidget(panelCard(m_trend, 200, QStringLiteral("14-day token trend chart")));

    // The cards of a row share its height, the taller content's.
    auto* pair = new QHBoxLayout;
    pair->setSpacing(16);
    m_platforms = new PlatformTokensBarChart(store);
    m_donut = new PlatformTokensDonut(store);
    pair->addWidget(panelCard(m_platforms, 220, QStringLiteral("Tokens by platform chart")), 1);
    pair->addWidget(panelCard(m_donut, 220, QStringLiteral("Model share donut chart")), 1);
    column->addLayout(pair);

    m_buckets = new BucketBreakdownChart(store);
    column->addWidget(panelCard(m_buckets, 240, QStringLiteral("Token mix by model chart")));

    auto* second = new QHBoxLayout;
    second->setSpacing(16);
    m_sparkline = new WorkingSparklineChart(store);
    m_meters = new PlanMetersChart(store);
    second->addWidget(panelCard(m_sparkline, 200, QStringLiteral("Working agents sparkline")), 1);
    second->addWidget(panelCard(m_meters, 200, QStringLiteral("Plan meters chart")), 1);
    column->addLayout(second);

    m_table = new ModelUsageTableView(store, true);
    m_table->setMinimumHeight(220);
    column->addWidget(m_table);
    column->addStretch(1);
    // QScrollArea needs the content's layout to be in place before this call, or the content would
    // not become visible.
    setWidget(content);

    connect(&m_store, &AppStore::snapshotChanged, this, &UsageChartsView::refresh);
    connect(&m_store, &AppStore::selectedUsageDayChanged, this, &UsageChartsView::refresh);
    connect(&m_store, &AppStore::isLoadingUsageChanged, this, &UsageChartsView::updateDimming);
    // The signals report later changes only, so the state the store already has is read here once.
    refresh();
    updateDimming();
}

// Asks isHidden rather than isVisible, so the answer depends on refresh's decision and not on
// whether the page is on screen. A card shown just for its note yields the dash.
QString UsageChartsView::costText() const { return m_costCard->isHidden() ? QString() : m_cost->text(); }

QString UsageChartsView::costNote() const { return m_costNote->isHidden() ? QString() : m_costNote->text(); }

// The card stays as long as it has a cost or a note. With no cost but one note it shows a dash,
// the note below the texts and the note again in the tooltip; with neither it disappears from the
// column.
void UsageChartsView::refresh()
{
    const std::optional<QString> cost = UsageCharts::costText(m_store.snapshot());
    const QString note = UsageNotes::shown(UsageNotes::all(m_store.snapshot()));
    m_cost->setText(cost.value_or(QStringLiteral("\u2014")));
    m_costNote->setText(note);
    m_costNote->setVisible(!note.isEmpty());
    m_costCard->setToolTip(
        QStringLiteral("Cursor cost is account-reported. Claude and Zevev use standard API list-price equivalents.")
        + (note.isEmpty() ? QString() : u'\n' + note));
    m_costCard->setVisible(cost.has_value() || !note.isEmpty());
    // The current time goes in with the selected day, so the answer is worked out anew on each
    // refresh and not remembered.
    m_contextCard->setVisible(
        UsageCharts::showsCursorContext(m_store.selectedUsageDay(), QDateTime::currentDateTime()));
}

void UsageChartsView::updateDimming()
{
    const bool dimmed = m_store.isLoadingUsage();
    // A repeated signal with the same value ends here, which keeps the effects already in place
    // from being replaced.
    if (dimmed == m_dimmed)
        return;
    m_dimmed = dimmed;
    // The cards whose figures belong to the selected day; the model table
    // marks itself.
    for (QWidget* card : { m_costCard, static_cast<QWidget*>(m_platforms), static_cast<QWidget*>(m_donut),
             static_cast<QWidget*>(m_buckets) }) {
        // The cost card fades as a whole, but for the other three it is the chart inside the panel
        // that fades, so their panels keep full opacity.
        if (dimmed) {
            // A graphics effect belongs to a single widget, which takes ownership of it, so each
            // one gets its own.
            auto* effect = new QGraphicsOpacityEffect(card);
            effect->setOpacity(0.4);
            card->setGraphicsEffect(effect);
        } else {
            // Setting null also deletes the effect installed before, so nothing has to be kept for
            // the way back.
            card->setGraphicsEffect(nullptr);
        }
    }
}
