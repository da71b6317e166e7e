/*
 * Stages the usage charts, the models table, the profile, the calendar and the hourly sheet on a
 * store filled by a fixture. Most builds go through onCanvas, which makes the store, puts the page
 * in a padded frame and leaves a pointer to the store in the frame's "store" property. The ready
 * functions receive just the widget, so they read that property to learn whether the data has
 * arrived, while the play functions search the widget for the view they act on. Scenes that need
 * the keyboard or a resting pointer start timers in build, and their settleMs equals the sum of
 * those delays.
 */
#include "galleryscene.h"
#include "usagegalleryfixture.h"

#include "models/modelusagetablemodel.h"
#include "store/appstore.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/dashboard/usage/dailytrendchart.h"
#include "ui/dashboard/usage/modelhourlyusageview.h"
#include "ui/dashboard/usage/modelusageheaderview.h"
#include "ui/dashboard/usage/modelusagetableview.h"
#include "ui/dashboard/usage/profileview.h"
#include "ui/dashboard/usage/tokenactivityheatmap.h"
#include "ui/dashboard/usage/usagecalendarpopover.h"
#include "ui/dashboard/usage/usagechart.h"
#include "ui/dashboard/usage/usagechartsview.h"
#include "ui/dashboard/usage/usagedaypicker.h"
#include "ui/theme/qvcanvas.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// The page on the dashboard's canvas, padded as the detail area pads it.
QWidget* onCanvas(const std::function<QWidget*(AppStore&)>& page, const QDir& work, int modelCount = 0)
{
    // The palette is changed in a copy, so the canvas color takes effect only through setPalette.
    // A widget that is not a window fills its background from the palette only with
    // autoFillBackground set, so the color also holds when the frame is placed inside another
    // widget.
    auto* frame = new QWidget;
    QPalette palette = frame->palette();
    palette.setColor(QPalette::Window, QVCanvas::canvas());
    frame->setPalette(palette);
    frame->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(frame);
    // The side margins take 48 pixels from the page: a frame 1000 wide leaves it 952, and one 780
    // wide leaves 732.
    layout->setContentsMargins(24, 20, 24, 0);
    // The store has to exist before the page function runs, because the page takes it by
    // reference.
    AppStore& store = UsageGalleryFixture::makeStore(frame, work, modelCount);
    layout->addWidget(page(store));
    // Kept as a QObject pointer, the type the ready functions ask for before they narrow it with
    // qobject_cast. The property does not own the store.
    frame->setProperty("store", QVariant::fromValue(static_cast<QObject*>(&store)));
    return frame;
}

// Ready test of the scenes built on the usage and models pages. A missing property yields a null
// pointer, which the cast passes on, and the first && then stops before the store is touched. The
// history needs six entries as well: with five the answer is still false, even if the fixture
// reports the store as loaded.
bool storeLoaded(QWidget* frame)
{
    auto* store = qobject_cast<AppStore*>(frame->property("store").value<QObject*>());
    return store && UsageGalleryFixture::loaded(*store) && store->workingHistory().size() >= 6;
}

// The Models page's table on the app's canvas.
QWidget* modelsTable(const QDir& work)
{
    return onCanvas([](AppStore& store) { return new ModelUsageTableView(store, false); }, work);
}

} // namespace

VANTREL_GALLERY_SCENE({
    .name = u"usage-page"_s,
    .size = { 1000, 1900 },
    .build = [](const QDir& work) -> QWidget* {
        return onCanvas([](AppStore& store) { return new UsageChartsView(store); }, work);
    },
    .ready = storeLoaded,
    .settleMs = 900,
})

// A day with exactly 8 and with 12 models, at the dashboard's default size.
VANTREL_GALLERY_SCENE({
    .name = u"usage-page-8-models"_s,
    .size = { 1000, 1900 },
    .build = [](const QDir& work) -> QWidget* {
        return onCanvas([](AppStore& store) { return new UsageChartsView(store); }, work, 8);
    },
    .ready = storeLoaded,
    .settleMs = 900,
})

