#include "models/modelusagetable.h"
#include "models/modelusagetablemodel.h"
#include "models/snapshotcharts.h"
#include "store/appstore.h"
#include "support/datehelpers.h"
#include "support/fakenotifier.h"
#include "support/fakesecretstore.h"
#include "support/motiontesting.h"
#include "support/settings.h"
#include "support/tokenformat.h"
#include "sync/cloudaccount.h"
#include "ui/components/qvlistmotion.h"
#include "ui/components/qvpagetransition.h"
#include "ui/components/qvpressbutton.h"
#include "ui/components/qvspinner.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/dashboard/usage/bucketbreakdownchart.h"
#include "ui/dashboard/usage/calendardaybutton.h"
#include "ui/dashboard/usage/chartcard.h"
#include "ui/dashboard/usage/chartvalues.h"
#include "ui/dashboard/usage/dailytrendchart.h"
#include "ui/dashboard/usage/mixbarmotion.h"
#include "ui/dashboard/usage/modelhourlyusageview.h"
#include "ui/dashboard/usage/modelusagedelegate.h"
#include "ui/dashboard/usage/modelusageheaderview.h"
#include "ui/dashboard/usage/modelusagetableview.h"
#include "ui/dashboard/usage/platformtokensbarchart.h"
#include "ui/dashboard/usage/platformtokensdonut.h"
#include "ui/dashboard/usage/profileview.h"
#include "ui/dashboard/usage/tokenactivityheatmap.h"
#include "ui/dashboard/usage/usagecalendarpopover.h"
#include "ui/dashboard/usage/usagechart.h"
#include "ui/dashboard/usage/usagechartkit.h"
#include "ui/dashboard/usage/usagechartsview.h"
#include "ui/dashboard/usage/usagedaypicker.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvmotion.h"
#include "ui/theme/qvscrollbars.h"

#include <QAccessible>
#include <QBarCategoryAxis>
#include <QCategoryAxis>
#include <QChart>
#include <QGraphicsTextItem>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPromise>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <ctime>

using namespace Qt::StringLiterals;

namespace {

QDateTime todayStart() { return DateHelpers::startOfDay(QDateTime::currentDateTime()); }

// Claude and Zevev every day but the third day back, which has no usage;
// Cursor reports tokens without a cost. `moreOutput` adds to sonnet's output;
// `moreModels` adds that many models, one platform after another.
QList<UsageSlice> usageOf(const QDateTime& day, qint64 moreOutput = 0, int moreModels = 0)
{
    UsageSlice claude;
    claude.platform = AgentPlatform::Claude;
    UsageSlice zevev;
    zevev.platform = AgentPlatform::Zevev;
    UsageSlice cursor;
    cursor.platform = AgentPlatform::Cursor;
    if (DateHelpers::startOfDay(day) != todayStart().addDays(-3)) {
        claude.byModel.insert(u"claude-sonnet-4-5"_s, TokenBucket { 5000, 1000 + moreOutput, 40000, 2000, 0 });
        claude.byModel.insert(u"claude-opus-4-1"_s, TokenBucket { 300, 100, 0, 0, 0 });
        claude.hourlyByModel[u"claude-sonnet-4-5"_s].insert(
            DateHelpers::startOfDay(day).addSecs(14 * 3600), TokenBucket { 5000, 1000, 40000, 2000, 0 });
        zevev.byModel.insert(u"gpt-5.1"_s, TokenBucket { 9000, 800, 3000, 0, 200 });
        cursor.byModel.insert(u"auto"_s, TokenBucket { 700, 0, 0, 0, 0 });
        cursor.reportedRawCostUSDByModel.insert(u"auto"_s, 0.25);
        cursor.reportedRawCostIsComplete = true;
        UsageSlice* const slices[] = { &claude, &zevev, &cursor };
        for (int i = 0; i < moreModels; ++i)
            slices[i % 3]->byModel.insert(u"extra-model-%1"_s.arg(i + 1), TokenBucket { 400 + i, 300, 2000, 100, 50 });
    }
    return { claude, zevev, cursor };
}

// A chart as assistive technology reads it: the column headers, then the
// cells of each row; nothing when the chart offers no table.
QList<QStringList> accessibleTable(QWidget* chart)
{
    QAccessibleInterface* chartInterface = QAccessible::queryAccessibleInterface(chart);
    QAccessibleTableInterface* table = chartInterface ? chartInterface->tableInterface() : nullptr;
    if (!table)
        return {};
    QList<QStringList> rows;
    QStringList headers;
    for (int column = 0; column < table->columnCount(); ++column)
        headers.append(table->columnDescription(column));
    rows.append(headers);
    for (int row = 0; row < table->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < table->columnCount(); ++column) {
            QAccessibleInterface* cell = table->cellAt(row, column);
            cells.append(cell ? cell->text(QAccessible::Name) : u"(no cell)"_s);
        }
        rows.append(cells);
    }
    return rows;
}

// The texts a chart shows in its axes and labels, as drawn.
QStringList shownTexts(QChartView* chart)
{
    QStringList texts;
    const QList<QGraphicsItem*> items = chart->scene()->items();
    for (QGraphicsItem* item : items)
        if (auto* text = qgraphicsitem_cast<QGraphicsTextItem*>(item); text && text->isVisible())
            texts.append(text->toPlainText());
    return texts;
}

// Every one of `labels` shows whole; none is cut to an ellipsis.
bool showsWhole(QChartView* chart, const QStringList& labels)
{
    const QStringList texts = shownTexts(chart);
    const bool cut = std::any_of(
        texts.cbegin(), texts.cend(), [](const QString& t) { return t.contains(u'\u2026') || t.contains(u"..."_s); });
    return !cut
        && std::all_of(labels.cbegin(), labels.cend(), [&texts](const QString& l) { return texts.contains(l); });
}

// The accessible name of the cell that has the keyboard inside a chart.
QString focusedCell(QWidget* chart)
{
    QAccessibleInterface* chartInterface = QAccessible::queryAccessibleInterface(chart);
    QAccessibleInterface* cell = chartInterface ? chartInterface->focusChild() : nullptr;
    return cell && cell->state().focused ? cell->text(QAccessible::Name) : QString();
}

} // namespace

class TestUsagePages final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<Settings> m_settings;
    FakeSecretStore m_keyring;
    std::unique_ptr<CloudAccount> m_account;
    FakeNotifier m_notifier;
    std::unique_ptr<AppStore> m_store;
    qint64 m_moreOutput = 0;
    int m_moreModels = 0;

    AppStore::Sources sources()
    {
        AppStore::Sources s;
        s.collectAgents = [] {
            AppStore::AgentCollection c;
            AgentSession k;
            k.id = u"k"_s;
            k.platform = AgentPlatform::Cursor;
            k.name = u"Cursor task"_s;
            k.status = AgentStatus::Working;
            c.cursor.agents = { k };
            return QtFuture::makeReadyFuture(c);
        };
        s.collectUsage = [this](const QDateTime& day, const QList<AgentSession>&) {
            return QtFuture::makeReadyFuture(usageOf(day, m_moreOutput, m_moreModels));
        };
        s.collectProfileTrend = [](int days) {
            ProfileUsageHistory history;
            for (const QDateTime& day : DateHelpers::recentDayStarts(days))
                history.points.append(DailyUsagePoint { day, 1000 + day.date().day(), 10, 5 });
            return QtFuture::makeReadyFuture(history);
        };
        s.scanPorts = [] { return QtFuture::makeReadyFuture(LocalPortScan {}); };
        return s;
    }

    void loadStore()
    {
        m_store->start();
        QTRY_VERIFY(!SnapshotCharts::modelUsageRows(m_store->snapshot()).isEmpty());
        QTRY_VERIFY(!m_store->isLoadingHistory());
        QTRY_COMPARE(m_store->usageTrend().size(), AppStore::trendDays);
    }

    template <typename W> static void showSized(W& widget, QSize size)
    {
        widget.resize(size);
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
    }

    // A store whose days before today stay computing until the promise
    // returned is given their slices.
    std::shared_ptr<QPromise<QList<UsageSlice>>> storeWithPendingPastDays()
    {
        auto pending = std::make_shared<QPromise<QList<UsageSlice>>>();
        AppStore::Sources s = sources();
        const auto ready = s.collectUsage;
        s.collectUsage = [ready, pending](const QDateTime& day, const QList<AgentSession>& agents) {
            if (DateHelpers::startOfDay(day) == todayStart())
                return ready(day, agents);
            pending->start();
            return pending->future();
        };
        m_store = std::make_unique<AppStore>(*m_settings, *m_account, m_notifier, s);
        return pending;
    }

    // The Models table with the store's figures in it, shown.
    void showTable(ModelUsageTableView& view)
    {
        loadStore();
        showSized(view, QSize(1000, 500));
        QTRY_VERIFY(view.showsTable());
    }

