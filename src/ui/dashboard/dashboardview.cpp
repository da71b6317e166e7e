/*
 * Keeps the dashboard window in step with the settings, the app store, the chat store and the
 * cloud account. Navigation goes through one stored selection: the banner's button and the
 * palette's commands write it, and its change signal leads to followSelection, which asks the
 * current page before buildPage replaces it. buildPage resets the pointers into the old page, and
 * the update methods, run by signals and after a build, test them before use. Page switches and
 * window closing share one question about leaving, so only one can be open at a time.
 */
#include "ui/dashboard/dashboardview.h"

#include "chat/chatstore.h"
#include "platform/appfocus.h"
#include "store/appstore.h"
#include "support/settings.h"
#include "sync/cloudaccount.h"
#include "ui/chat/chatview.h"
#include "ui/commandpalette/commandpaletteview.h"
#include "ui/components/errorbanner.h"
#include "ui/components/handoff.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvlivepill.h"
#include "ui/components/qvpagetransition.h"
#include "ui/components/qvrevealtransition.h"
#include "ui/components/qvsettingsheader.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/dashboard/agentspage.h"
#include "ui/dashboard/dashboardbuttons.h"
#include "ui/dashboard/dashboardpageguard.h"
#include "ui/dashboard/dashboardpages.h"
#include "ui/dashboard/overviewpage.h"
#include "ui/dashboard/sidebarview.h"
#include "ui/dashboard/workspacemenu.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmotion.h"
#include "ui/theme/qvpalette.h"
#include "ui/window/windowdragarea.h"

#include <QAction>
#include <QApplication>

#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace {

constexpr int paletteDelayMs = 60;
// The palette grows from this scale about the window's centre as it fades in.
constexpr qreal paletteRevealScale = 0.985;

// The 54 px bar above a page, with its hairline along the bottom.
class HeaderBar final : public QWidget {
public:
    explicit HeaderBar(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(54);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        // In a 54 px bar the line covers y from 53.25 to 54, so it ends exactly at the bottom
        // edge.
        painter.fillRect(QRectF(0, height() - 0.75, width(), 0.75), QVCanvas::hairline());
    }
};

DashboardLabelButton::Look pageMenuLook()
{
    DashboardLabelButton::Look look;
    look.symbol = QStringLiteral("square.grid.2x2");
    look.symbolSize = 12;
    look.symbolBox = 12;
    look.spacing = 7;
    look.font = QVFont::system(14, QFont::DemiBold);
    look.color = QVPalette::secondary();
    look.trailingSymbol = QStringLiteral("chevron.down");
    look.trailingSize = 8;
    look.padding = 8;
    look.height = 28;
    look.cornerRadius = 7;
    // A pressed scale and opacity of 1 leave the button looking the same while it is held down.
    look.pressedScale = 1;
    look.pressedOpacity = 1;
    return look;
}

} // namespace