VANTREL_GALLERY_SCENE({
    .name = u"usage-page-12-models"_s,
    .size = { 1000, 2100 },
    .build = [](const QDir& work) -> QWidget* {
        // Four models more than the scene before, in a picture 200 pixels taller.
        return onCanvas([](AppStore& store) { return new UsageChartsView(store); }, work, 12);
    },
    .ready = storeLoaded,
    .settleMs = 900,
})

VANTREL_GALLERY_SCENE({
    .name = u"models-page-12-models"_s,
    .size = { 1000, 620 },
    .build = [](const QDir& work) -> QWidget* {
        // Makes the table itself, since modelsTable has no parameter for the model count and would
        // leave it at 0.
        return onCanvas([](AppStore& store) { return new ModelUsageTableView(store, false); }, work, 12);
    },
    .ready = storeLoaded,
})

VANTREL_GALLERY_SCENE({
    .name = u"models-page"_s,
    .size = { 1000, 560 },
    .build = modelsTable,
    .ready = storeLoaded,
})

// Sorted by model name: caught on their way, the rows move to their new places.
VANTREL_GALLERY_SCENE({
    .name = u"models-table-reorder"_s,
    .size = { 1000, 560 },
    .build = modelsTable,
    .ready = storeLoaded,
    .play =
        [](QWidget* frame) {
            // The widget handed to play is the frame, so the table is searched for inside it. The
            // click goes straight to the model, with no mouse event, and nothing happens if no
            // table is found.
            if (auto* view = frame->findChild<ModelUsageTableView*>())
                view->model()->clickHeader(ModelUsageTableModel::Model);
        },
})

VANTREL_GALLERY_SCENE({
    .name = u"profile-page"_s,
    .size = { 1000, 720 },
    .build = [](const QDir& work) -> QWidget* {
        return onCanvas([](AppStore& store) { return new ProfileView(store, TokenActivityMode::Daily); }, work);
    },
    .ready =
        [](QWidget* frame) {
            // The profile has its own history, so storeLoaded would test the wrong data. Both
            // conditions are needed: the second alone would pass a store that has not begun to
            // load, and the first alone a trend that is filled while the loading still runs.
            auto* store = qobject_cast<AppStore*>(frame->property("store").value<QObject*>());
            return store && !store->profileUsageTrend().isEmpty() && !store->isLoadingProfileHistory();
        },
})

// The heatmap with the keyboard: two weeks back from today, its ring drawn.
VANTREL_GALLERY_SCENE({
    .name = u"profile-heatmap-keyboard"_s,
    .size = { 1000, 720 },
    .build = [](const QDir& work) -> QWidget* {
        QWidget* frame
            = onCanvas([](AppStore& store) { return new ProfileView(store, TokenActivityMode::Daily); }, work);
        // The frame is the timer's context, so the function is dropped if the frame is destroyed
        // within the 1500 ms, and the captured pointer is not used after that.
        QTimer::singleShot(1500, frame, [frame] {
            TokenActivityHeatmap* heatmap = frame->findChild<ProfileView*>()->heatmap();
            frame->activateWindow();
            // The Tab reason tells the heatmap that the focus came from the keyboard, which a
            // widget can tell apart from a mouse click.
            heatmap->setFocus(Qt::TabFocusReason);
            // The window takes the keyboard a moment after it is activated.
            QTimer::singleShot(300, heatmap, [heatmap] {
                for (const Qt::Key key : { Qt::Key_Left, Qt::Key_Left, Qt::Key_Up }) {
                    // sendEvent delivers at once and does not take ownership, so the event can
                    // live on the stack, and each key acts on the place the one before it led to.
                    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                    QCoreApplication::sendEvent(heatmap, &press);
                }
            });
        });
        return frame;
    },
    .ready =
        [](QWidget* frame) {
            auto* store = qobject_cast<AppStore*>(frame->property("store").value<QObject*>());
            return store && !store->profileUsageTrend().isEmpty() && !store->isLoadingProfileHistory();
        },
    .settleMs = 1800,
})

