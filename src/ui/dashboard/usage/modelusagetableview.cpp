/*
 * Builds the per-model table once and then keeps it in step with the store. A snapshot or day
 * change runs refresh, which hands the new rows to the model, lets the mix bars move from the old
 * rows to the new and swaps the table for an empty text when there are none. A click or activation
 * of a row leads to openHourly, and a loading change only dims the surface. The constructor runs
 * refresh last, because refresh already needs the model, the mix motion, the stack and the empty
 * view.
 */
#include "ui/dashboard/usage/modelusagetableview.h"

#include "models/modelusagetablemodel.h"
#include "models/snapshotcharts.h"
#include "store/appstore.h"
#include "support/datehelpers.h"
#include "ui/components/qvlistmotion.h"
#include "ui/components/qvsurface.h"
#include "ui/components/stateview.h"
#include "ui/dashboard/usage/mixbarmotion.h"
#include "ui/dashboard/usage/modelhourlyusageview.h"
#include "ui/dashboard/usage/modelusagedelegate.h"
#include "ui/dashboard/usage/modelusageheaderview.h"
#include "ui/dashboard/usage/modelusagetableaccessible.h"
#include "ui/dashboard/usage/usagechartkit.h"
#include "ui/dashboard/usage/usagedaypicker.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHeaderView>
#include <QLabel>
#include <QStackedLayout>
#include <QTableView>
#include <QVBoxLayout>

ModelUsageTableView::ModelUsageTableView(AppStore& store, bool compact, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_compact(compact)
    , m_model(new ModelUsageTableModel(compact, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    if (compact) {
        QWidget* header = UsageChartKit::chartHeader(QStringLiteral("Model table"), QString());
        // The label is found by its object name inside the header. In the full layout there is no
        // such header, so m_subtitle stays null and its users check for that.
        m_subtitle = header->findChild<QLabel*>(QStringLiteral("chartSubtitle"));
        layout->addWidget(header);
    } else {
        layout->addWidget(new UsageDayPicker(store));
    }

    m_table = new QTableView;
    m_table->setObjectName(QStringLiteral("modelUsageTable"));
    m_table->setHorizontalHeader(new ModelUsageHeaderView(m_table));
    m_delegate = new ModelUsageDelegate(m_table);
    m_table->setModel(m_model);
    ModelUsageTableAccessible::attach(m_table);
    m_table->setAccessibleName(QStringLiteral("Model usage table"));
    m_table->setItemDelegate(m_delegate);
    m_mixMotion = new MixBarMotion(m_table->viewport());
    m_delegate->setMixMotion(m_mixMotion);
    m_table->verticalHeader()->hide();
    m_table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // fitHeight multiplies the row count by this same constant, so rows must keep this fixed
    // height for the compact table to fit.
    m_table->verticalHeader()->setDefaultSectionSize(ModelUsageDelegate::rowHeight);
    m_table->setShowGrid(false);
    m_table->setFrameShape(QFrame::NoFrame);
    m_table->setSelectionMode(QAbstractItemView::NoSelection);
    m_table->setFocusPolicy(Qt::StrongFocus);
    // The arrow keys move through the cells; Tab leaves the table.
    m_table->setTabKeyNavigation(false);
    // Without tracking, the view would report entered only while a button is held, and the row
    // highlight would not follow the pointer.
    m_table->setMouseTracking(true);
    m_table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_table->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_table->setStyleSheet(QStringLiteral("QTableView { background: transparent; }"
                                          "QHeaderView { background: transparent; }"
                                          "QHeaderView::section { background: transparent; border: none; }"));
    m_table->viewport()->setCursor(Qt::PointingHandCursor);
    // The pointer's Leave event goes to the viewport, not to the table, so the filter has to sit
    // there.
    m_table->viewport()->installEventFilter(this);
    QHeaderView* header = m_table->horizontalHeader();
    header->setMinimumSectionSize(32);
    // The last column is left out because it stretches over the remaining width. The first column
    // gets 12 more than the model asks for, so a width of 100 would become 112.
    for (int c = 0; c < ModelUsageTableModel::ColumnCount - 1; ++c) {
        header->setSectionResizeMode(c, QHeaderView::Fixed);
        header->resizeSection(c, ModelUsageTableModel::columnWidth(c) + (c == 0 ? 12 : 0));
    }
    header->setStretchLastSection(true);
    if (compact)
        m_table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    m_surface = new QVSurface(QVSurface::Kind::Panel, 12);
    static_cast<QVSurface*>(m_surface)->setContent(m_table, 1);
    m_empty = UsageChartKit::emptyChart(QString());
    m_stack = new QStackedLayout;
    m_stack->addWidget(m_surface);
    m_stack->addWidget(m_empty);
    // Compact: the table keeps the height of its rows, at the top.
    layout->addLayout(m_stack, compact ? 0 : 1);
    if (compact)
        layout->addStretch(1);

    // The header is the Tab stop just before the rows (again whenever the
    // view moves into another window, which rebuilds its focus chain).
    QWidget::setTabOrder(header, m_table);
    // The header only reports the click. The model changes the sort state and signals back, and
    // the header is then repainted to show it.
    connect(header, &QHeaderView::sectionClicked, m_model, &ModelUsageTableModel::clickHeader);
    connect(m_model, &ModelUsageTableModel::sortStateChanged, header, [header] { header->viewport()->update(); });
    connect(m_table, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { openHourly(index.row()); });
    connect(
        m_table, &QAbstractItemView::activated, this, [this](const QModelIndex& index) { openHourly(index.row()); });
    // The signal names a cell but the highlight covers a row. The whole viewport is repainted so
    // that the row just left loses its highlight too.
    connect(m_table, &QAbstractItemView::entered, this, [this](const QModelIndex& index) {
        m_delegate->setHoveredRow(index.row());
        m_table->viewport()->update();
    });
    // A reset makes old row numbers meaningless, so the highlight is dropped, and the row count
    // may have changed, so the compact height is worked out again.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_delegate->setHoveredRow(-1);
        fitHeight();
    });
    // A new order of the rows (a sort, rows coming or going) moves them into place.
    QVListMotion::follow(m_table, ModelUsageTableModel::IdRole);
    connect(&m_store, &AppStore::snapshotChanged, this, &ModelUsageTableView::refresh);
    connect(&m_store, &AppStore::selectedUsageDayChanged, this, &ModelUsageTableView::refresh);
    connect(&m_store, &AppStore::isLoadingUsageChanged, this, &ModelUsageTableView::updateLoading);
    // The signals report only later changes, so the current state is applied once by hand.
    refresh();
    updateLoading();
}

