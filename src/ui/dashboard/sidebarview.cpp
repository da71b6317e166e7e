/*
 * Builds the sidebar as one column and keeps it in step with the settings, the chat store and the
 * app store. Page buttons do not change their own highlight: a click writes the selection key or
 * calls the chat store, and the change signals lead back to followSelection, which derives the
 * highlights from both sources. Chat rows live in the model, are drawn by the delegate and are
 * reloaded whole when the sessions change. A timer advances the spinner only while something is
 * loading or running.
 */
#include "ui/dashboard/sidebarview.h"

#include "chat/chatstore.h"
#include "store/appstore.h"
#include "support/settings.h"
#include "ui/components/qvconfirmsheet.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/dashboard/dashboardbuttons.h"
#include "ui/dashboard/sidebarchatdelegate.h"
#include "ui/dashboard/sidebarchatmodel.h"
#include "ui/dashboard/sidebaridentitybutton.h"
#include "ui/dashboard/workspacemenu.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"
#include "ui/window/windowchrome.h"
#include "ui/window/windowdragarea.h"

#include <QHBoxLayout>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace {

// A pressed scale and opacity of 1 leave the brand label unchanged while it is held down.
DashboardLabelButton::Look brandLook()
{
    DashboardLabelButton::Look look;
    look.font = QVFont::system(16, QFont::DemiBold);
    look.color = QVPalette::primary();
    look.trailingSymbol = QStringLiteral("chevron.down");
    look.trailingSize = 10;
    look.trailingColor = QVPalette::withOpacity(QVPalette::secondary(), 0.65);
    look.padding = 3;
    look.height = 28;
    look.cornerRadius = 7;
    look.pressedScale = 1;
    look.pressedOpacity = 1;
    return look;
}

DashboardLabelButton::Look newChatLook()
{
    DashboardLabelButton::Look look;
    look.symbol = QStringLiteral("square.and.pencil");
    look.font = QVFont::style(QVFont::TextStyle::Callout);
    look.color = QVPalette::withOpacity(QVPalette::primary(), 0.86);
    return look;
}

} // namespace