VANTREL_GALLERY_SCENE({
    .name = u"hourly-sheet"_s,
    .size = { 760, 480 },
    .build = [](const QDir& work) -> QWidget* {
        // The sheet wants a store in its constructor, and makeStore wants an object to work with,
        // so a holder stands in until the sheet exists. It then becomes the sheet's child and is
        // deleted with it.
        auto* holder = new QWidget;
        AppStore& store = UsageGalleryFixture::makeStore(holder, work);
        auto* sheet = new ModelHourlyUsageView(store, UsageGalleryFixture::busiestRowToday(), store.selectedUsageDay());
        holder->setParent(sheet);
        // Showing a parent also shows its children, except those hidden explicitly. Without this
        // the empty holder would appear on top of the sheet.
        holder->hide();
        // This scene has no frame from onCanvas, so the sheet carries the property itself.
        sheet->setProperty("store", QVariant::fromValue(static_cast<QObject*>(&store)));
        // Pretend the pointer rests in the early afternoon.
        QTimer::singleShot(1500, sheet,
            [sheet, &store] { sheet->selectInstant(store.selectedUsageDay().addSecs(14 * 3600 + 40 * 60)); });
        // Returned before the instant is selected: the timer fires later and picks the point 52800
        // seconds, or 14 hours and 40 minutes, after selectedUsageDay.
        return sheet;
    },
    .ready =
        [](QWidget* sheet) {
            // Looser than storeLoaded, as it sets no minimum for workingHistory.
            auto* store = qobject_cast<AppStore*>(sheet->property("store").value<QObject*>());
            return store && UsageGalleryFixture::loaded(*store);
        },
    .settleMs = 1500,
})

VANTREL_GALLERY_SCENE({
    .name = u"usage-calendar"_s,
    .size = {},
    .build = [](const QDir&) -> QWidget* { return new UsageCalendarPopover(QDate::currentDate().addDays(-3)); },
})

// A step back through the month: the new month caught as it fades in over the old one.
VANTREL_GALLERY_SCENE({
    .name = u"usage-calendar-month-change"_s,
    .size = {},
    .build = [](const QDir&) -> QWidget* { return new UsageCalendarPopover(QDate::currentDate().addDays(-3)); },
    .play =
        [](QWidget* calendar) {
            // The popover is the scene's outermost widget, so it is cast directly and not searched
            // for among children.
            if (auto* popover = qobject_cast<UsageCalendarPopover*>(calendar))
                popover->shiftMonth(-1);
        },
})

// "Previous day" on the Usage page: the trend chart's dashed rule on its way to yesterday.
VANTREL_GALLERY_SCENE({
    .name = u"usage-trend-day-step"_s,
    .size = { 1000, 380 },
    .build = [](const QDir& work) -> QWidget* {
        return onCanvas(
            [](AppStore& store) {
                // onCanvas takes a single widget, so the picker and the chart are joined in a
                // column. Nothing connects them here: the store they share is the only link
                // between them in this scene.
                auto* column = new QWidget;
                auto* layout = new QVBoxLayout(column);
                // The frame already pads the page, and margins here would add to it.
                layout->setContentsMargins(0, 0, 0, 0);
                layout->setSpacing(16);
                layout->addWidget(new UsageDayPicker(store));
                auto* trend = new DailyTrendChart(store);
                trend->setMinimumHeight(260);
                layout->addWidget(trend);
                // Takes the spare height, so the picker and the chart stay together at the top.
                layout->addStretch(1);
                return column;
            },
            work);
    },
    .ready = storeLoaded,
    .play =
        [](QWidget* frame) {
            // Uses the picker's own button instead of setting a day on the store, so the step
            // takes the same path as a user's click.
            if (auto* picker = frame->findChild<UsageDayPicker*>())
                picker->previousButton()->click();
        },
})

// The 14-day trend from the keyboard: two days back from the selected one, outlined.
VANTREL_GALLERY_SCENE({
    .name = u"usage-trend-keyboard"_s,
    .size = { 1000, 320 },
    .build = [](const QDir& work) -> QWidget* {
        QWidget* frame = onCanvas(
            [](AppStore& store) {
                auto* trend = new DailyTrendChart(store);
                trend->setMinimumHeight(260);
                return trend;
            },
            work);
        QTimer::singleShot(1500, frame, [frame] {
            // The keyboard goes to the chart inside the trend widget, so both the focus and the
            // keys are aimed at it and not at the DailyTrendChart around it.
            UsageChart* chart = frame->findChild<DailyTrendChart*>()->chart();
            frame->activateWindow();
            chart->setFocus(Qt::TabFocusReason);
            // The window takes the keyboard a moment after it is activated.
            QTimer::singleShot(300, chart, [chart] {
                for (const Qt::Key key : { Qt::Key_Left, Qt::Key_Left }) {
                    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
                    QCoreApplication::sendEvent(chart, &press);
                }
            });
        });
        return frame;
    },
    .ready = storeLoaded,
    .settleMs = 1800,
})