bool ModelUsageTableView::event(QEvent* event)
{
    // setTabOrder works only on widgets of the same window, hence the check before the order is
    // set again.
    if (event->type() == QEvent::ParentChange && m_table->window() == m_table->horizontalHeader()->window())
        QWidget::setTabOrder(m_table->horizontalHeader(), m_table);
    return QWidget::event(event);
}

// This only observes: the base call returns false, so the viewport still handles the event itself.
bool ModelUsageTableView::eventFilter(QObject* watched, QEvent* event)
{
    // The row highlight ends when the pointer leaves the rows.
    if (watched == m_table->viewport() && event->type() == QEvent::Leave) {
        m_delegate->setHoveredRow(-1);
        m_table->viewport()->update();
    }
    return QWidget::eventFilter(watched, event);
}

bool ModelUsageTableView::showsTable() const { return m_stack->currentWidget() == m_surface; }

QString ModelUsageTableView::subtitle() const { return m_subtitle ? m_subtitle->text() : QString(); }

void ModelUsageTableView::refresh()
{
    const AgentSnapshot& snapshot = m_store.snapshot();
    const QList<ModelUsageRow> rows = SnapshotCharts::modelUsageRows(snapshot);
    const QString day = DateHelpers::dayLabel(m_store.selectedUsageDay(), QDateTime::currentDateTime(), QLocale());
    // The subtitle is given the full row count: with 12 models it gets 12, even where the compact
    // table shows fewer.
    if (m_subtitle)
        m_subtitle->setText(ModelUsageTable::compactSubtitle(rows.size(), day));
    // Taken before setRows replaces the rows, since the motion needs both the old and the new
    // state. The bar width comes from the Mix column's current width.
    const QList<ModelUsageRow> before = m_model->visibleRows();
    m_model->setRows(rows);
    m_mixMotion->change(before, m_model->visibleRows(),
        ModelUsageDelegate::mixBarWidth(m_table->columnWidth(ModelUsageTableModel::Mix)));
    if (rows.isEmpty()) {
        m_empty->setState(
            QVState::empty(ModelUsageTable::emptyText(SnapshotCharts::prefersCursorPrimary(snapshot), day),
                std::nullopt, QStringLiteral("chart.xyaxis.line")));
        m_stack->setCurrentWidget(m_empty);
    } else {
        m_stack->setCurrentWidget(m_surface);
    }
}

// Only the compact table gets a fixed height; the full one fills its layout and scrolls. With a
// header of 30 and rows of 40, eight rows would give 30 + 320 + 4 = 354, and no rows 34.
void ModelUsageTableView::fitHeight()
{
    if (!m_compact)
        return;
    // Compact: as tall as its rows, without scrolling.
    const int height
        = m_table->horizontalHeader()->sizeHint().height() + m_model->rowCount() * ModelUsageDelegate::rowHeight + 4;
    m_table->setFixedHeight(height);
}

void ModelUsageTableView::openHourly(int row)
{
    // An invalid index has row -1 and is ignored here, as is a row past the end. The row number
    // refers to the model's present order, so it is resolved to its data at once.
    if (row < 0 || row >= m_model->rowCount())
        return;
    // At most one sheet stays open. Closing deletes the sheet because of WA_DeleteOnClose, and the
    // QPointer then reads null, so a sheet the user has closed is not touched here.
    if (m_sheet)
        m_sheet->close();
    // The sheet keeps the row and the day of this click while it is open.
    m_sheet = new ModelHourlyUsageView(m_store, m_model->rowAt(row), m_store.selectedUsageDay(), window());
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet->open();
}

// The effect itself is the dimmed state, with no separate flag to keep in step. Any other graphics
// effect put on the surface would read as loading.
bool ModelUsageTableView::figuresDimmed() const { return m_surface->graphicsEffect() != nullptr; }

void ModelUsageTableView::updateLoading()
{
    const bool loading = m_store.isLoadingUsage();
    // A repeated signal with the same state stops here, so an effect is not built anew while one
    // is in place.
    if (loading == figuresDimmed())
        return;
    if (loading) {
        auto* effect = new QGraphicsOpacityEffect(m_surface);
        effect->setOpacity(0.4);
        m_surface->setGraphicsEffect(effect);
    } else {
        // The widget owns its effect, so setting null also deletes it.
        m_surface->setGraphicsEffect(nullptr);
    }
    m_table->setAccessibleDescription(loading ? QStringLiteral("Loading") : QString());
}