// Creates the rows from top to bottom, connects the stores, and last pulls the current state once,
// because the signals report only later changes.
SidebarView::SidebarView(const DashboardContext& context, QWidget* parent)
    : QWidget(parent)
    , m_context(context)
    , m_model(new SidebarChatModel(this))
    , m_delegate(new SidebarChatDelegate(this))
{
    setObjectName(QStringLiteral("sidebar"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The window's own controls sit in this strip, above the brand row.
    auto* titleStrip = new WindowDragArea(0, this);
    titleStrip->setFixedHeight(WindowChrome::titleBarHeight);
    column->addWidget(titleStrip);

    // Brand row.
    auto* brand = new QWidget(this);
    brand->setFixedHeight(54);
    auto* brandRow = new QHBoxLayout(brand);
    brandRow->setContentsMargins(16, 0, 16, 0);
    brandRow->setSpacing(7);
    m_workspace = new DashboardLabelButton(QStringLiteral("Vantrel"), brandLook(), brand);
    m_workspace->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_workspace->setToolTip(QStringLiteral("Open workspace"));
    m_workspaceMenu = new QMenu(this);
    // Filled each time it is about to open, so the entries follow the settings of that moment. The
    // separator and the refresh action are added after the fill and therefore stay at the end.
    connect(m_workspaceMenu, &QMenu::aboutToShow, this, [this] {
        WorkspaceMenu::fill(m_workspaceMenu, m_context.settings);
        m_workspaceMenu->addSeparator();
        m_workspaceMenu->addAction(QVIcons::icon(QStringLiteral("arrow.clockwise"), QVPalette::secondary()),
            QStringLiteral("Refresh workspace"), &m_context.store, &AppStore::refreshAll);
    });
    // Opens 2 pixels below the button's bottom edge: with a height of 28 the menu's corner is at y
    // = 30 in the button's coordinates. popup() returns at once and does not block the event loop.
    connect(m_workspace, &QAbstractButton::clicked, this,
        [this] { m_workspaceMenu->popup(m_workspace->mapToGlobal(QPoint(0, m_workspace->height() + 2))); });
    brandRow->addWidget(m_workspace);
    // The only stretching item of the row: it takes the spare width, which pushes search and bell
    // to the right edge, and lets the user drag the window by the gap.
    brandRow->addWidget(new WindowDragArea(0, brand), 1);
    m_search = new QVSymbolButton(QStringLiteral("magnifyingglass"), QVPalette::secondary(), 13, QSize(27, 27), brand);
    m_search->setToolTip(QStringLiteral("Search and commands"));
    m_search->setAccessibleName(QStringLiteral("Search and commands"));
    qvHover(m_search, 7);
    connect(m_search, &QAbstractButton::clicked, this, [this] { m_context.store.setShowCommandPalette(true); });
    brandRow->addWidget(m_search);
    m_bell = new BadgeSymbolButton(QStringLiteral("bell"), brand);
    connect(m_bell, &QAbstractButton::clicked, this, [this] { navigate(SidebarItem::Agents); });
    brandRow->addWidget(m_bell);
    column->addWidget(brand);

    // "New chat".
    auto* newChatRow = new QHBoxLayout;
    newChatRow->setContentsMargins(9, 0, 9, 0);
    m_newChat = new DashboardLabelButton(QStringLiteral("New chat"), newChatLook(), this);
    m_newChat->setObjectName(QStringLiteral("chat.newTask"));
    // A new chat is the chat page with no active session. Both halves are needed: without the
    // reset, the page would open on the conversation that was active before.
    connect(m_newChat, &QAbstractButton::clicked, this, [this] {
        navigate(SidebarItem::Chat);
        m_context.chat.setActiveSessionID(std::nullopt);
    });
    newChatRow->addWidget(m_newChat);
    column->addLayout(newChatRow);

    // The conversations.
    m_list = new QVButtonListView(this);
    m_list->setObjectName(QStringLiteral("sidebarChats"));
    m_list->setAccessibleName(QStringLiteral("Chats"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(m_delegate);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The highlighted conversation comes from the model's setCurrent(), not from the view's own
    // selection, so the two cannot disagree.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setMouseTracking(true);
    // Rows may differ in height, so the view must ask for the size of each one instead of reusing
    // the first.
    m_list->setUniformItemSizes(false);
    // The viewport, the widget and the style sheet all have to stay transparent for the background
    // painted in paintEvent to show through.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAttribute(Qt::WA_TranslucentBackground);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Makes the list emit customContextMenuRequested, which showRowMenu handles, instead of
    // handling the event itself.
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QVButtonListView::rowActivated, this, &SidebarView::activateRow);
    connect(m_list, &QWidget::customContextMenuRequested, this, &SidebarView::showRowMenu);
    auto* listBox = new QVBoxLayout;
    listBox->setContentsMargins(9, 0, 9, 16);
    listBox->addWidget(m_list);
    column->addLayout(listBox, 1);

    // Footer.
    auto* footer = new QWidget(this);
    // paintEvent draws the footer's rule at height() - 56, so the two numbers must change
    // together.
    footer->setFixedHeight(56);
    auto* footerRow = new QHBoxLayout(footer);
    footerRow->setContentsMargins(8, 0, 8, 0);
    footerRow->setSpacing(4);
    m_identity = new SidebarIdentityButton(footer);
    connect(m_identity, &QAbstractButton::clicked, this, [this] { navigate(SidebarItem::Profile); });
    footerRow->addWidget(m_identity, 1);
    m_settingsButton
        = new QVSymbolButton(QStringLiteral("gearshape"), QVPalette::tertiary(), 11, QSize(30, 30), footer);
    m_settingsButton->setToolTip(QStringLiteral("Settings"));
    m_settingsButton->setAccessibleName(QStringLiteral("Settings"));
    qvHover(m_settingsButton, 7);
    connect(m_settingsButton, &QAbstractButton::clicked, this, &SidebarView::settingsRequested);
    footerRow->addWidget(m_settingsButton);
    column->addWidget(footer);

    ChatStore& chat = m_context.chat;
    // Reloads the rows, then starts or stops the spinner timer to match. A timer id of 0 means
    // that none runs, which keeps repeated reloads from starting a second one. At 80 ms the
    // spinner makes about 12 steps a second. The lambda captures only `this`, so the copies held
    // by the connections stay usable after the constructor returns.
    const auto reloadChats = [this] {
        m_model->setSessions(m_context.chat.sessions());
        if (m_model->hasSpinner() || m_context.chat.isLoadingProviderHistory()) {
            if (!m_spinnerTimer)
                m_spinnerTimer = startTimer(80);
        } else if (m_spinnerTimer) {
            killTimer(m_spinnerTimer);
            m_spinnerTimer = 0;
        }
    };
    connect(&chat, &ChatStore::sessionsChanged, this, reloadChats);
    connect(&chat, &ChatStore::loadingProviderHistoryChanged, this, [this, reloadChats](bool loading) {
        // The model learns the loading flag before the reload, so the spinner check that follows
        // sees the new state.
        m_model->setLoadingHistory(loading);
        reloadChats();
    });
    connect(&chat, &ChatStore::activeSessionIDChanged, this, &SidebarView::followSelection);
    // The signal fires for other settings too; only the selected page matters here.
    connect(&m_context.settings, &Settings::valueChanged, this, [this](const QString& key) {
        if (key == SidebarItems::selectionKey())
            followSelection();
    });
    connect(&m_context.store, &AppStore::snapshotChanged, this, &SidebarView::updateBell);
    m_model->setLoadingHistory(chat.isLoadingProviderHistory());
    reloadChats();
    followSelection();
    updateBell();
}

// 0 gives "Agent activity", 1 gives "1 agent working" and 3 gives "3 agents working".
QString SidebarView::bellToolTip(qsizetype working)
{
    if (working <= 0)
        return QStringLiteral("Agent activity");
    return working == 1 ? QStringLiteral("1 agent working") : QStringLiteral("%1 agents working").arg(working);
}

// Only writes the setting. The highlights follow through valueChanged, so a page chosen elsewhere,
// such as in a menu, takes the same path.
void SidebarView::navigate(SidebarItem item)
{
    m_context.settings.setValue(SidebarItems::selectionKey(), SidebarItems::rawValue(item));
}

// Reads the page and the active session afresh, so either one's signal can call it in any order.
// On the chat page without a session "New chat" is highlighted; with a session it is not, and the
// model gets the id to mark. On other pages the model is told that the chat page is not showing,
// even if a session is still active.
void SidebarView::followSelection()
{
    const SidebarItem page = SidebarItems::resolve(m_context.settings.stringValue(SidebarItems::selectionKey()));
    const bool chatPage = page == SidebarItem::Chat;
    const std::optional<QString> active = m_context.chat.activeSessionID();
    m_model->setCurrent(chatPage, active);
    m_newChat->setHighlighted(chatPage && !active);
    m_identity->setHighlighted(page == SidebarItem::Profile);
}

// The badge, the tooltip and the accessible name all come from one count, so they agree.
void SidebarView::updateBell()
{
    const qsizetype working = m_context.store.snapshot().workingAgents().size();
    m_bell->setBadged(working > 0);
    m_bell->setToolTip(bellToolTip(working));
    m_bell->setAccessibleName(bellToolTip(working));
}

// Handles a click on a row by its kind: a chat is opened, "show more" expands or collapses its
// project, and other kinds do nothing.
void SidebarView::activateRow(const QModelIndex& index)
{
    using Kind = SidebarChatModel::RowKind;
    switch (Kind(index.data(SidebarChatModel::KindRole).toInt())) {
    case Kind::Chat: {
        // Copied out before navigating, because that can lead to followSelection, which updates
        // the model, and an index should not be used after its model changes.
        const QString id = index.data(SidebarChatModel::SessionIdRole).toString();
        navigate(SidebarItem::Chat);
        m_context.chat.selectSession(id);
        break;
    }
    case Kind::ShowMore:
        // The project's path identifies the group, so the model can find it without relying on row
        // numbers.
        m_model->toggleExpanded(index.data(SidebarChatModel::PathRole).toString());
        break;
    default:
        break;
    }
}

// The position is in viewport coordinates, as indexAt() expects, and is mapped to the screen
// through the viewport for the same reason.
void SidebarView::showRowMenu(const QPoint& position)
{
    const QModelIndex index = m_list->indexAt(position);
    if (SidebarChatModel::RowKind(index.data(SidebarChatModel::KindRole).toInt()) != SidebarChatModel::RowKind::Chat)
        return;
    // The id and the history flag are copied into the action, because the rows may be reloaded
    // while the menu is open.
    const QString id = index.data(SidebarChatModel::SessionIdRole).toString();
    const bool history = index.data(SidebarChatModel::HistoryRole).toBool();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("chatRowMenu"));
    // A new menu is made for each request; without this they would pile up as children of the
    // sidebar.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* action = menu->addAction(
        QVIcons::icon(history ? QStringLiteral("eye.slash") : QStringLiteral("trash"), QVPalette::secondary()),
        history ? QStringLiteral("Hide chat") : QStringLiteral("Delete chat"));
    connect(action, &QAction::triggered, this, [this, id, history] { removeConversation(id, history); });
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

// Both paths end in deleteSession(); they differ only in whether the user is asked first.
void SidebarView::removeConversation(const QString& id, bool importedHistory)
{
    if (importedHistory) {
        m_context.chat.deleteSession(id);
        return;
    }
    // Deleting also ends a running agent, so it is asked first.
    auto* sheet = new QVConfirmSheet(QStringLiteral("Delete this chat?"),
        QStringLiteral("Its history will be removed."), QStringLiteral("Delete"), true, this);
    sheet->setObjectName(QStringLiteral("deleteChatQuestion"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the deletion hangs on accepted. Cancelling the sheet leaves the
    // conversation untouched.
    connect(sheet, &QDialog::accepted, this, [this, id] { m_context.chat.deleteSession(id); });
    sheet->open();
}

// Advances the spinner by one frame. Timers with another id belong to the base class and are
// passed on.
void SidebarView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_spinnerTimer)
        return QWidget::timerEvent(event);
    m_delegate->setSpinnerFrame(++m_spinnerFrame);
    // The frame is held by the delegate, not the model, so no dataChanged is sent and the viewport
    // has to be repainted explicitly.
    m_list->viewport()->update();
}

// Paints the background under the transparent list, then the two hairlines. At a width of 240 the
// trailing line covers 239.25 to 240.
void SidebarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QVCanvas::sidebar());
    // The footer's rule and the column's trailing edge.
    painter.fillRect(QRectF(0, height() - 56, width(), 0.75), QVCanvas::hairline());
    painter.fillRect(QRectF(width() - 0.75, 0, 0.75, height()), QVCanvas::hairline());
}