// Lays out the splitter, connects the sources of change and then applies the current selection and
// palette flag by hand, because the signals tell only of later changes. The first page is built by
// that call to followSelection.
DashboardView::DashboardView(const DashboardContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
{
    setObjectName(QStringLiteral("dashboardView"));
    // The window chrome keeps the title empty; assistive technology still names the window.
    setAccessibleName(QStringLiteral("Vantrel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setHandleWidth(1);
    // Otherwise a drag past the sidebar's minimum width of 180 would collapse it to nothing.
    split->setChildrenCollapsible(false);
    m_sidebar = new SidebarView(m_context, split);
    m_sidebar->setMinimumWidth(180);
    m_sidebar->setMaximumWidth(380);
    m_detail = new QWidget(split);
    m_detail->setObjectName(QStringLiteral("dashboardDetail"));
    m_detailLayout = new QVBoxLayout(m_detail);
    m_detailLayout->setContentsMargins(0, 0, 0, 0);
    m_detailLayout->setSpacing(0);
    split->addWidget(m_sidebar);
    split->addWidget(m_detail);
    // The detail column has the stretch, so it takes the extra width when the window grows and the
    // sidebar keeps the width the user gave it.
    split->setStretchFactor(1, 1);
    split->setSizes({ 238, 1000 });
    row->addWidget(split);

    connect(m_sidebar, &SidebarView::settingsRequested, this, &DashboardView::settingsRequested);
    // The signal comes for other keys too; only the selection's key concerns the page.
    connect(&m_context.settings, &Settings::valueChanged, this, [this](const QString& key) {
        if (key == SidebarItems::selectionKey())
            followSelection();
    });
    connect(&m_context.account, &CloudAccount::lastSyncErrorChanged, this, &DashboardView::updateBanner);
    connect(&m_context.chat, &ChatStore::historyProblemChanged, this, &DashboardView::updateChatBanner);
    connect(&m_context.chat, &ChatStore::sessionsChanged, this, &DashboardView::updateHeaderState);
    connect(&m_context.store, &AppStore::snapshotChanged, this, &DashboardView::updateHeaderState);
    connect(&m_context.store, &AppStore::isRefreshingChanged, this, &DashboardView::updateHeaderState);
    connect(&m_context.store, &AppStore::showCommandPaletteChanged, this, &DashboardView::followPalette);
    followSelection();
    followPalette();
}

DashboardView::~DashboardView() = default;

CommandPaletteView* DashboardView::palette() const { return m_palette.data(); }
QDialog* DashboardView::onboarding() const { return m_onboarding.data(); }

QString DashboardView::onboardedKey() { return QStringLiteral("onboarded"); }

SidebarItem DashboardView::selectedPage(const Settings& settings)
{
    return SidebarItems::resolve(settings.stringValue(SidebarItems::selectionKey()));
}

std::optional<QString> DashboardView::visibleBanner(
    const std::optional<QString>& activeError, const std::optional<QString>& dismissedError)
{
    // A dismissal holds for one text: once "A" is dismissed, "A" gives nothing while "B" is shown.
    // Without an active error there is nothing to show, whatever was dismissed.
    if (!activeError || (dismissedError && *dismissedError == *activeError))
        return std::nullopt;
    return activeError;
}

QString DashboardView::pageTitle() const { return m_pageHeader ? m_pageHeader->title() : QString(); }

int DashboardView::contentWidthLimit() const { return SidebarItems::contentWidthLimit(m_page); }

// `answered` may run before this returns or much later, so callers must cope with both. It gets
// false at once while another question is open, and true at once when the page has no guard;
// otherwise the guard decides when it runs.
void DashboardView::askToLeave(std::function<void(bool)> answered, QObject* goesWith)
{
    if (m_confirmingLeave) {
        answered(false);
        return;
    }
    // The cast also gives null when there is no page yet, and then too nothing stands in the way.
    auto* guard = dynamic_cast<DashboardPageGuard*>(m_pageWidget);
    if (!guard) {
        answered(true);
        return;
    }
    // Raised before the guard is called, so that a request made while the question is open is
    // turned down and followSelection holds still.
    m_confirmingLeave = true;
    // The window's own: the answer never reaches a window that has gone.
    auto* asking = new QObject(this);
    // If `goesWith` is destroyed first, no answer will lower the flag, so it is lowered here. Left
    // up, it would refuse later requests to leave and stop the page from following the selection.
    if (goesWith)
        connect(goesWith, &QObject::destroyed, asking, [this, asking] {
            m_confirmingLeave = false;
            delete asking;
        });
    guard->askToLeave(window(), asking, [this, asking, answered = std::move(answered)](bool leave) {
        // The flag goes down before the answer is passed on, so that what the answer sets off,
        // such as a change of the selection, is handled as usual. `asking` is only marked for
        // deletion, because the guard may still be using it further up the stack.
        m_confirmingLeave = false;
        asking->deleteLater();
        answered(leave);
    });
}

void DashboardView::closeAsking(std::function<void(bool)> done, QObject* goesWith)
{
    askToLeave(
        [this, done = std::move(done)](bool leave) {
            if (!leave) {
                done(false);
                return;
            }
            // Set before close(), so that closeEvent does not put the question a second time.
            // close() returns false if the event is ignored, and `done` gets that result.
            m_leaveAllowed = true;
            done(close());
        },
        goesWith);
}

void DashboardView::followSelection()
{
    // A change while the question is open is settled by its answer.
    if (m_confirmingLeave)
        return;
    // This also ends the round that a refused switch starts: writing the old page back raises the
    // change signal again, but the selection then equals m_page and nothing is asked or built.
    if (m_hasPage && selectedPage(m_context.settings) == m_page)
        return;
    // The first page replaces nothing, so it is built without a question.
    if (!m_hasPage) {
        m_page = selectedPage(m_context.settings);
        buildPage();
        return;
    }
    askToLeave([this](bool leave) {
        if (!leave) {
            // The page stays, and so does the selection everyone else shows.
            m_context.settings.setValue(SidebarItems::selectionKey(), SidebarItems::rawValue(m_page));
            return;
        }
        // The selection is read again because it may have moved while the question was open. If
        // the user left Usage for Ports and then picked Models, the answer leads to Models; if the
        // selection is back at Usage, the page stays as it is.
        const SidebarItem page = selectedPage(m_context.settings);
        if (page == m_page)
            return;
        m_page = page;
        buildPage();
    });
}

// Replaces the whole content of the detail column by a new host for m_page. Callers set m_page
// first and have the old page's consent, since nothing is asked here.
void DashboardView::buildPage()
{
    // Read before m_hasPage is set below: it still tells whether a page stood here before, so the
    // first page appears without a transition.
    const bool animate = m_hasPage && !QVMotion::reduceMotion();
    m_hasPage = true;
    QVPageTransition::Snapshot outgoing;
    // The picture has to be taken while the old page is still shown and in its layout. The chat
    // page has no page block, so there the page widget itself is pictured.
    if (animate)
        outgoing = QVPageTransition::snapshot(m_pageBlock ? m_pageBlock : m_pageWidget, m_detail);
    if (m_host) {
        // The old page may be the sender of this switch, so it goes once control returns.
        m_host->hide();
        m_detailLayout->removeWidget(m_host);
        m_host->deleteLater();
    }
    // These point into the old host and would dangle once it is deleted. Null also tells the
    // update methods and the accessors that the new page lacks a part.
    m_banner = nullptr;
    m_chatBanner = nullptr;
    m_bannerSlot = nullptr;
    m_pageBlock = nullptr;
    m_pageWidget = nullptr;
    m_pageHeader = nullptr;
    m_pageMenuButton = nullptr;
    m_pageMenu = nullptr;
    m_livePill = nullptr;
    m_refreshButton = nullptr;
    m_refreshSpinner = nullptr;

    m_host = new QWidget(m_detail);
    auto* column = new QVBoxLayout(m_host);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_detailLayout->addWidget(m_host);

    // The chat page fills the host without header, banners or width limit. The banner slot, the
    // pill and the refresh button stay null, so the update methods pass over them, and the return
    // comes before the transition.
    if (m_page == SidebarItem::Chat) {
        m_pageWidget = createPage(m_page, m_host);
        column->addWidget(m_pageWidget, 1);
        m_host->show();
        return;
    }

    column->addWidget(buildHeader(m_host));
    // With no banner in it the slot adds no height. The update methods raise its top margin to 12
    // when a banner goes in.
    m_bannerSlot = new QVBoxLayout;
    m_bannerSlot->setContentsMargins(32, 0, 32, 0);
    column->addLayout(m_bannerSlot);

    auto* area = new QHBoxLayout;
    area->setContentsMargins(32, 18, 32, 24);
    area->setSpacing(0);
    m_pageBlock = new QWidget(m_host);
    m_pageBlock->setMaximumWidth(SidebarItems::contentWidthLimit(m_page));
    auto* block = new QVBoxLayout(m_pageBlock);
    block->setContentsMargins(0, 0, 0, 0);
    block->setSpacing(22);
    if (SidebarItems::showsPageHeader(m_page)) {
        m_pageHeader = new QVSettingsHeader(SidebarItems::title(m_page), SidebarItems::subtitle(m_page), m_pageBlock);
        block->addWidget(m_pageHeader);
    }
    m_pageWidget = createPage(m_page, m_pageBlock);
    block->addWidget(m_pageWidget, 1);
    // Beyond its width limit the block keeps to the leading side; the Profile page's column stands in the middle.
    if (m_page == SidebarItem::Profile)
        area->addStretch(0);
    // The block's stretch of 1 gives it the width first; only what lies beyond its maximum goes to
    // the empty stretches, which have a factor of 0.
    area->addWidget(m_pageBlock, 1);
    area->addStretch(0);
    column->addLayout(area, 1);
    // The frame is new and the signals report only changes, so its banners and controls are filled
    // from the present state here.
    updateBanner();
    updateChatBanner();
    updateHeaderState();
    // A widget created under a parent that is already visible stays hidden until it is shown
    // explicitly.
    m_host->show();

    if (animate) {
        // The new block rises 6 points into place as it fades in; the old one only fades out.
        QVPageTransition::run(m_detail, outgoing, m_pageBlock, 6, QVMotion::navigation(), QVCanvas::canvas());
    }
}

// Builds one of two bars for m_page. On the Profile page the menu button, the live pill and the
// refresh button are not made and their members stay null, which updateHeaderState allows for.
QWidget* DashboardView::buildHeader(QWidget* parent)
{
    auto* bar = new HeaderBar(parent);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(12);
    if (m_page == SidebarItem::Profile) {
        row->addWidget(QVLabels::make(QStringLiteral("Profile"), QVFont::system(14), QVPalette::primary(), bar));
        // The stretch of 1 gives this area the spare width, which pushes the controls after it to
        // the far end.
        row->addWidget(new WindowDragArea(16, bar), 1);
        DashboardLabelButton::Look privateLook;
        privateLook.symbol = QStringLiteral("lock");
        privateLook.symbolSize = 12;
        privateLook.symbolBox = 12;
        privateLook.spacing = 6;
        privateLook.font = QVFont::style(QVFont::TextStyle::Callout);
        privateLook.color = QVPalette::secondary();
        privateLook.padding = 8;
        privateLook.height = 28;
        auto* lock = new DashboardLabelButton(QStringLiteral("Private"), privateLook, bar);
        lock->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // This is a label in the shape of a button: it is disabled, and mouse events pass through
        // it to the bar beneath.
        lock->setEnabled(false);
        lock->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(lock);
        // Starts from the look of the mark beside it so that size, font and colour match, then
        // sets the press effects, since this one can be clicked.
        DashboardLabelButton::Look settingsLook = privateLook;
        settingsLook.symbol = QStringLiteral("gearshape");
        settingsLook.cornerRadius = 7;
        settingsLook.pressedScale = QVPressButton::defaultPressedScale;
        settingsLook.pressedOpacity = QVPressButton::defaultPressedOpacity;
        auto* settings = new DashboardLabelButton(QStringLiteral("Settings"), settingsLook, bar);
        settings->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        connect(settings, &QAbstractButton::clicked, this, &DashboardView::settingsRequested);
        row->addWidget(settings);
        return bar;
    }

    m_pageMenuButton = new DashboardLabelButton(QStringLiteral("Workspace"), pageMenuLook(), bar);
    m_pageMenuButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_pageMenuButton->setToolTip(QStringLiteral("Switch workspace page"));
    m_pageMenu = new QMenu(m_pageMenuButton);
    // Filled again at each opening, so that it reflects the settings of that moment. The direct
    // call below gives it entries before the first opening, as pageMenu() hands the menu out at
    // any time.
    connect(m_pageMenu, &QMenu::aboutToShow, this, [this] { WorkspaceMenu::fill(m_pageMenu, m_context.settings); });
    WorkspaceMenu::fill(m_pageMenu, m_context.settings);
    connect(m_pageMenuButton, &QAbstractButton::clicked, this,
        [this] { m_pageMenu->popup(m_pageMenuButton->mapToGlobal(QPoint(0, m_pageMenuButton->height() + 2))); });
    row->addWidget(m_pageMenuButton);
    row->addWidget(new WindowDragArea(16, bar), 1);
    m_livePill = new QVLivePill(0, QStringLiteral("working"), bar);
    row->addWidget(m_livePill);
    m_refreshButton
        = new QVSymbolButton(QStringLiteral("arrow.clockwise"), QVPalette::secondary(), 13, QSize(28, 28), bar);
    m_refreshButton->setToolTip(QStringLiteral("Refresh"));
    m_refreshButton->setAccessibleName(QStringLiteral("Refresh"));
    qvHover(m_refreshButton, 7);
    auto* spinner = new MiniSpinner(14, m_refreshButton);
    // Centres the 14 px spinner in the 28 px button: (28 - 14) / 2 = 7 on both axes.
    spinner->move(7, 7);
    spinner->hide();
    m_refreshSpinner = spinner;
    connect(m_refreshButton, &QAbstractButton::clicked, &m_context.store, &AppStore::refreshAll);
    row->addWidget(m_refreshButton);
    return bar;
}

// Selects the page first and the session second, then looks at what came of it. The current page
// may have refused to go or may still be asking; then the page widget is no ChatView, the cast
// gives null and no card is shown. The same holds if the session did not become the active one.
void DashboardView::openWaitingChat(const QString& sessionId)
{
    m_context.settings.setValue(SidebarItems::selectionKey(), SidebarItems::rawValue(SidebarItem::Chat));
    m_context.chat.selectSession(sessionId);
    // What names the chat names what it waits on: the chat opens at its card.
    if (auto* chat = qobject_cast<ChatView*>(m_pageWidget); chat && m_context.chat.activeSessionID() == sessionId)
        chat->showWaitingRequest();
}

// The new page belongs to `parent`, so it goes with the host that buildPage later retires.
QWidget* DashboardView::createPage(SidebarItem item, QWidget* parent)
{
    switch (item) {
    case SidebarItem::Overview:
        return new OverviewPage(m_context.store, m_context.settings, m_context.desktop, parent);
    case SidebarItem::Agents: {
        auto* agents = new AgentsPage(m_context.store, m_context.desktop, parent);
        agents->showWaitingChats(m_context.chat, [this](const QString& sessionId) { openWaitingChat(sessionId); });
        return agents;
    }
    case SidebarItem::Ports:
        return DashboardPages::createPortsPage(m_context, parent);
    case SidebarItem::Usage:
        return DashboardPages::createUsagePage(m_context, parent);
    case SidebarItem::Models:
        return DashboardPages::createModelsPage(m_context, parent);
    case SidebarItem::Sync:
        return DashboardPages::createSyncPage(m_context, parent);
    case SidebarItem::Chat:
        return DashboardPages::createChatPage(m_context, parent);
    case SidebarItem::Profile:
        return DashboardPages::createProfilePage(m_context, parent);
    }
    // A value outside the cases still yields a widget, because buildPage puts the result into a
    // layout without a check.
    return new QWidget(parent);
}

// Runs after a build, on a change of the sync error and on a dismissal. A banner that no longer
// fits is taken down and made anew rather than altered.
void DashboardView::updateBanner()
{
    if (!m_bannerSlot)
        return;
    const std::optional<QString> message = visibleBanner(m_context.account.lastSyncError(), m_dismissedError);
    // The button leads to the Sync page, so that page's banner has none.
    const bool offersSync = m_page != SidebarItem::Sync;
    // The banner stays untouched when its text and the presence of its button are both right
    // already.
    if (m_banner && message && m_banner->message() == *message && (m_banner->actionButton() != nullptr) == offersSync)
        return;
    if (m_banner) {
        m_bannerSlot->removeWidget(m_banner);
        // A dismissal arrives here from the banner's own callback, so the banner must outlive this
        // call.
        m_banner->deleteLater();
        m_banner = nullptr;
        // The chat banner shares the slot, so the top margin falls to 0 only when that one is
        // absent too.
        m_bannerSlot->setContentsMargins(32, m_chatBanner ? 12 : 0, 32, 0);
    }
    if (!message)
        return;
    // The callback keeps its own copy, so it dismisses the text this banner showed even if the
    // account's error has changed since. With that text recorded, visibleBanner returns nothing
    // for it and updateBanner removes the banner.
    const QString shown = *message;
    m_banner = new ErrorBanner(
        shown,
        [this, shown] {
            m_dismissedError = shown;
            updateBanner();
        },
        offersSync ? std::function<void()>([this] {
            m_context.settings.setValue(SidebarItems::selectionKey(), SidebarItems::rawValue(SidebarItem::Sync));
        })
                   : std::function<void()>(),
        offersSync ? QStringLiteral("Open Sync") : QString(), m_host);
    m_bannerSlot->setContentsMargins(32, 12, 32, 0);
    m_bannerSlot->addWidget(m_banner);
}

// On pages other than the Overview the problem counts as absent, so no banner is made. Dismissal
// is passed to the chat store instead of being remembered here, and the banner goes when this
// method runs again and finds no problem.
void DashboardView::updateChatBanner()
{
    if (!m_bannerSlot)
        return;
    const std::optional<QString> problem
        = m_page == SidebarItem::Overview ? m_context.chat.historyProblem() : std::nullopt;
    if (m_chatBanner && problem && m_chatBanner->message() == *problem)
        return;
    if (m_chatBanner) {
        m_bannerSlot->removeWidget(m_chatBanner);
        m_chatBanner->deleteLater();
        m_chatBanner = nullptr;
    }
    if (problem) {
        m_chatBanner = new ErrorBanner(
            *problem, [this] { m_context.chat.dismissHistoryProblem(); }, {}, {}, m_host);
        m_chatBanner->setAccessibleName(QStringLiteral("Chat history problem"));
        m_bannerSlot->addWidget(m_chatBanner);
    }
    // Both banners share the slot, so the margin depends on either: 12 with at least one, 0 with
    // none.
    m_bannerSlot->setContentsMargins(32, m_banner || m_chatBanner ? 12 : 0, 32, 0);
}

void DashboardView::updateHeaderState()
{
    if (m_livePill) {
        // A chat that waits for the user is news before any count of work.
        const auto& sessions = m_context.chat.sessions();
        // Waiting chats take the place of the agent count and are not added to it: 2 waiting chats
        // and 5 working agents show "waiting for you" with 2; with no chat waiting the pill shows
        // "working" with 5.
        const qint64 waiting = std::count_if(
            sessions.cbegin(), sessions.cend(), [](const ChatSession& session) { return session.waitsForUser(); });
        m_livePill->setLabel(waiting > 0 ? QStringLiteral("waiting for you") : QStringLiteral("working"));
        m_livePill->setWaiting(waiting > 0);
        m_livePill->setCount(waiting > 0 ? waiting : m_context.store.snapshot().workingAgents().size());
    }
    if (m_refreshButton) {
        const bool refreshing = m_context.store.isRefreshing();
        // The empty symbol clears the button while the spinner turns in its place. The spinner is
        // created together with the button, so the one null check covers both.
        m_refreshButton->setSymbol(refreshing ? QString() : QStringLiteral("arrow.clockwise"));
        m_refreshSpinner->setVisible(refreshing);
    }
}

// Compares the store's flag with the palette's presence and acts only when they differ, so a
// repeated signal neither opens a second palette nor closes one twice.
void DashboardView::followPalette()
{
    const bool show = m_context.store.showCommandPalette();
    if (show && !m_palette) {
        QWidget* focused = QApplication::focusWidget();
        // Only a widget inside this window is remembered. The QPointer turns null if that widget
        // is destroyed while the palette is open.
        m_focusBeforePalette = focused && isAncestorOf(focused) ? focused : nullptr;
        const bool animate = isVisible() && !QVMotion::reduceMotion();
        QVPageTransition::Snapshot ground;
        // Captured before the palette is created, or the palette would be part of its own
        // background.
        if (animate)
            ground = QVRevealTransition::ground(this);
        auto* palette = new CommandPaletteView(m_context.store, m_context.account, this);
        connect(palette, &CommandPaletteView::commandChosen, this, &DashboardView::runPaletteCommand);
        palette->setGeometry(rect());
        palette->show();
        palette->raise();
        palette->searchField()->setFocus();
        m_palette = palette;
        if (animate) {
            QVRevealTransition::reveal(
                this, ground, palette, [this, palette] { return palette->layers(this); }, paletteRevealScale,
                QVMotion::reveal());
        }
    } else if (!show && m_palette) {
        QVRevealTransition::Layers leaving;
        // The layers are taken while the palette is still up; the closing animation plays from
        // them after the widget is hidden.
        if (isVisible() && !QVMotion::reduceMotion())
            leaving = m_palette->layers(this);
        m_palette->hide();
        m_palette->deleteLater();
        // Cleared now and not at the deferred deletion, so that the palette can be opened again
        // straight away.
        m_palette = nullptr;
        // The old place may have been hidden meanwhile, and then the focus is not sent there.
        if (m_focusBeforePalette && m_focusBeforePalette->isVisible())
            m_focusBeforePalette->setFocus(Qt::OtherFocusReason);
        // The picture is null when no layers were taken, with the window hidden or motion reduced,
        // and then the palette just disappears.
        if (!leaving.panel.picture.isNull())
            QVRevealTransition::conceal(this, leaving, paletteRevealScale, QVMotion::reveal());
    }
}

// The command is copied into the timer's callback, because the reference may not last through the
// 60 ms delay. With `this` as the context object, the call is dropped if the window is destroyed
// first.
void DashboardView::runPaletteCommand(const PaletteCommand& command)
{
    // The palette is already going when the command starts.
    QTimer::singleShot(paletteDelayMs, this, [this, command] {
        using Action = PaletteCommand::Action;
        switch (command.action) {
        case Action::Navigate:
            m_context.settings.setValue(SidebarItems::selectionKey(), SidebarItems::rawValue(command.page));
            break;
        case Action::Refresh:
            m_context.store.refreshAll();
            break;
        case Action::CopyNextPort:
            if (QClipboard* clipboard = QGuiApplication::clipboard()) {
                clipboard->clear();
                clipboard->setText(CommandPalette::portClipboardText(command.port));
            }
            break;
        case Action::OpenPort:
            HandOff::openUrl(command.url, this);
            break;
        case Action::JumpToToday:
            m_context.store.selectUsageDay(QDateTime::currentDateTime());
            break;
        case Action::Sync:
            // The same upload as the Cloud Sync page's button: asked for by
            // hand, it runs whether or not background sync is on. While one
            // runs, its page shows it and offers to cancel it.
            if (!m_context.store.uploadNow(this, {}))
                m_context.settings.setValue(SidebarItems::selectionKey(), SidebarItems::rawValue(SidebarItem::Sync));
            break;
        case Action::OpenSettings:
            Q_EMIT settingsRequested();
            break;
        case Action::Quit:
            Q_EMIT quitRequested();
            break;
        case Action::FocusAgent:
            // A command that carries no platform has no application to bring forward and does
            // nothing.
            if (command.platform)
                AppFocus::activate(*command.platform, m_context.desktop);
            break;
        }
    });
}

// Does nothing while a welcome is open or once "onboarded" is stored as true.
void DashboardView::presentOnboarding()
{
    if (m_onboarding || m_context.settings.boolValue(onboardedKey(), false))
        return;
    QDialog* dialog = DashboardPages::createOnboardingDialog(m_context, this);
    if (!dialog)
        return;
    // The dialog deletes itself on closing, which empties the QPointer m_onboarding.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // The sheet blocks this window's shortcuts; Quit still works from it.
    for (QAction* action : actions()) {
        if (action->menuRole() == QAction::QuitRole)
            dialog->addAction(action);
    }
    m_onboarding = dialog;
    // open() returns at once, unlike exec(), so no nested event loop runs inside this call.
    dialog->open();
}

void DashboardView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    Q_EMIT contentShown();
    // Checked at the first showing only, not each time the window comes back. The zero timer waits
    // until the show event has been handled, so that the welcome opens over a window already
    // shown.
    if (!m_onboardingChecked) {
        m_onboardingChecked = true;
        QTimer::singleShot(0, this, &DashboardView::presentOnboarding);
    }
}

// The event needs a verdict before this returns, but the page may answer now or later. While
// `asking` is true the answer is stored in `leaveNow` and used at once. After that the event has
// been ignored, and a later yes sets m_leaveAllowed and calls close() again, which skips the
// question.
void DashboardView::closeEvent(QCloseEvent* event)
{
    // The window takes its page with it. A question answered later closes
    // the window anew.
    if (!m_leaveAllowed) {
        // Both flags are shared pointers because the callback can outlive this call and its
        // locals.
        auto asking = std::make_shared<bool>(true);
        auto leaveNow = std::make_shared<bool>(false);
        askToLeave([this, asking, leaveNow](bool leave) {
            if (*asking)
                *leaveNow = leave;
            else if (leave) {
                m_leaveAllowed = true;
                close();
            }
        });
        *asking = false;
        // False means either a refusal or no answer yet; in both cases the window stays open for
        // now.
        if (!*leaveNow) {
            event->ignore();
            return;
        }
    }
    QWidget::closeEvent(event);
    if (event->isAccepted())
        Q_EMIT closed();
}

void DashboardView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The palette is in no layout, so it has to be resized by hand to keep covering the window.
    if (m_palette)
        m_palette->setGeometry(rect());
}

void DashboardView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QVCanvas::canvas());
}
