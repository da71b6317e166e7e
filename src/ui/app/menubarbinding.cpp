/*
 * Copies state one way and carries requests the other. A change signal from the store or the
 * account leads to schedulePush, which waits for the event loop and then lets push read a whole
 * new MenuBarState for the view. Changes that arrive while the view is hidden are dropped, and the
 * event filter makes up for them with a push when it is shown.
 */
#include "ui/app/menubarbinding.h"

#include "platform/appfocus.h"
#include "platform/desktopservices.h"
#include "store/appstore.h"
#include "sync/cloudaccount.h"
#include "ui/menubar/menubarstate.h"
#include "ui/menubar/menubarview.h"

#include <QEvent>
#include <QTimer>

MenuBarBinding::MenuBarBinding(
    AppStore& store, CloudAccount& account, DesktopServices& desktop, MenuBarView& view, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_account(account)
    , m_desktop(desktop)
    , m_view(view)
{
    // The account's signals need a loop of their own, since a braced list holds pointers to
    // members of one class.
    for (const auto signal : { &AppStore::snapshotChanged, &AppStore::isRefreshingChanged,
             &AppStore::isRefreshingPortsChanged, &AppStore::localPortsChanged, &AppStore::occupiedPortsChanged,
             &AppStore::lastPortScanAtChanged, &AppStore::portScanErrorChanged, &AppStore::lastErrorChanged })
        connect(&m_store, signal, this, &MenuBarBinding::schedulePush);
    for (const auto signal :
        { &CloudAccount::syncEnabledChanged, &CloudAccount::accessTokenChanged, &CloudAccount::lastSyncErrorChanged })
        connect(&m_account, signal, this, &MenuBarBinding::schedulePush);

    connect(&m_view, &MenuBarView::refreshRequested, &m_store, &AppStore::refreshAll);
    connect(&m_view, &MenuBarView::agentActivationRequested, this,
        [this](AgentPlatform platform) { AppFocus::activate(platform, m_desktop); });
    connect(&m_view, &MenuBarView::urlOpenRequested, this, [this](const QUrl& url) {
        // Other schemes, such as file, are dropped without a message; only web addresses reach the
        // desktop.
        if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))
            return;
        m_desktop.openUrlReporting(url, &m_view, [view = &m_view](const Status& opened) { view->showHandOff(opened); });
    });
    m_view.installEventFilter(this);
    // Gives the view a first state at once, without the visibility check of schedulePush.
    push();
}

MenuBarState MenuBarBinding::read(const AppStore& store, const CloudAccount& account)
{
    MenuBarState state;
    state.snapshot = store.snapshot();
    state.isRefreshing = store.isRefreshing();
    state.isRefreshingPorts = store.isRefreshingPorts();
    state.developmentPorts = store.developmentPorts();
    // With no free port from 3000 to 3999, nextFreePort keeps its default.
    if (const auto next = store.nextAvailablePort(3000, 3999))
        state.nextFreePort = int(*next);
    state.portScanError = store.portScanError();
    state.lastPortScanAt = store.lastPortScanAt();
    state.lastError = store.lastError();
    state.syncEnabled = account.syncEnabled();
    state.isSignedIn = account.isSignedIn();
    state.lastSyncError = account.lastSyncError();
    return state;
}

void MenuBarBinding::push()
{
    // Cleared here so that a direct push also cancels a queued one: the timer still fires, but
    // finds the flag down and does nothing.
    m_pushPending = false;
    m_view.setState(read(m_store, m_account));
}

void MenuBarBinding::schedulePush()
{
    // Several properties change together; redraw once for all of them.
    if (m_pushPending || !m_view.isVisible())
        return;
    m_pushPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_pushPending)
            push();
    });
}

bool MenuBarBinding::eventFilter(QObject* watched, QEvent* event)
{
    // Not deferred, so the view has current data as it appears.
    if (watched == &m_view && event->type() == QEvent::Show)
        push();
    return QObject::eventFilter(watched, event);
}