// "Previous day" on the Models page: the mix bars moving to the day's proportions as the rows reorder.
VANTREL_GALLERY_SCENE({
    .name = u"models-day-step"_s,
    .size = { 1000, 560 },
    .build = modelsTable,
    .ready = storeLoaded,
    .play =
        [](QWidget* frame) {
            // modelsTable puts just a ModelUsageTableView in the frame, so the picker found here
            // is one inside that view.
            if (auto* picker = frame->findChild<UsageDayPicker*>())
                picker->previousButton()->click();
        },
    .settleMs = 900,
})

// The year's squares arriving: from the loading grey towards their levels.
VANTREL_GALLERY_SCENE({
    .name = u"profile-heatmap-arrival"_s,
    .size = { 780, 170 }, // the Profile page's column: 732 wide
    .build = [](const QDir& work) -> QWidget* {
        return onCanvas(
            [](AppStore& store) {
                // The heatmap stands alone, without a ProfileView, so the build itself starts the
                // loading that ready waits for.
                store.loadProfileUsage(false);
                auto* heatmap = new TokenActivityHeatmap;
                // The heatmap is given no store, so it stays in the loading state after the data
                // has arrived, until play hands the points over.
                heatmap->setLoading(true);
                return heatmap;
            },
            work);
    },
    .ready =
        [](QWidget* frame) {
            // Asks the store and not the heatmap, so it can turn true while the squares are still
            // grey.
            auto* store = qobject_cast<AppStore*>(frame->property("store").value<QObject*>());
            return store && !store->profileUsageTrend().isEmpty() && !store->isLoadingProfileHistory();
        },
    .play =
        [](QWidget* frame) {
            auto* store = qobject_cast<AppStore*>(frame->property("store").value<QObject*>());
            auto* heatmap = frame->findChild<TokenActivityHeatmap*>();
            if (!store || !heatmap)
                return;
            // The points go in first, so the heatmap already has them when its loading state ends.
            heatmap->setPoints(store->profileUsageTrend());
            heatmap->setLoading(false);
        },
})

// The calendar opened from the day picker: over the page, inside the window.
VANTREL_GALLERY_SCENE({
    .name = u"usage-calendar-open"_s,
    .size = { 1000, 640 },
    .build = [](const QDir& work) -> QWidget* {
        return onCanvas([](AppStore& store) { return new UsageChartsView(store); }, work);
    },
    .ready = storeLoaded,
    .play =
        [](QWidget* frame) {
            // A toggle, so it counts on the calendar being closed; nothing earlier in this scene
            // opens it.
            if (auto* picker = frame->findChild<UsageDayPicker*>())
                picker->toggleCalendar();
        },
})

// The table's header with the keyboard on Input, after a Tab into it.
VANTREL_GALLERY_SCENE({
    .name = u"models-header-keyboard"_s,
    .size = { 1000, 560 },
    .build = [](const QDir& work) -> QWidget* {
        QWidget* frame = modelsTable(work);
        QTimer::singleShot(1500, frame, [frame] {
            auto* view = frame->findChild<ModelUsageTableView*>();
            // horizontalHeader() returns a plain QHeaderView, and setKeyboardSection is reached
            // only through the cast.
            auto* header = qobject_cast<ModelUsageHeaderView*>(view->table()->horizontalHeader());
            frame->activateWindow();
            header->setFocus(Qt::TabFocusReason);
            // The window takes the keyboard a moment after it is activated.
            QTimer::singleShot(300, header, [header] { header->setKeyboardSection(ModelUsageTableModel::Input); });
        });
        return frame;
    },
    .ready = storeLoaded,
    .settleMs = 1800,
})
