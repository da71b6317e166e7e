/*
 * Takes a fixed series of pictures of the running app, driven by timers so that the event loop can
 * lay out and paint between steps. start sets off the store and a poll; poll waits for data or the
 * time limit, then opens the dashboard and the popover; capture saves them and goes on to the
 * Agents page and the palette. Success is passed from step to step, and finished is emitted once
 * at the end.
 */
#include "ui/app/screenshotsession.h"

#include "store/appstore.h"
#include "ui/app/vantrelshell.h"
#include "ui/dashboard/dashboardview.h"
#include "ui/menubar/menubarpopover.h"

#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextStream>
#include <QTimer>
#include <QWidget>

namespace {

constexpr int pollMs = 200;
constexpr qint64 longestWaitMs = 10000;
// Time for layouts, fonts and the first paint to settle.
constexpr int settleMs = 800;

// A missing widget counts as a failure but prints nothing. grab renders the widget itself, so a
// window lying over it does not show in the picture.
bool save(QWidget* widget, const QString& path)
{
    if (!widget)
        return false;
    const QPixmap picture = widget->grab();
    if (picture.isNull() || !picture.save(path, "PNG")) {
        QTextStream(stderr) << "Vantrel: could not write " << path << '\n';
        return false;
    }
    return true;
}

} // namespace

ScreenshotSession::ScreenshotSession(const QString& directory, VantrelShell& shell, AppStore& store, QObject* parent)
    : QObject(parent)
    , m_directory(directory)
    , m_shell(shell)
    , m_store(store)
    , m_poll(new QTimer(this))
{
    m_poll->setInterval(pollMs);
    connect(m_poll, &QTimer::timeout, this, &ScreenshotSession::poll);
}

void ScreenshotSession::start()
{
    m_waited.start();
    m_store.start();
    m_poll->start();
}

void ScreenshotSession::poll()
{
    // A first snapshot, a first port scan and no refresh under way must all hold in the same tick.
    const bool collected = m_store.snapshot().refreshedAt != AgentSnapshot::distantPast()
        && m_store.lastPortScanAt().has_value() && !m_store.isRefreshing();
    // After 10 seconds the pictures are taken with whatever has been collected.
    if (!collected && m_waited.elapsed() < longestWaitMs)
        return;
    // Stopped before anything opens, or the next tick would start the series again.
    m_poll->stop();
    m_shell.openDashboard();
    // The popover opens last: a window activated after it would close it.
    QTimer::singleShot(settleMs / 2, this, [this] {
        QRect anchor;
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect free = screen->availableGeometry();
            anchor = QRect(free.right() - 48, free.top(), 24, 1);
        }
        m_shell.popover()->showAt(anchor);
        QTimer::singleShot(settleMs, this, &ScreenshotSession::capture);
    });
}

void ScreenshotSession::capture()
{
    QDir().mkpath(m_directory);
    const QDir dir(m_directory);
    bool ok = save(m_shell.dashboard(), dir.filePath(QStringLiteral("dashboard.png")));
    // save stands before `&& ok` so that one failed picture does not skip the later ones.
    ok = save(m_shell.popover(), dir.filePath(QStringLiteral("popover.png"))) && ok;
    // The lower sections too, when the popover scrolls.
    auto* scroll = m_shell.popover()->findChild<QScrollArea*>(QStringLiteral("menuScroll"));
    if (scroll && scroll->verticalScrollBar()->maximum() > 0) {
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        ok = save(m_shell.popover(), dir.filePath(QStringLiteral("popover-scrolled.png"))) && ok;
    }
    m_shell.popover()->hide();
    // Then the Agents page and the command palette over the Overview.
    m_shell.openDashboard(SidebarItem::Agents);
    // `ok` is captured by value because capture has returned by the time this runs.
    QTimer::singleShot(settleMs, this, [this, ok] {
        const QDir dir(m_directory);
        bool written = save(m_shell.dashboard(), dir.filePath(QStringLiteral("agents.png"))) && ok;
        // openDashboard also writes the page to the settings, so the Overview is the saved page
        // after the run.
        m_shell.openDashboard(SidebarItem::Overview);
        m_store.setShowCommandPalette(true);
        QTimer::singleShot(settleMs, this, [this, written] {
            const bool all
                = save(m_shell.dashboard(), QDir(m_directory).filePath(QStringLiteral("palette.png"))) && written;
            m_store.setShowCommandPalette(false);
            Q_EMIT finished(all ? 0 : 1);
        });
    });
}