private Q_SLOTS:
    // The app's style, whose scroll bars the views take.
    void initTestCase() { QVScrollBars::install(); }

    void init()
    {
        m_moreOutput = 0;
        m_moreModels = 0;
        m_settings = std::make_unique<Settings>(m_dir.filePath(u"s.conf"_s), nullptr);
        m_settings->raw().clear();
        m_account = std::make_unique<CloudAccount>(*m_settings, m_keyring);
        m_store = std::make_unique<AppStore>(*m_settings, *m_account, m_notifier, sources());
    }
    void cleanup()
    {
        m_store.reset();
        m_account.reset();
        m_settings.reset();
    }

    void cardsFollowTheSelectedDay()
    {
        UsageChartsView view(*m_store);
        loadStore();
        QTRY_VERIFY(!view.costCard()->isHidden());
        QVERIFY(view.costText().startsWith(u'$'));
        QVERIFY(!view.cursorContextCard()->isHidden());

        m_store->selectUsageDay(todayStart().addDays(-1));
        QVERIFY(view.cursorContextCard()->isHidden());
        QTRY_COMPARE(DateHelpers::startOfDay(m_store->snapshot().refreshedAt).isValid(), true);
        QTRY_VERIFY(!view.costCard()->isHidden());

        // A day without billable usage has no cost card.
        m_store->selectUsageDay(todayStart().addDays(-3));
        QTRY_VERIFY(view.costCard()->isHidden());
        QVERIFY(view.cursorContextCard()->isHidden());
        QTRY_VERIFY(!view.modelTable()->showsTable());

        m_store->selectUsageDay(QDateTime::currentDateTime());
        QVERIFY(!view.cursorContextCard()->isHidden());
        QTRY_VERIFY(!view.costCard()->isHidden());
    }

    // A model without a list price leaves the day without an estimate: the
    // cost card stays, shows no figure and names the model.
    void costCardNamesModelsWithoutAPrice()
    {
        m_moreModels = 2; // extra-model-1 (Claude) and extra-model-2 (Zevev) have no price
        UsageChartsView view(*m_store);
        loadStore();
        QTRY_VERIFY(!view.costCard()->isHidden());
        QCOMPARE(view.costText(), u"\u2014"_s);
        QCOMPARE(view.costNote(), u"Claude: no price for extra-model-1\nZevev: no price for extra-model-2"_s);
        QVERIFY(view.costCard()->toolTip().contains(u"Claude: no price for extra-model-1"_s));

        m_moreModels = 0;
        m_store->selectUsageDay(todayStart().addDays(-1));
        QTRY_VERIFY(view.costText().startsWith(u'$'));
        QVERIFY(view.costNote().isEmpty());
    }

    // The two cards of a row are one height, set by the taller content, whichever card of the row holds it.
    void rowCardsShareOneHeight_data()
    {
        QTest::addColumn<QString>("taller");
        QTest::addColumn<QString>("beside");
        QTest::newRow("model share") << u"Model share donut chart"_s << u"Tokens by platform chart"_s;
        QTest::newRow("tokens by platform") << u"Tokens by platform chart"_s << u"Model share donut chart"_s;
        QTest::newRow("working agents") << u"Working agents sparkline"_s << u"Plan meters chart"_s;
        QTest::newRow("plan meters") << u"Plan meters chart"_s << u"Working agents sparkline"_s;
    }
    void rowCardsShareOneHeight()
    {
        QFETCH(QString, taller);
        QFETCH(QString, beside);
        UsageChartsView view(*m_store);
        loadStore();
        const auto card = [&view](const QString& name) -> QWidget* {
            for (QWidget* widget : view.widget()->findChildren<QWidget*>())
                if (widget->accessibleName() == name)
                    return widget;
            return nullptr;
        };
        QWidget* tall = card(taller);
        QWidget* other = card(beside);
        QVERIFY(tall && other);
        ChartCard* content = tall->findChild<ChartCard*>();
        QVERIFY(content);
        content->setMinimumHeight(430);
        showSized(view, QSize(1000, 700));
        QTRY_VERIFY(tall->height() >= 430);
        QTRY_COMPARE(other->height(), tall->height());
        QCOMPARE(other->y(), tall->y());
    }

    void trendClickSelectsThatDay()
    {
        DailyTrendChart chart(*m_store);
        loadStore();
        showSized(chart, QSize(720, 280));
        QTRY_VERIFY(chart.showsContent());
        UsageChart* view = chart.chart();
        QTRY_VERIFY(view->chart()->plotArea().width() > 100);
        const QRectF plot = view->chart()->plotArea();
        const auto clickDay = [&](int index, qreal y) {
            const QPointF at(view->positionOf(QPointF(index, 0)).x(), y);
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at.toPoint());
        };
        const QList<DailyUsagePoint> trend = m_store->usageTrend();
        clickDay(10, plot.center().y());
        QTRY_COMPARE(m_store->selectedUsageDay(), DateHelpers::startOfDay(trend.at(10).day));
        // Above the bars selects the day just as well.
        clickDay(3, plot.top() + 2);
        QTRY_COMPARE(m_store->selectedUsageDay(), DateHelpers::startOfDay(trend.at(3).day));
        // The day already selected publishes nothing.
        QSignalSpy spy(m_store.get(), &AppStore::selectedUsageDayChanged);
        clickDay(3, plot.bottom() - 2);
        QTest::qWait(50);
        QCOMPARE(spy.count(), 0);
    }

    // As in the calendar, Left and Right move over the days and Return or
    // Enter picks the one the keyboard stands on.
    void trendKeysMoveAndPickADay_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<int>("picked"); // index into the trend; -1: the selection stays
        QTest::newRow("left twice, return") << QList<int> { Qt::Key_Left, Qt::Key_Left, Qt::Key_Return } << 11;
        QTest::newRow("right stops at the last day")
            << QList<int> { Qt::Key_Right, Qt::Key_Right, Qt::Key_Enter } << 13;
        QTest::newRow("home, right, space") << QList<int> { Qt::Key_Home, Qt::Key_Right, Qt::Key_Space } << 1;
        QTest::newRow("moving alone picks nothing") << QList<int> { Qt::Key_Left, Qt::Key_End, Qt::Key_Home } << -1;
    }
    void trendKeysMoveAndPickADay()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, picked);
        DailyTrendChart chart(*m_store);
        loadStore();
        showSized(chart, QSize(720, 280));
        QTRY_VERIFY(chart.showsContent());
        const QList<DailyUsagePoint> trend = m_store->usageTrend();
        QCOMPARE(trend.size(), 14);
        const QDateTime before = m_store->selectedUsageDay();
        QCOMPARE(before, DateHelpers::startOfDay(trend.at(13).day));
        UsageChart* view = chart.chart();
        view->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(view->hasFocus());
        QCOMPARE(chart.keyboardIndex(), std::optional(13)); // it starts on the selected day
        for (const int key : keys)
            QTest::keyClick(view, Qt::Key(key));
        if (picked < 0)
            QCOMPARE(m_store->selectedUsageDay(), before);
        else
            QTRY_COMPARE(m_store->selectedUsageDay(), DateHelpers::startOfDay(trend.at(picked).day));
        QCOMPARE(ChartValues::of(view)->currentRow(), chart.keyboardIndex().value_or(-1));
    }

    // The model table's header is the Tab stop just before its rows, on the
    // Usage page as on the Models page.
    void modelTableTabsFromHeaderToRows_data()
    {
        QTest::addColumn<bool>("usagePage");
        QTest::newRow("Usage page") << true;
        QTest::newRow("Models page") << false;
    }
    void modelTableTabsFromHeaderToRows()
    {
        QFETCH(bool, usagePage);
        loadStore();
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* before = new QPushButton(u"Before"_s);
        layout->addWidget(before);
        if (usagePage)
            layout->addWidget(new UsageChartsView(*m_store));
        else
            layout->addWidget(new ModelUsageTableView(*m_store, false));
        auto* after = new QPushButton(u"After"_s);
        layout->addWidget(after);
        showSized(window, QSize(1000, 900));
        auto* table = window.findChild<QTableView*>(u"modelUsageTable"_s);
        QVERIFY(table);
        QTRY_VERIFY(table->isVisible() && table->model()->rowCount() > 0);
        QList<QWidget*> order;
        for (QWidget* w = before->nextInFocusChain(); w && w != before; w = w->nextInFocusChain()) {
            if (w == table || w == table->horizontalHeader())
                order.append(w);
        }
        QCOMPARE(order, (QList<QWidget*> { table->horizontalHeader(), table }));
    }

    // The table's bar is the dark theme's thin one, not the stock light one.
    void tableScrollBarIsTheThemesOwn()
    {
        loadStore();
        ModelUsageTableView view(*m_store, false);
        auto* table = view.findChild<QTableView*>(u"modelUsageTable"_s);
        QVERIFY(table);
        QVERIFY(table->verticalScrollBar()->style()->pixelMetric(
                    QStyle::PM_ScrollBarExtent, nullptr, table->verticalScrollBar())
            < 10);
    }

    // The header widget has the keyboard while a header cell is chosen: it
    // answers as that column's header, never as a nameless pane (a "filler").
    void headerWidgetAnswersAsItsColumn()
    {
        loadStore();
        ModelUsageTableView view(*m_store, false);
        showSized(view, QSize(1000, 600));
        auto* table = view.findChild<QTableView*>(u"modelUsageTable"_s);
        QVERIFY(table);
        QTRY_VERIFY(table->model()->rowCount() > 0);
        auto* header = table->horizontalHeader();
        QAccessibleInterface* widget = QAccessible::queryAccessibleInterface(header);
        QVERIFY(widget);
        QCOMPARE(widget->role(), QAccessible::ColumnHeader);
        QCOMPARE(widget->text(QAccessible::Name), u"Total"_s); // the sorted column
        header->setFocus(Qt::TabFocusReason);
        QTest::keyClick(header, Qt::Key_Right);
        QCOMPARE(QAccessible::queryAccessibleInterface(header)->text(QAccessible::Name),
            table->model()
                ->headerData(static_cast<ModelUsageHeaderView*>(header)->keyboardSection(), Qt::Horizontal)
                .toString());
    }

    void heatmapClickSelectsADayInDailyOnly()
    {
        ProfileView view(*m_store, TokenActivityMode::Daily);
        m_store->start();
        showSized(view, QSize(900, 700));
        QTRY_COMPARE(m_store->profileUsageTrend().size(), AppStore::profileDays);
        QTRY_VERIFY(!m_store->isLoadingProfileHistory());
        QCOMPARE(view.statValues().at(2), u"364 days"_s);
        QCOMPARE(view.cursorLegend(), u"Cursor unavailable"_s);
        TokenActivityHeatmap* heatmap = view.heatmap();
        const HeatmapDay target = *heatmap->grid().square(40, 2);
        QTest::mouseClick(heatmap, Qt::LeftButton, {}, heatmap->squareRect(40, 2).center().toPoint());
        QTRY_COMPARE(m_store->selectedUsageDay(), DateHelpers::startOfDay(QDateTime(target.day, QTime(12, 0))));

        // A future square (there is none on a Saturday) and other modes do nothing.
        QSignalSpy spy(m_store.get(), &AppStore::selectedUsageDayChanged);
        const int todayRow = QDate::currentDate().dayOfWeek() % 7;
        if (todayRow < 6)
            QTest::mouseClick(heatmap, Qt::LeftButton, {}, heatmap->squareRect(51, 6).center().toPoint());
        view.modeButtons().at(1)->click();
        QCOMPARE(view.activityMode(), TokenActivityMode::Weekly);
        QTest::mouseClick(heatmap, Qt::LeftButton, {}, heatmap->squareRect(10, 2).center().toPoint());
        QTest::qWait(50);
        QCOMPARE(spy.count(), 0);
        // Clicking the current mode keeps it chosen.
        view.modeButtons().at(1)->click();
        QVERIFY(view.modeButtons().at(1)->isChecked());
    }

    // The mode picker is one exclusive choice: an assistive technology's
    // action on a mode switches to it, as a click does, and never leaves two
    // modes chosen.
    void modePickerIsOneChoiceForAssistiveTechnology_data()
    {
        QTest::addColumn<QString>("action");
        QTest::newRow("press") << QAccessibleActionInterface::pressAction();
        QTest::newRow("toggle") << QAccessibleActionInterface::toggleAction();
    }
    void modePickerIsOneChoiceForAssistiveTechnology()
    {
        QFETCH(QString, action);
        ProfileView view(*m_store, TokenActivityMode::Daily);
        showSized(view, QSize(900, 700));
        for (qsizetype i : { 1, 2, 0 }) {
            QAccessibleInterface* button = QAccessible::queryAccessibleInterface(view.modeButtons().at(i));
            QVERIFY(button && button->actionInterface());
            QCOMPARE(button->role(), QAccessible::RadioButton);
            QVERIFY(button->actionInterface()->actionNames().contains(action));
            button->actionInterface()->doAction(action);
            const TokenActivityMode chosen = TokenActivityModes::allCases[i];
            QCOMPARE(view.activityMode(), chosen);
            QCOMPARE(view.heatmap()->mode(), chosen);
            for (qsizetype j = 0; j < view.modeButtons().size(); ++j) {
                QCOMPARE(view.modeButtons().at(j)->isChecked(), i == j);
                QCOMPARE(QAccessible::queryAccessibleInterface(view.modeButtons().at(j))->state().checked, i == j);
            }
        }
        // The chosen mode's action keeps it chosen.
        QAccessible::queryAccessibleInterface(view.modeButtons().at(0))->actionInterface()->doAction(action);
        QVERIFY(view.modeButtons().at(0)->isChecked());
        QCOMPARE(view.activityMode(), TokenActivityMode::Daily);
    }

    // Every date the views show keeps its weekday and month names, day and
    // (where shown) year, in the locale's own order: the card subtitles, the
    // day picker, the trend's axis and the calendar's footer and day tooltips.
    void datesFollowTheLocale_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QString>("dayPattern"); // the subtitles' day, two days back
        QTest::addColumn<QString>("pickerPattern"); // the day picker's title of that day
        QTest::addColumn<QString>("axisPattern"); // the trend's label of today
        QTest::addColumn<QString>("footerPattern"); // the calendar's selected date
        QTest::addColumn<QString>("tipPattern"); // a calendar day's tooltip
        QTest::newRow("German") << QLocale(QLocale::German, QLocale::Germany) << u"ddd d. MMM"_s << u"ddd, d. MMM"_s
                                << u"d. MMM"_s << u"d. MMM yyyy"_s << u"d. MMMM yyyy"_s;
        QTest::newRow("British") << QLocale(QLocale::English, QLocale::UnitedKingdom) << u"ddd d MMM"_s
                                 << u"ddd, d MMM"_s << u"d MMM"_s << u"d MMM yyyy"_s << u"d MMMM yyyy"_s;
        QTest::newRow("US") << QLocale(QLocale::English, QLocale::UnitedStates) << u"ddd MMM d"_s << u"ddd, MMM d"_s
                            << u"MMM d"_s << u"MMM d, yyyy"_s << u"MMMM d, yyyy"_s;
    }
    void datesFollowTheLocale()
    {
        QFETCH(QLocale, locale);
        QFETCH(QString, dayPattern);
        QFETCH(QString, pickerPattern);
        QFETCH(QString, axisPattern);
        QFETCH(QString, footerPattern);
        QFETCH(QString, tipPattern);
        const QLocale before;
        QLocale::setDefault(locale);
        const auto restore = qScopeGuard([&before] { QLocale::setDefault(before); });
        loadStore();
        const QDateTime day = todayStart().addDays(-2);
        m_store->selectUsageDay(day);
        QTRY_COMPARE(DateHelpers::startOfDay(m_store->snapshot().refreshedAt).isValid(), true);
        QTRY_VERIFY(!m_store->isLoadingUsage());
        const QString label = locale.toString(day.date(), dayPattern);

        PlatformTokensBarChart platforms(*m_store);
        QCOMPARE(platforms.subtitle(), u"Account + local ledgers \u00b7 "_s + label);
        PlatformTokensDonut donut(*m_store);
        QCOMPARE(donut.subtitle(), u"Top billable models \u00b7 "_s + label);
        ModelUsageTableView table(*m_store, true);
        QCOMPARE(table.subtitle(), u"4 billable models \u00b7 "_s + label);
        UsageDayPicker picker(*m_store);
        QCOMPARE(picker.dateTitle(), locale.toString(day.date(), pickerPattern));

        DailyTrendChart trend(*m_store);
        QTRY_VERIFY(!trend.chart()->chart()->axes(Qt::Horizontal).isEmpty());
        auto* axis = qobject_cast<QBarCategoryAxis*>(trend.chart()->chart()->axes(Qt::Horizontal).constFirst());
        QVERIFY(axis);
        QCOMPARE(axis->categories().constLast(), locale.toString(todayStart().date(), axisPattern));

        UsageCalendarPopover calendar(QDate(2026, 12, 10), nullptr, QDate(2026, 12, 14));
        QStringList texts;
        for (const QLabel* text : calendar.findChildren<QLabel*>())
            texts.append(text->text());
        QVERIFY2(texts.contains(locale.toString(QDate(2026, 12, 10), footerPattern)), qPrintable(texts.join(u" | ")));
        const QList<CalendarDayButton*> days = calendar.findChildren<CalendarDayButton*>();
        QVERIFY(!days.isEmpty());
        QCOMPARE(days.constFirst()->toolTip(), locale.toString(QDate(2026, 12, 1), tipPattern));
    }

    // The token axis's last label sits on the plot's right edge; the card
    // leaves room for all of it, suffix included.
    void tokenMixAxisLabelsFitTheCard()
    {
        loadStore();
        BucketBreakdownChart card(*m_store);
        showSized(card, QSize(360, 320));
        auto* view = card.findChild<UsageChart*>();
        QVERIFY(view);
        QTRY_VERIFY(!view->chart()->axes(Qt::Horizontal).isEmpty());
        auto* axis = qobject_cast<QCategoryAxis*>(view->chart()->axes(Qt::Horizontal).constFirst());
        QVERIFY(axis);
        const QString last = axis->categoriesLabels().constLast();
        QVERIFY(last.endsWith(u'K'));
        QTRY_VERIFY(view->chart()->plotArea().width() > 0);
        const qreal half = QFontMetricsF(axis->labelsFont()).horizontalAdvance(last) / 2;
        QVERIFY2(view->chart()->plotArea().right() + half <= view->chart()->size().width(),
            qPrintable(
                u"%1 + %2 > %3"_s.arg(view->chart()->plotArea().right()).arg(half).arg(view->chart()->size().width())));
    }

    // Every row of the token mix names its model whole at the Usage page's
    // width in the dashboard's default window, from a few models to a crowded day.
    void tokenMixRowsShowTheirLabels_data()
    {
        QTest::addColumn<int>("models");
        QTest::newRow("5 models") << 5;
        QTest::newRow("6 models") << 6;
        QTest::newRow("8 models") << 8;
        QTest::newRow("12 models") << 12;
    }
    void tokenMixRowsShowTheirLabels()
    {
        QFETCH(int, models);
        m_moreModels = models - 4;
        UsageChartsView page(*m_store);
        loadStore();
        showSized(page, QSize(1000, 760));
        QStringList labels;
        for (const ModelTokenPoint& point : SnapshotCharts::stackedBucketPoints(m_store->snapshot()))
            if (const QString label = UsageCharts::bucketRowLabel(point.platform, point.model); !labels.contains(label))
                labels.append(label);
        QCOMPARE(labels.size(), models);
        auto* chart = page.bucketChart()->findChild<UsageChart*>();
        QVERIFY(chart);
        QTRY_VERIFY2(showsWhole(chart, labels), qPrintable(shownTexts(chart).join(u" | ")));
    }

    // The hourly sheet names every third hour whole, on an ordinary day and
    // on the days the clocks go forward (23 hours) and back (25 hours).
    void hourlyAxisShowsItsHours_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::newRow("ordinary") << QDate(2026, 6, 10);
        QTest::newRow("clocks forward") << QDate(2026, 3, 8);
        QTest::newRow("clocks back") << QDate(2026, 11, 1);
    }
    void hourlyAxisShowsItsHours()
    {
        QFETCH(QDate, day);
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "America/New_York");
        tzset();
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        const auto restore = qScopeGuard([&] {
            QLocale::setDefault(before);
            zone.isNull() ? qunsetenv("TZ") : qputenv("TZ", zone);
            tzset();
        });
        loadStore();
        const QDateTime start = day.startOfDay();
        m_store->selectUsageDay(start);
        QTRY_VERIFY(m_store->selectedUsageDay() == start && !m_store->isLoadingUsage());
        const ModelUsageRow sonnet = SnapshotCharts::modelUsageRows(m_store->snapshot()).constFirst();
        ModelHourlyUsageView sheet(*m_store, sonnet, start);
        showSized(sheet, QSize(720, 440));
        QTRY_VERIFY(sheet.chart()->isVisible());
        const QStringList hours { u"12 AM"_s, u"3 AM"_s, u"6 AM"_s, u"9 AM"_s, u"12 PM"_s, u"3 PM"_s, u"6 PM"_s,
            u"9 PM"_s };
        QTRY_VERIFY2(showsWhole(sheet.chart(), hours), qPrintable(shownTexts(sheet.chart()).join(u" | ")));
    }

    // While another day's figures are computed, the cards holding the day's
    // figures are dimmed, so the previous day's numbers never pass for it.
    void cardsDimWhileADayComputes()
    {
        const auto pending = storeWithPendingPastDays();
        loadStore();
        UsageChartsView view(*m_store);
        showSized(view, QSize(1000, 900));
        QVERIFY(!m_store->isLoadingUsage());
        QVERIFY(!view.figuresDimmed());

        const QDateTime day = todayStart().addDays(-2);
        m_store->selectUsageDay(day);
        QVERIFY(m_store->isLoadingUsage());
        QVERIFY(view.figuresDimmed());
        QTest::qWait(50);
        QVERIFY(view.figuresDimmed());

        pending->addResult(usageOf(day));
        pending->finish();
        QTRY_VERIFY(!view.figuresDimmed());
        QVERIFY(!m_store->isLoadingUsage());
    }

    // The Models page shows the previous day's rows while the new day is
    // computed: the table is dimmed and tells assistive technology it loads.
    void modelsTableMarksADayStillLoading()
    {
        const auto pending = storeWithPendingPastDays();
        ModelUsageTableView view(*m_store, false);
        showTable(view);
        const auto description = [&view] {
            QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view.table());
            return table ? table->text(QAccessible::Description) : QString();
        };
        QVERIFY(!view.figuresDimmed());
        QVERIFY(!description().contains(u"Loading"_s));

        const QDateTime day = todayStart().addDays(-1);
        m_store->selectUsageDay(day);
        QVERIFY(view.figuresDimmed());
        QVERIFY(view.table()->graphicsEffect() || view.table()->parentWidget()->graphicsEffect());
        QCOMPARE(description(), u"Loading"_s);

        pending->addResult(usageOf(day));
        pending->finish();
        QTRY_VERIFY(!view.figuresDimmed());
        QVERIFY(!description().contains(u"Loading"_s));
    }

    // Every chart offers its figures to assistive technology as a table: a
    // label and the values drawn for it, one row per bar, sector or square.
    void chartsReadAsTablesOfTheirValues_data()
    {
        QTest::addColumn<QString>("chart");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<int>("rowCount"); // -1: one per hour of today, -2: one per day up to today
        QTest::addColumn<QStringList>("row");
        QTest::newRow("token mix") << u"token mix"_s
                                   << QStringList { u"Model"_s, u"Input"_s, u"Output"_s, u"Cache read"_s,
                                          u"Cache write"_s, u"Reasoning"_s }
                                   << 4
                                   << QStringList { u"Claude claude-sonnet-4-5"_s, u"5.0K"_s, u"1.0K"_s, u"40.0K"_s,
                                          u"2.0K"_s, u"0"_s };
        QTest::newRow("model share") << u"model share"_s << QStringList { u"Model"_s, u"Tokens"_s } << 4
                                     << QStringList { u"Zevev gpt-5.1"_s, u"9.8K"_s };
        QTest::newRow("tokens by platform") << u"platforms"_s << QStringList { u"Platform"_s, u"Tokens"_s } << 3
                                            << QStringList { u"Claude"_s, u"48.4K"_s };
        QTest::newRow("14-day trend") << u"trend"_s << QStringList { u"Day"_s, u"Claude"_s, u"Cursor"_s, u"Zevev"_s }
                                      << 14 << QStringList { u"{today}"_s };
        QTest::newRow("hourly bars") << u"hourly"_s << QStringList { u"Hour"_s, u"Tokens"_s } << -1
                                     << QStringList { u"{14h}"_s, u"48.0K"_s };
        QTest::newRow("heatmap, daily") << u"heatmap"_s << QStringList { u"Day"_s, u"Tokens"_s } << -2
                                        << QStringList { u"{today}"_s };
    }
    void chartsReadAsTablesOfTheirValues()
    {
        QFETCH(QString, chart);
        QFETCH(QStringList, headers);
        QFETCH(int, rowCount);
        QFETCH(QStringList, row);
        loadStore();
        const QLocale locale;
        const QDate today = QDate::currentDate();
        std::unique_ptr<QWidget> owner;
        QWidget* drawn = nullptr;
        if (chart == u"token mix") {
            owner = std::make_unique<BucketBreakdownChart>(*m_store);
        } else if (chart == u"model share") {
            owner = std::make_unique<PlatformTokensDonut>(*m_store);
        } else if (chart == u"platforms") {
            owner = std::make_unique<PlatformTokensBarChart>(*m_store);
        } else if (chart == u"trend") {
            owner = std::make_unique<DailyTrendChart>(*m_store);
            const DailyUsagePoint point = m_store->usageTrend().constLast();
            row = { DateHelpers::dateText(point.day.date(), DateHelpers::DateForm::WeekdayMonthDay, locale),
                TokenFormat::compact(point.claude), TokenFormat::compact(point.cursor),
                TokenFormat::compact(point.zevev) };
        } else if (chart == u"hourly") {
            const ModelUsageRow sonnet = SnapshotCharts::modelUsageRows(m_store->snapshot()).constFirst();
            QCOMPARE(sonnet.model, u"claude-sonnet-4-5"_s);
            auto sheet = std::make_unique<ModelHourlyUsageView>(*m_store, sonnet, todayStart());
            drawn = sheet->chart();
            owner = std::move(sheet);
            rowCount = int(DateHelpers::hourStarts(todayStart()).size());
            row[0] = HourlyUsage::hourLabel(todayStart().addSecs(14 * 3600), locale);
        } else if (chart == u"heatmap") {
            auto profile = std::make_unique<ProfileView>(*m_store, TokenActivityMode::Daily);
            drawn = profile->heatmap();
            owner = std::move(profile);
            rowCount = 51 * 7 + today.dayOfWeek() % 7 + 1;
            // Today reads the usage refresh's figure, as the 14-day trend does.
            const DailyUsagePoint point = m_store->usageTrend().constLast();
            QVERIFY(point.claude != 1000 + today.day());
            row = { locale.toString(today, QLocale::LongFormat),
                TokenFormat::compact(point.claude + point.zevev + point.cursor) };
        }
        QVERIFY(owner);
        showSized(*owner, QSize(900, 700));
        if (chart == u"heatmap")
            QTRY_COMPARE(m_store->profileUsageTrend().size(), AppStore::profileDays);
        if (!drawn)
            drawn = owner->findChild<UsageChart*>();
        QVERIFY(drawn);
        QTRY_VERIFY(drawn->isVisible());

        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(drawn);
        QVERIFY(table);
        QCOMPARE(table->role(), QAccessible::Table);
        QVERIFY(!table->text(QAccessible::Name).isEmpty());
        QList<QStringList> rows;
        QTRY_VERIFY((rows = accessibleTable(drawn)).size() == rowCount + 1);
        QCOMPARE(rows.constFirst(), headers);
        QVERIFY2(rows.contains(row), qPrintable(rows.value(1).join(u" | ") + u" ... has no row "_s + row.join(u" | ")));
        // Each cell is a child of the table, in row order.
        QCOMPARE(table->childCount(), rowCount * int(headers.size()));
        QCOMPARE(table->child(int(headers.size()))->text(QAccessible::Name), rows.at(2).constFirst());
        QCOMPARE(table->indexOfChild(table->child(int(headers.size()))), int(headers.size()));
    }

    // The heatmap's squares are reached with the arrow keys; the square with
    // the keyboard shows the tooltip the pointer would and is the table cell
    // a screen reader announces. Future squares are out of reach.
    void heatmapSquaresFollowTheArrowKeys()
    {
        ProfileView view(*m_store, TokenActivityMode::Daily);
        m_store->start();
        showSized(view, QSize(900, 700));
        QTRY_COMPARE(m_store->profileUsageTrend().size(), AppStore::profileDays);
        QTRY_VERIFY(!m_store->isLoadingProfileHistory());
        TokenActivityHeatmap* heatmap = view.heatmap();
        QVERIFY(heatmap->focusPolicy() & Qt::TabFocus);
        const QLocale locale;
        const int todayRow = QDate::currentDate().dayOfWeek() % 7;
        const auto showsSquare = [&](int week, int row) {
            const QString tip = heatmap->grid().tooltip(week, row, heatmap->mode(), locale);
            return QToolTip::isVisible() && QToolTip::text() == tip
                && focusedCell(heatmap) == locale.toString(heatmap->grid().square(week, row)->day, QLocale::LongFormat);
        };
        heatmap->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(heatmap->hasFocus());
        // The keyboard starts on the selected day, today.
        QTRY_VERIFY(showsSquare(51, todayRow));
        QTest::keyClick(heatmap, Qt::Key_Left);
        QTRY_VERIFY(showsSquare(50, todayRow));
        QTest::keyClick(heatmap, Qt::Key_Left);
        for (int i = 0; i < 8; ++i)
            QTest::keyClick(heatmap, Qt::Key_Down);
        QTRY_VERIFY(showsSquare(49, 6)); // Saturday, the bottom row
        QTest::keyClick(heatmap, Qt::Key_Up);
        QTRY_VERIFY(showsSquare(49, 5));
        QTest::keyClick(heatmap, Qt::Key_Down);
        QTest::keyClick(heatmap, Qt::Key_Right);
        QTest::keyClick(heatmap, Qt::Key_Right);
        // A Saturday of this week lies ahead unless today is one: the keys stop on today.
        QTRY_VERIFY(showsSquare(51, todayRow));
        QTest::keyClick(heatmap, Qt::Key_Home);
        QTRY_VERIFY(showsSquare(0, 0));

        // Return chooses the day, as a click does.
        QTest::keyClick(heatmap, Qt::Key_Right);
        QTest::keyClick(heatmap, Qt::Key_Return);
        const QDate chosen = heatmap->grid().square(1, 0)->day;
        QTRY_COMPARE(m_store->selectedUsageDay(), DateHelpers::startOfDay(QDateTime(chosen, QTime(12, 0))));

        // In the weekly mode the same keys read the week's total.
        view.modeButtons().at(1)->click();
        QTest::keyClick(heatmap, Qt::Key_Right);
        QTRY_VERIFY(QToolTip::isVisible()
            && QToolTip::text() == heatmap->grid().tooltip(2, 0, TokenActivityMode::Weekly, locale));
        QCOMPARE(focusedCell(heatmap),
            u"Week of "_s
                + DateHelpers::dateText(
                    heatmap->grid().square(2, 0)->day, DateHelpers::DateForm::MonthDayYear, locale));

        // Leaving the heatmap takes the tooltip away.
        view.modeButtons().at(0)->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(!QToolTip::isVisible());
    }

    // The hourly bars are reached with the arrow keys: the bar with the
    // keyboard shows its exact total as the pointer's bar does.
    void hourlyBarsFollowTheArrowKeys()
    {
        loadStore();
        const ModelUsageRow sonnet = SnapshotCharts::modelUsageRows(m_store->snapshot()).constFirst();
        ModelHourlyUsageView sheet(*m_store, sonnet, todayStart());
        showSized(sheet, QSize(800, 480));
        UsageChart* chart = sheet.chart();
        QVERIFY(chart->focusPolicy() & Qt::TabFocus);
        const QLocale locale;
        const auto shows = [&](int index) {
            return sheet.focusedIndex() == index
                && sheet.summaryText() == HourlyUsage::focusText(sheet.points().at(index), locale)
                && focusedCell(chart) == HourlyUsage::hourLabel(sheet.points().at(index).hour, locale);
        };
        chart->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(chart->hasFocus());
        QTRY_VERIFY(shows(0));
        for (int i = 0; i < 14; ++i)
            QTest::keyClick(chart, Qt::Key_Right);
        QTRY_VERIFY(shows(14));
        QVERIFY(sheet.summaryText().endsWith(u" \u00b7 48.0K"_s));
        QTest::keyClick(chart, Qt::Key_Left);
        QTRY_VERIFY(shows(13));
        const int last = int(sheet.points().size()) - 1;
        QTest::keyClick(chart, Qt::Key_End);
        QTest::keyClick(chart, Qt::Key_Right);
        QTRY_VERIFY(shows(last));
        QTest::keyClick(chart, Qt::Key_Home);
        QTRY_VERIFY(shows(0));
    }

    // Bars are drawn with rounded corners: the corner pixel of a bar shows
    // the card, while its edges a little further in show the bar's colour.
    void barsHaveRoundedCorners_data()
    {
        QTest::addColumn<QString>("chart");
        QTest::addColumn<int>("radius");
        QTest::newRow("tokens by platform") << u"platforms"_s << 8;
        QTest::newRow("hourly bars") << u"hourly"_s << 3;
    }
    void barsHaveRoundedCorners()
    {
        QFETCH(QString, chart);
        QFETCH(int, radius);
        loadStore();
        std::unique_ptr<QWidget> owner;
        UsageChart* view = nullptr;
        QPointF barCentre; // in values
        if (chart == u"platforms") {
            auto card = std::make_unique<PlatformTokensBarChart>(*m_store);
            view = card->findChild<UsageChart*>();
            owner = std::move(card);
            barCentre = QPointF(0, 48400 / 2);
        } else {
            const ModelUsageRow sonnet = SnapshotCharts::modelUsageRows(m_store->snapshot()).constFirst();
            auto sheet = std::make_unique<ModelHourlyUsageView>(*m_store, sonnet, todayStart());
            view = sheet->chart();
            owner = std::move(sheet);
            barCentre = QPointF(14, 48000 / 2);
        }
        QVERIFY(view);
        showSized(*owner, QSize(800, 480));
        QTRY_VERIFY(view->chart()->plotArea().width() > 100);
        const QImage image = view->grab().toImage();
        const QPoint centre = view->mapFromScene(view->chart()->mapToScene(view->positionOf(barCentre)));
        const QColor fill = image.pixelColor(centre);
        const auto isBar = [&](int x, int y) {
            const QColor c = image.pixelColor(x, y);
            return std::abs(c.red() - fill.red()) + std::abs(c.green() - fill.green())
                + std::abs(c.blue() - fill.blue())
                < 24;
        };
        QVERIFY2(fill.alpha() == 255 && fill.saturation() > 60, qPrintable(fill.name()));
        int top = centre.y();
        while (top > 0 && isBar(centre.x(), top - 1))
            --top;
        int left = centre.x();
        while (left > 0 && isBar(left - 1, centre.y()))
            --left;
        QVERIFY(centre.y() - top > 2 * radius && centre.x() - left > radius);
        QVERIFY2(!isBar(left, top), "the bar's corner is square");
        QVERIFY(isBar(left, top + 2 * radius));
        QVERIFY(isBar(left + 2 * radius, top));
    }

    void headerClicksSortTheTable()
    {
        ModelUsageTableView view(*m_store, false);
        showTable(view);
        QHeaderView* header = view.table()->horizontalHeader();
        const auto clickHeader = [header](int column) {
            const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
        };
        const auto models = [&view] {
            QStringList names;
            for (const ModelUsageRow& row : view.model()->visibleRows())
                names.append(row.model);
            return names;
        };
        // Totals: sonnet 48000, gpt-5.1 9800, auto 700, opus 400.
        const QStringList largestFirst { u"claude-sonnet-4-5"_s, u"gpt-5.1"_s, u"auto"_s, u"claude-opus-4-1"_s };
        QCOMPARE(models(), largestFirst);
        clickHeader(ModelUsageTableModel::Platform);
        QCOMPARE(models(), largestFirst);
        clickHeader(ModelUsageTableModel::Total);
        QStringList smallestFirst = largestFirst;
        std::reverse(smallestFirst.begin(), smallestFirst.end());
        QCOMPARE(models(), smallestFirst);
        clickHeader(ModelUsageTableModel::Cost); // a new column starts ascending
        QCOMPARE(view.model()->sortState(), (ModelUsageTable::SortState { ModelUsageTable::SortKey::Cost, true }));
        const QStringList cheapestFirst = models();
        QCOMPARE(cheapestFirst.constLast(), u"auto"_s); // its reported $0.25
        clickHeader(ModelUsageTableModel::Cost);
        QStringList dearestFirst = cheapestFirst;
        std::reverse(dearestFirst.begin(), dearestFirst.end());
        QCOMPARE(models(), dearestFirst);
        clickHeader(ModelUsageTableModel::Model);
        QCOMPARE(models(), (QStringList { u"auto"_s, u"claude-opus-4-1"_s, u"claude-sonnet-4-5"_s, u"gpt-5.1"_s }));
    }

    // The header is a Tab stop: the arrow keys move along the columns that sort (from the active one), and
    // Space or Return sorts by the column the keyboard is on, as a click would. Assistive technology sees the
    // header cell with the keyboard as focused.
    void headerSortsFromTheKeyboard()
    {
        ModelUsageTableView view(*m_store, false);
        showTable(view);
        QHeaderView* header = view.table()->horizontalHeader();
        QVERIFY(header->focusPolicy() & Qt::TabFocus);
        view.table()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(view.table(), Qt::Key_Backtab, Qt::ShiftModifier);
        QTRY_VERIFY(header->hasFocus());
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view.table());
        QVERIFY(table && table->tableInterface());
        const auto headerCell = [table](int column) -> QAccessibleInterface* {
            QAccessibleInterface* cell = table->tableInterface()->cellAt(0, column);
            const QList<QAccessibleInterface*> headers = cell && cell->tableCellInterface()
                ? cell->tableCellInterface()->columnHeaderCells()
                : QList<QAccessibleInterface*> {};
            return headers.isEmpty() ? nullptr : headers.constFirst();
        };
        const auto keyboardOn = [&](int column) {
            QAccessibleInterface* cell = headerCell(column);
            return cell && cell->state().focused && table->focusChild() == cell;
        };
        using Sort = ModelUsageTable::SortState;
        using Key = ModelUsageTable::SortKey;
        QVERIFY(keyboardOn(ModelUsageTableModel::Total));
        QTest::keyClick(header, Qt::Key_Space);
        QCOMPARE(view.model()->sortState(), (Sort { Key::Total, true }));
        QTest::keyClick(header, Qt::Key_Right);
        QTest::keyClick(header, Qt::Key_Right);
        QVERIFY(keyboardOn(ModelUsageTableModel::Input));
        QTest::keyClick(header, Qt::Key_Return);
        QCOMPARE(view.model()->sortState(), (Sort { Key::Input, true }));
        QTest::keyClick(header, Qt::Key_Enter);
        QCOMPARE(view.model()->sortState(), (Sort { Key::Input, false }));
        // Platform does not sort: Left stops at Model.
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(header, Qt::Key_Left);
        QVERIFY(keyboardOn(ModelUsageTableModel::Model));
        QTest::keyClick(header, Qt::Key_Space);
        QCOMPARE(view.model()->sortState(), (Sort { Key::Model, true }));
        QCOMPARE(view.model()->rowAt(0).model, u"auto"_s);
        // Nor does Mix: Right stops at Reason.
        for (int i = 0; i < 12; ++i)
            QTest::keyClick(header, Qt::Key_Right);
        QVERIFY(keyboardOn(ModelUsageTableModel::Reasoning));
    }

    // Each header cell that sorts answers its Press action as a click does; Platform and Mix offer none.
    void headerCellsSortByTheirAction_data()
    {
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("presses");
        QTest::addColumn<ModelUsageTable::SortState>("sort");
        using Sort = ModelUsageTable::SortState;
        using Key = ModelUsageTable::SortKey;
        QTest::newRow("output") << int(ModelUsageTableModel::Output) << u"Output"_s << true
                                << Sort { Key::Output, true };
        QTest::newRow("total, the active column")
            << int(ModelUsageTableModel::Total) << u"Total"_s << true << Sort { Key::Total, true };
        QTest::newRow("raw cost") << int(ModelUsageTableModel::Cost) << u"Raw cost"_s << true
                                  << Sort { Key::Cost, true };
        QTest::newRow("platform") << int(ModelUsageTableModel::Platform) << u"Platform"_s << false
                                  << Sort { Key::Total, false };
        QTest::newRow("mix") << int(ModelUsageTableModel::Mix) << u"Mix"_s << false << Sort { Key::Total, false };
    }
    void headerCellsSortByTheirAction()
    {
        QFETCH(int, column);
        QFETCH(QString, name);
        QFETCH(bool, presses);
        QFETCH(ModelUsageTable::SortState, sort);
        ModelUsageTableView view(*m_store, false);
        showTable(view);
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(view.table());
        QVERIFY(table && table->tableInterface());
        QAccessibleInterface* cell = table->tableInterface()->cellAt(1, column);
        QVERIFY(cell && cell->tableCellInterface());
        const QList<QAccessibleInterface*> headers = cell->tableCellInterface()->columnHeaderCells();
        QCOMPARE(headers.size(), 1);
        QAccessibleInterface* header = headers.constFirst();
        QCOMPARE(header->role(), QAccessible::ColumnHeader);
        QCOMPARE(header->text(QAccessible::Name), name);
        QAccessibleActionInterface* actions = header->actionInterface();
        const QStringList names = actions ? actions->actionNames() : QStringList {};
        QCOMPARE(names.contains(QAccessibleActionInterface::pressAction()), presses);
        if (presses)
            actions->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(view.model()->sortState(), sort);
        // The cells keep reading their own values.
        QCOMPARE(table->tableInterface()->cellAt(0, ModelUsageTableModel::Total)->text(QAccessible::Name),
            view.model()->index(0, ModelUsageTableModel::Total).data(Qt::AccessibleTextRole).toString());
    }

    // Every row's divider runs the table's whole width, under the mix bars too.
    void rowDividersRunUnderEveryColumn()
    {
        ModelUsageTableView view(*m_store, false);
        showTable(view);
        QTableView* table = view.table();
        const QImage shot = table->viewport()->grab().toImage();
        const qreal ratio = shot.devicePixelRatio();
        for (int row = 0; row < view.model()->rowCount(); ++row) {
            const QRect first = table->visualRect(view.model()->index(row, 0));
            const int y = first.y() + first.height(); // the line just under the row
            const auto divider = [&](int column, int above = 0) {
                const QRect cell = table->visualRect(view.model()->index(row, column));
                return shot.pixelColor(QPoint(cell.center().x(), y - above) * ratio);
            };
            const QColor expected = divider(ModelUsageTableModel::Model);
            QVERIFY(expected != divider(ModelUsageTableModel::Model, 3)); // a line, not the table's ground
            for (int column = 0; column < ModelUsageTableModel::ColumnCount; ++column)
                QVERIFY2(divider(column) == expected,
                    qPrintable(u"row %1, column %2: %3 where the row's divider is %4"_s.arg(
                        QString::number(row), QString::number(column), divider(column).name(), expected.name())));
        }
    }

    // A new order moves the rows from where they stood: caught early, the row
    // going from the bottom to the top is still painted near the bottom; it
    // then lands and nothing runs any more. Under Reduce Motion it is there at once.
    void sortingMovesTheRowsIntoPlace_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("motion") << false;
        QTest::newRow("reduce motion") << true;
    }
    void sortingMovesTheRowsIntoPlace()
    {
        QFETCH(bool, reduce);
        ModelUsageTableView view(*m_store, false);
        showTable(view);
        QVERIFY(reduce ? qputenv("VANTREL_REDUCE_MOTION", "1") : startMotion());
        const auto restore = qScopeGuard([] { endMotion(); });
        QVListMotion* motion = QVListMotion::of(view.table());
        QVERIFY(motion);
        const int rows = view.model()->rowCount();
        QCOMPARE(rows, 4);
        const QString last = view.model()->rowAt(rows - 1).id;

        QVMotion::stopClockAt(30);
        view.model()->clickHeader(ModelUsageTableModel::Total); // smallest first
        QCOMPARE(view.model()->rowAt(0).id, last);
        QCOMPARE(motion->running(), !reduce);
        const int rowHeight = view.table()->rowHeight(0);
        const QPointF offset = motion->offset(last);
        if (reduce) {
            QCOMPARE(offset, QPointF());
            return;
        }
        // It starts at the bottom (3 rows down) and has not come far yet.
        QVERIFY2(offset.y() > 1.5 * rowHeight && offset.y() < 3 * rowHeight, qPrintable(QString::number(offset.y())));
        QCOMPARE(offset.x(), 0.0);

        QVMotion::stopClockAt(std::nullopt);
        QSignalSpy finished(motion, &QVListMotion::finished);
        view.model()->clickHeader(ModelUsageTableModel::Total); // largest first again
        QVERIFY(motion->running());
        QTRY_COMPARE(finished.count(), 1);
        QCOMPARE(motion->offset(last), QPointF());
        QVERIFY(!motion->running());
    }

    // A change of mode cross-fades the squares' colours along the state
    // animation; a hovered square grows to 1.08 along the hover animation and
    // shrinks back once left. Under Reduce Motion both happen at once.
    void heatmapModeAndHoverAnimate_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("motion") << false;
        QTest::newRow("reduce motion") << true;
    }
    void heatmapModeAndHoverAnimate()
    {
        QFETCH(bool, reduce);
        TokenActivityHeatmap heatmap;
        heatmap.setToday(QDate(2026, 12, 14));
        QList<DailyUsagePoint> points;
        for (int i = 0; i < 40; ++i)
            points.append(
                DailyUsagePoint { QDateTime(QDate(2026, 12, 14).addDays(-i), QTime()), 1000 * (i % 7), 10, 5 });
        heatmap.setPoints(points);
        showSized(heatmap, QSize(732, 120));
        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", reduce ? "1" : "0"));
        const auto restore = qScopeGuard([] { qputenv("VANTREL_REDUCE_MOTION", "1"); });

        heatmap.setMode(TokenActivityMode::Weekly);
        QCOMPARE(heatmap.coloursShown(), reduce ? 1.0 : 0.0);
        QTRY_COMPARE(heatmap.coloursShown(), 1.0);

        const int week = heatmap.grid().columnCount() - 2; // a past week
        const auto moveTo = [&heatmap](QPointF at) {
            QMouseEvent move(QEvent::MouseMove, at, heatmap.mapToGlobal(at), Qt::NoButton, {}, {});
            QCoreApplication::sendEvent(&heatmap, &move);
        };
        moveTo(heatmap.squareRect(week, 3).center());
        QCOMPARE(heatmap.squareScale(week, 3), reduce ? 1.08 : 1.0);
        QTRY_COMPARE(heatmap.squareScale(week, 3), 1.08);
        moveTo(heatmap.squareRect(week, 4).center());
        QCOMPARE(heatmap.squareScale(week, 3), reduce ? 1.0 : 1.08); // shrinks back from where it was
        QTRY_COMPARE(heatmap.squareScale(week, 3), 1.0);
        QTRY_COMPARE(heatmap.squareScale(week, 4), 1.08);
    }

    // A new total moves a row's mix bar to its new proportions along the state
    // animation, from what it showed; rows whose total stays keep their bars.
    // Under Reduce Motion the bar shows its new proportions at once.
    void mixBarsMoveToANewTotal_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("motion") << false;
        QTest::newRow("reduce motion") << true;
    }
    void mixBarsMoveToANewTotal()
    {
        QFETCH(bool, reduce);
        ModelUsageTableView view(*m_store, false);
        showTable(view);
        QVERIFY(reduce ? qputenv("VANTREL_REDUCE_MOTION", "1") : startMotion());
        const auto restore = qScopeGuard([] { endMotion(); });
        const MixBarMotion* motion = view.mixMotion();
        const double width = ModelUsageDelegate::mixBarWidth(view.table()->columnWidth(ModelUsageTableModel::Mix));
        const auto rowOf = [&view](const QString& model) {
            for (const ModelUsageRow& row : view.model()->visibleRows())
                if (row.model == model)
                    return row;
            return ModelUsageRow {};
        };
        const ModelUsageRow sonnet = rowOf(u"claude-sonnet-4-5"_s);
        const ModelUsageRow gpt = rowOf(u"gpt-5.1"_s);
        const QList<ModelUsageTable::MixSegment> before
            = ModelUsageTable::mixSegments(sonnet.platform, sonnet.tokens, width);

        // Sonnet's output grows from 1,000 to 49,000 tokens: its output segment widens.
        QVMotion::stopClockAt(60);
        m_moreOutput = 48000;
        QSignalSpy published(m_store.get(), &AppStore::snapshotChanged);
        m_store->refreshUsage();
        QTRY_VERIFY(published.count() > 0);
        const ModelUsageRow grown = rowOf(u"claude-sonnet-4-5"_s);
        QCOMPARE(grown.tokens.output, 49000);
        const QList<ModelUsageTable::MixSegment> after
            = ModelUsageTable::mixSegments(grown.platform, grown.tokens, width);
        const QList<ModelUsageTable::MixSegment> shown = motion->segments(grown, width);
        QCOMPARE(motion->segments(gpt, width), ModelUsageTable::mixSegments(gpt.platform, gpt.tokens, width));
        if (reduce) {
            QVERIFY(!motion->running());
            QCOMPARE(shown, after);
            return;
        }
        QCOMPARE(shown.size(), after.size());
        const qreal p = QVMotion::progressAt(QVMotion::state(), 60);
        QVERIFY(p > 0.05 && p < 0.95);
        QCOMPARE(motion->progress(), p);
        const double expected = before.at(1).width + (after.at(1).width - before.at(1).width) * p;
        QVERIFY2(qAbs(shown.at(1).width - expected) < 0.01, qPrintable(QString::number(shown.at(1).width)));
        QVERIFY(shown.at(1).width > before.at(1).width && shown.at(1).width < after.at(1).width);

        // A change during the change starts from where the bar stands, not from either end.
        QVMotion::stopClockAt(0);
        m_moreOutput = 0;
        published.clear();
        m_store->refreshUsage();
        QTRY_VERIFY(published.count() > 0);
        const QList<ModelUsageTable::MixSegment> resumed = motion->segments(rowOf(u"claude-sonnet-4-5"_s), width);
        QCOMPARE(resumed.size(), shown.size());
        for (qsizetype i = 0; i < shown.size(); ++i) {
            QCOMPARE(resumed.at(i).kind, shown.at(i).kind);
            QVERIFY(
                qAbs(resumed.at(i).x - shown.at(i).x) < 1e-6 && qAbs(resumed.at(i).width - shown.at(i).width) < 1e-6);
        }

        // With the clock running the bar lands on the newest total and nothing runs any more.
        QVMotion::stopClockAt(std::nullopt);
        m_moreOutput = 10;
        published.clear();
        m_store->refreshUsage();
        QTRY_VERIFY(published.count() > 0);
        QVERIFY(motion->running());
        QTRY_VERIFY(!motion->running());
        QVERIFY(!anyAnimationRuns(&view));
        const ModelUsageRow landed = rowOf(u"claude-sonnet-4-5"_s);
        QCOMPARE(landed.tokens.output, 1010);
        QCOMPARE(motion->segments(landed, width), ModelUsageTable::mixSegments(landed.platform, landed.tokens, width));
    }

    // Rows that move to a new sort order while their mix bars glide to new totals show the bars
    // where they stand on every frame, not as they stood when the row's motion began.
    void barsKeepGlidingWhileTheirRowsMove()
    {
        ModelUsageTableView view(*m_store, false);
        showTable(view);
        QVERIFY(startMotion());
        const auto restore = qScopeGuard([] { endMotion(); });
        const MixBarMotion* bars = view.mixMotion();
        QVListMotion* rows = QVListMotion::of(view.table());
        QVERIFY(rows);
        const double width = ModelUsageDelegate::mixBarWidth(view.table()->columnWidth(ModelUsageTableModel::Mix));
        const QString sonnet = u"claude-sonnet-4-5"_s;
        // The width in pixels of the output segment on the middle line of sonnet's painted bar.
        const auto paintedOutput = [&] {
            int index = 0;
            while (view.model()->rowAt(index).model != sonnet)
                ++index;
            const QModelIndex cell = view.model()->index(index, ModelUsageTableModel::Mix);
            const QRect rect = view.table()->visualRect(cell);
            const int y = rect.center().y() + qRound(rows->offset(cell).y());
            const QImage picture = view.table()->viewport()->grab().toImage();
            const QColor output = UsageChartKit::bucketColor(BucketKind::Output);
            int count = 0;
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                count
                    += qAbs(c.red() - output.red()) + qAbs(c.green() - output.green()) + qAbs(c.blue() - output.blue())
                    < 12;
            }
            return count;
        };
        const auto shownOutput = [&] {
            for (const ModelUsageRow& row : view.model()->visibleRows())
                if (row.model == sonnet)
                    return bars->segments(row, width).at(1).width;
            return -1.0;
        };

        // The bars glide along the state animation, the rows along the navigation spring, which lasts
        // longer; the test steps the animations' clock, so a slow machine sees the same moments.
        QVERIFY(QVMotion::navigation().durationMs > QVMotion::state().durationMs + 48);
        SteppedAnimationClock clock;

        // Sonnet's output grows, and at the same moment the table is sorted smallest first: sonnet
        // goes from the top to the bottom. Its bar is painted at once, near where it started.
        m_moreOutput = 48000;
        QSignalSpy published(m_store.get(), &AppStore::snapshotChanged);
        m_store->refreshUsage();
        QTRY_VERIFY(published.count() > 0);
        view.model()->clickHeader(ModelUsageTableModel::Total);
        QVERIFY(bars->running() && rows->running());
        const int early = paintedOutput();

        // The bars' state animation ends well before the rows' spring settles: the bar on screen has
        // reached its new width while its row is still on its way.
        QVERIFY(clock.stepUntil([&] { return !bars->running(); }, QVMotion::state().durationMs + 16));
        QVERIFY(rows->running());
        const int landed = paintedOutput();
        QVERIFY2(qAbs(landed - shownOutput()) <= 2, qPrintable(u"%1 %2"_s.arg(landed).arg(shownOutput())));
        QVERIFY(landed > early + 10);
        QVERIFY(clock.stepUntil([&] { return !rows->running(); }, QVMotion::navigation().durationMs + 16));
    }

    // Every change of what the squares show cross-fades their colours: the year's points arriving along
    // the reveal spring, the end of loading and a new mode along the state animation. A frame held 60 ms
    // in is that far along its curve, each changed square between its two colours; under Reduce Motion
    // the squares show their new colours at once.
    void heatmapColoursFadeOnEveryChange_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("reduce");
        for (const QString& change : { u"points arrive"_s, u"loading ends"_s, u"mode"_s }) {
            QTest::addRow("%s", qPrintable(change)) << change << false;
            QTest::addRow("%s, reduce motion", qPrintable(change)) << change << true;
        }
    }
    void heatmapColoursFadeOnEveryChange()
    {
        QFETCH(QString, change);
        QFETCH(bool, reduce);
        const QDate today(2026, 12, 14);
        QList<DailyUsagePoint> points;
        for (int i = 0; i < 40; ++i)
            points.append(DailyUsagePoint { QDateTime(today.addDays(-i), QTime()), 1000 * (i % 7), 10, 5 });
        TokenActivityHeatmap heatmap;
        heatmap.setToday(today);
        if (change != u"points arrive")
            heatmap.setPoints(points);
        heatmap.setLoading(change == u"loading ends");
        // The same heatmap, built at its end state without being shown: nothing fades there.
        TokenActivityHeatmap end;
        end.setToday(today);
        end.setPoints(points);
        end.setMode(change == u"mode" ? TokenActivityMode::Cumulative : TokenActivityMode::Daily);
        showSized(heatmap, QSize(732, 120));
        QVERIFY(reduce ? qputenv("VANTREL_REDUCE_MOTION", "1") : startMotion());
        const auto restore = qScopeGuard([] { endMotion(); });
        const auto fills = [](const TokenActivityHeatmap& h) {
            QList<QColor> colours;
            for (int week = 0; week < h.grid().columnCount(); ++week)
                for (int row = 0; row < 7; ++row)
                    colours.append(h.shownFill(week, row));
            return colours;
        };
        const QList<QColor> before = fills(heatmap);

        QVMotion::stopClockAt(60);
        if (change == u"points arrive")
            heatmap.setPoints(points);
        else if (change == u"loading ends")
            heatmap.setLoading(false);
        else
            heatmap.setMode(TokenActivityMode::Cumulative);
        const QVAnimationSpec spec = change == u"points arrive" ? QVMotion::reveal() : QVMotion::state();
        const qreal p = reduce ? 1.0 : QVMotion::progressAt(spec, 60);
        QCOMPARE(heatmap.coloursShown(), p);
        const QList<QColor> shown = fills(heatmap);
        const QList<QColor> after = fills(end);
        QCOMPARE(shown.size(), after.size());
        int changed = 0;
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (before.at(i) == after.at(i))
                continue;
            ++changed;
            const auto within
                = [p](float from, float to, float now) { return qAbs(now - (from + (to - from) * float(p))) < 0.01f; };
            QVERIFY2(within(before.at(i).alphaF(), after.at(i).alphaF(), shown.at(i).alphaF())
                    && within(before.at(i).redF(), after.at(i).redF(), shown.at(i).redF())
                    && within(before.at(i).blueF(), after.at(i).blueF(), shown.at(i).blueF()),
                qPrintable(u"square %1"_s.arg(i)));
        }
        QVERIFY(changed > 0);

        // With the clock running a change settles, and nothing runs afterwards.
        QVMotion::stopClockAt(std::nullopt);
        heatmap.setMode(TokenActivityMode::Weekly);
        QTRY_COMPARE(heatmap.coloursShown(), 1.0);
        QVERIFY(!anyAnimationRuns(&heatmap));
    }

    // The spinner of a loading profile fades in along the state animation when the load starts and out
    // when it ends; under Reduce Motion it comes and goes at once.
    void profileSpinnerFadesWithLoading_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("motion") << false;
        QTest::newRow("reduce motion") << true;
    }
    void profileSpinnerFadesWithLoading()
    {
        QFETCH(bool, reduce);
        auto pending = std::make_shared<QPromise<ProfileUsageHistory>>();
        AppStore::Sources s = sources();
        s.collectProfileTrend = [pending](int) {
            pending->start();
            return pending->future();
        };
        m_store = std::make_unique<AppStore>(*m_settings, *m_account, m_notifier, s);
        QVERIFY(reduce ? qputenv("VANTREL_REDUCE_MOTION", "1") : startMotion());
        const auto restore = qScopeGuard([] { endMotion(); });
        ProfileView view(*m_store, TokenActivityMode::Daily);
        QVERIFY(view.spinner()->isHidden());

        QVMotion::stopClockAt(60);
        showSized(view, QSize(1000, 720)); // being shown asks for the profile
        QVERIFY(m_store->isLoadingProfileHistory());
        QVERIFY(!view.spinner()->isHidden());
        QCOMPARE(view.spinnerShown(), reduce ? 1.0 : QVMotion::progressAt(QVMotion::state(), 60));
        QCOMPARE(view.heatmap()->coloursShown(), reduce ? 1.0 : QVMotion::progressAt(QVMotion::state(), 60));

        bool hiddenWhenLoaded = false;
        connect(m_store.get(), &AppStore::isLoadingProfileHistoryChanged, &view,
            [&] { hiddenWhenLoaded = !m_store->isLoadingProfileHistory() && view.spinner()->isHidden(); });
        QVMotion::stopClockAt(std::nullopt);
        ProfileUsageHistory history;
        for (const QDateTime& day : DateHelpers::recentDayStarts(AppStore::profileDays))
            history.points.append(DailyUsagePoint { day, 1000, 10, 5 });
        pending->addResult(history);
        pending->finish();
        QTRY_VERIFY(!m_store->isLoadingProfileHistory());
        QCOMPARE(hiddenWhenLoaded, reduce); // with motion it is still fading out
        QTRY_VERIFY(view.spinner()->isHidden());
        QTRY_COMPARE(view.heatmap()->coloursShown(), 1.0);
        QTRY_VERIFY(!anyAnimationRuns(&view)); // the figures roll in as well
    }

    // Paging the calendar cross-fades the month's title and days along the navigation spring: held 60 ms
    // in, both are that far along while the live calendar already shows the new month; the fades then
    // leave and nothing runs. Under Reduce Motion the new month is simply there.
    void calendarMonthChangeCrossFades_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("motion") << false;
        QTest::newRow("reduce motion") << true;
    }
    void calendarMonthChangeCrossFades()
    {
        QFETCH(bool, reduce);
        UsageCalendarPopover calendar(QDate(2026, 12, 10), nullptr, QDate(2026, 12, 14));
        calendar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&calendar));
        QVERIFY(reduce ? qputenv("VANTREL_REDUCE_MOTION", "1") : startMotion());
        const auto restore = qScopeGuard([] { endMotion(); });
        const QString december = calendar.monthTitle();

        QVMotion::stopClockAt(60);
        calendar.previousButton()->click();
        QCOMPARE(calendar.displayedMonth(), QDate(2026, 11, 1));
        QVERIFY(calendar.monthTitle() != december);
        const QList<QVPageTransition*> fades = calendar.findChildren<QVPageTransition*>();
        if (reduce) {
            QVERIFY(fades.isEmpty());
            return;
        }
        QCOMPARE(fades.size(), 2); // the title and the days
        for (const QVPageTransition* fade : fades) {
            QCOMPARE(fade->progress(), QVMotion::progressAt(QVMotion::navigation(), 60));
            QCOMPARE(fade->incomingOffset(), 0.0); // a cross-fade in place
        }
        // November's last day, in a sixth row December does not have, is in the frame half faded in: neither
        // missing nor already at full strength.
        CalendarDayButton* last = nullptr;
        for (CalendarDayButton* day : calendar.findChildren<CalendarDayButton*>())
            if (day->date() == QDate(2026, 11, 30))
                last = day;
        QVERIFY(last);
        const auto brightest = [](const QImage& image, const QRect& area) {
            int most = 0;
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    most = std::max(most, qGray(image.pixel(x, y)));
            return most;
        };
        const QImage full = last->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage frame = calendar.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect cell(last->mapTo(&calendar, QPoint()), last->size());
        const int ground = qGray(QVCanvas::surface().rgb());
        const int atFull = brightest(full, full.rect());
        const int now = brightest(frame.copy(cell), QRect(QPoint(), cell.size()));
        QVERIFY2(now > ground + 10 && now < atFull - 10,
            qPrintable(u"ground %1, now %2, full %3"_s.arg(ground).arg(now).arg(atFull)));

        QVMotion::stopClockAt(std::nullopt);
        calendar.nextButton()->click();
        QCOMPARE(calendar.displayedMonth(), QDate(2026, 12, 1));
        QCOMPARE(calendar.monthTitle(), december);
        QTRY_VERIFY(calendar.findChildren<QVPageTransition*>().isEmpty());
        QVERIFY(!anyAnimationRuns(&calendar));
    }

    // The day picker's steps move the trend chart's dashed rule to the new day along the navigation
    // spring; a click in the chart (like a pick from the calendar) moves it at once, as does Reduce Motion.
    void trendRuleFollowsTheDayPicker_data()
    {
        QTest::addColumn<bool>("fromPicker");
        QTest::addColumn<bool>("reduce");
        QTest::newRow("previous day") << true << false;
        QTest::newRow("previous day, reduce motion") << true << true;
        QTest::newRow("click in the chart") << false << false;
    }
    void trendRuleFollowsTheDayPicker()
    {
        QFETCH(bool, fromPicker);
        QFETCH(bool, reduce);
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        auto* picker = new UsageDayPicker(*m_store);
        auto* trend = new DailyTrendChart(*m_store);
        layout->addWidget(picker);
        layout->addWidget(trend);
        loadStore();
        showSized(page, QSize(900, 420));
        const qreal last = AppStore::trendDays - 1;
        QCOMPARE(trend->selectedRulePosition(), std::optional<qreal>(last));
        QVERIFY(reduce ? qputenv("VANTREL_REDUCE_MOTION", "1") : startMotion());
        const auto restore = qScopeGuard([] { endMotion(); });

        QVMotion::stopClockAt(60);
        if (fromPicker)
            picker->previousButton()->click();
        else
            m_store->selectUsageDay(todayStart().addDays(-1));
        QCOMPARE(m_store->selectedUsageDay(), todayStart().addDays(-1));
        const bool glides = fromPicker && !reduce;
        const qreal expected = glides ? last - QVMotion::progressAt(QVMotion::navigation(), 60) : last - 1;
        QVERIFY(trend->selectedRulePosition());
        QCOMPARE(*trend->selectedRulePosition(), expected);
        if (!glides)
            return;

        QVMotion::stopClockAt(std::nullopt);
        picker->nextButton()->click();
        QTRY_COMPARE(trend->selectedRulePosition(), std::optional<qreal>(last));
        QVERIFY(!anyAnimationRuns(trend));
    }

    void rowOpensItsHourlySheet()
    {
        QWidget window;
        auto* view = new ModelUsageTableView(*m_store, true, &window);
        loadStore();
        window.resize(1000, 500);
        view->resize(1000, 500);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(view->showsTable());
        QCOMPARE(view->subtitle(), u"4 billable models \u00b7 Today"_s);
        QTableView* table = view->table();
        const QRect second = table->visualRect(table->model()->index(1, ModelUsageTableModel::Model));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, second.center());
        QTRY_VERIFY(view->hourlySheet());
        ModelHourlyUsageView* sheet = view->hourlySheet();
        QCOMPARE(sheet->row().model, view->model()->rowAt(1).model);
        QCOMPARE(sheet->day(), m_store->selectedUsageDay());
        QCOMPARE(sheet->windowModality(), Qt::WindowModal);
        QCOMPARE(sheet->points().size(), DateHelpers::hourStarts(sheet->day()).size());
        QCOMPARE(sheet->summaryText(), u"Select a bar for its exact total"_s);
        QVERIFY(QTest::qWaitForWindowExposed(sheet));
        QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!view->hourlySheet());

        // The first row has hourly usage at 14:00; 14:40 focuses that bar.
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
            table->visualRect(table->model()->index(0, ModelUsageTableModel::Total)).center());
        QTRY_VERIFY(view->hourlySheet());
        sheet = view->hourlySheet();
        sheet->selectInstant(sheet->day().addSecs(14 * 3600 + 40 * 60));
        QCOMPARE(sheet->focusedIndex(), 14);
        QVERIFY(sheet->summaryText().endsWith(u" \u00b7 48.0K"_s));
        sheet->close();
    }

    // The calendar's days follow the arrow keys as a month grid does (a
    // row is a week) and Return picks the day with the keyboard.
    void calendarKeysMoveByDayAndWeek_data()
    {
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QDate>("focused");
        QTest::newRow("down a week") << QList<int> { Qt::Key_Down } << QDate(2026, 12, 17);
        QTest::newRow("up a week") << QList<int> { Qt::Key_Up } << QDate(2026, 12, 3);
        QTest::newRow("right a day") << QList<int> { Qt::Key_Right } << QDate(2026, 12, 11);
        QTest::newRow("left a day") << QList<int> { Qt::Key_Left } << QDate(2026, 12, 9);
        QTest::newRow("up into the month before") << QList<int> { Qt::Key_Up, Qt::Key_Up } << QDate(2026, 11, 26);
        QTest::newRow("never past today") << QList<int> { Qt::Key_Down, Qt::Key_Down } << QDate(2026, 12, 17);
    }
    void calendarKeysMoveByDayAndWeek()
    {
        QFETCH(QList<int>, keys);
        QFETCH(QDate, focused);
        UsageCalendarPopover calendar(QDate(2026, 12, 10), nullptr, QDate(2026, 12, 20));
        QSignalSpy picked(&calendar, &UsageCalendarPopover::picked);
        calendar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&calendar));
        const auto dayButton = [&calendar](const QDate& date) -> CalendarDayButton* {
            for (CalendarDayButton* b : calendar.findChildren<CalendarDayButton*>())
                if (b->date() == date && b->isVisible())
                    return b;
            return nullptr;
        };
        QVERIFY(dayButton(QDate(2026, 12, 10)));
        dayButton(QDate(2026, 12, 10))->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(dayButton(QDate(2026, 12, 10))->hasFocus());
        for (int key : keys)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QTRY_VERIFY(dayButton(focused) && dayButton(focused)->hasFocus());
        QCOMPARE(picked.count(), 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(picked.count(), 1);
        QCOMPARE(picked.constFirst().constFirst().toDateTime(), focused.startOfDay());
    }

    // The open calendar lies in the window of its day button: assistive technology finds its days under the
    // application's windows, the keyboard goes into it, Tab stays in it, and Escape or a click elsewhere
    // closes it; Escape gives the keyboard back to the day button.
    void calendarLiesInItsWindow_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("escape") << true;
        QTest::newRow("click elsewhere") << false;
    }
    void calendarLiesInItsWindow()
    {
        QFETCH(bool, escape);
        loadStore();
        QWidget window;
        window.resize(640, 520);
        auto* layout = new QVBoxLayout(&window);
        auto* picker = new UsageDayPicker(*m_store);
        layout->addWidget(picker);
        auto* elsewhere = new QLabel(u"Elsewhere"_s);
        elsewhere->setMinimumHeight(60);
        layout->addStretch(1);
        layout->addWidget(elsewhere);
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        picker->dayButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(picker->dayButton(), Qt::Key_Space);
        QTRY_VERIFY(picker->calendar() && picker->calendar()->isVisible());
        UsageCalendarPopover* calendar = picker->calendar();

        QList<QAccessibleInterface*> open { QAccessible::queryAccessibleInterface(qApp) };
        int days = 0;
        for (int visited = 0; !open.isEmpty() && visited < 5000; ++visited) {
            QAccessibleInterface* node = open.takeFirst();
            if (qobject_cast<CalendarDayButton*>(node->object()) && !node->state().invisible)
                ++days;
            for (int i = 0; i < node->childCount(); ++i)
                if (QAccessibleInterface* child = node->child(i))
                    open.append(child);
        }
        QVERIFY2(days >= 28, qPrintable(u"%1 days reachable"_s.arg(days)));

        QVERIFY(calendar->isAncestorOf(QApplication::focusWidget()));
        for (int tab = 0; tab < 50; ++tab) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(calendar->isAncestorOf(QApplication::focusWidget()));
        }
        if (escape)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        else
            QTest::mouseClick(elsewhere, Qt::LeftButton);
        QTRY_VERIFY(!picker->calendar());
        if (escape)
            QTRY_VERIFY(picker->dayButton()->hasFocus());
    }

    void dayPickerSteps()
    {
        UsageDayPicker picker(*m_store);
        loadStore();
        QCOMPARE(picker.dateTitle(), u"Today"_s);
        QVERIFY(!picker.nextButton()->isEnabled());
        QVERIFY(picker.todayButton()->isHidden());
        picker.previousButton()->click();
        QCOMPARE(m_store->selectedUsageDay(), todayStart().addDays(-1));
        QVERIFY(picker.dateTitle() != u"Today"_s);
        QVERIFY(!picker.todayButton()->isHidden());
        QCOMPARE(picker.caption(), u"History \u00b7 Cursor account + local JSONL"_s);
        picker.nextButton()->click();
        QCOMPARE(m_store->selectedUsageDay(), todayStart());
        QVERIFY(picker.todayButton()->isHidden());
        QVERIFY(!picker.nextButton()->isEnabled());

        // Picking the shown day in the calendar closes it and publishes nothing.
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        picker.toggleCalendar();
        QTRY_VERIFY(picker.calendar() && picker.calendar()->isVisible());
        UsageCalendarPopover* calendar = picker.calendar();
        QVERIFY(!calendar->nextButton()->isEnabled()); // never past the current month
        QVERIFY(!calendar->todayButton()->isEnabled()); // today is selected
        calendar->previousButton()->click();
        QVERIFY(calendar->nextButton()->isEnabled());
        calendar->nextButton()->click();
        QVERIFY(!calendar->nextButton()->isEnabled());
        QSignalSpy spy(m_store.get(), &AppStore::selectedUsageDayChanged);
        Q_EMIT picker.calendar()->picked(todayStart());
        QTRY_VERIFY(!picker.calendar());
        QCOMPARE(spy.count(), 0);
    }
};

QTEST_MAIN(TestUsagePages)
#include "tst_usagepages.moc"
