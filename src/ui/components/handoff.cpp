/*
 * Passes URLs and paths to the desktop together with a callback, and turns a failed outcome into a
 * banner laid over the asking widget's window. No variable tracks that banner: it is looked up by
 * object name among the window's direct children, and a new outcome first removes the one found. A
 * helper owned by the banner keeps it in place while the window resizes.
 */
#include "ui/components/handoff.h"

#include "platform/desktopservices.h"
#include "platform/filemanager.h"
#include "ui/components/errorbanner.h"

#include <QEvent>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <algorithm>
#include <memory>

namespace {

const auto bannerName = QStringLiteral("handOffBanner");
constexpr int margin = 12;
constexpr int maxWidth = 620;

// Keeps the banner at the top of its window as the window changes size.
class BannerPlacer final : public QObject {
public:
    // The banner needs its parent before this runs, since the filter goes on the parent. As a
    // child of the banner, the placer is destroyed with it and the filter goes too.
    explicit BannerPlacer(QWidget* banner)
        : QObject(banner)
        , m_banner(banner)
    {
        banner->parentWidget()->installEventFilter(this);
        place();
    }

    void place()
    {
        const QWidget* window = m_banner->parentWidget();
        // A window 700 wide gives 620, placed at x 40; one 400 wide gives 376 at x 12; below 24
        // the width stops at 0 instead of going negative.
        const int width = std::max(0, std::min(maxWidth, window->width() - 2 * margin));
        // A message that wraps makes the height depend on the width just chosen.
        const int height
            = m_banner->hasHeightForWidth() ? m_banner->heightForWidth(width) : m_banner->sizeHint().height();
        m_banner->setGeometry((window->width() - width) / 2, margin, width, height);
        m_banner->raise();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_banner->parentWidget() && event->type() == QEvent::Resize)
            place();
        // The window must still handle its own resize, so the event is not consumed.
        return false;
    }

private:
    QWidget* m_banner;
};

void remove(QWidget* banner)
{
    banner->hide();
    // Deletion waits for the event loop, so the old banner is still a child of the window for a
    // while. Without its name, banner() no longer finds it. Deleting at once would destroy it
    // inside its own dismiss click.
    banner->setObjectName(QString());
    banner->deleteLater();
}

// The report for a window that may be gone by the time the desktop answers.
std::function<void(const Status&)> reporter(QWidget* near)
{
    return [near = QPointer<QWidget>(near)](const Status& outcome) {
        if (near)
            HandOff::report(near, outcome);
    };
}

} // namespace

namespace HandOff {

QWidget* banner(const QWidget* window)
{
    return window ? window->findChild<QWidget*>(bannerName, Qt::FindDirectChildrenOnly) : nullptr;
}

void report(QWidget* near, const Status& outcome)
{
    QWidget* window = near ? near->window() : nullptr;
    if (!window)
        return;
    if (QWidget* old = banner(window))
        remove(old);
    if (outcome)
        return;
    // The dismiss callback is needed before the banner exists, so it captures a shared slot that
    // is filled right after construction. The slot holds a QPointer and does not keep the banner
    // alive.
    auto held = std::make_shared<QPointer<QWidget>>();
    auto* shown = new ErrorBanner(
        outcome.error(),
        [held] {
            if (*held)
                remove(*held);
        },
        {}, {}, window);
    *held = shown;
    shown->setObjectName(bannerName);
    shown->setAccessibleName(QStringLiteral("Hand-off failed"));
    new BannerPlacer(shown);
    shown->show();
}

void openUrl(DesktopServices& desktop, const QUrl& url, QWidget* near)
{
    desktop.openUrlReporting(url, near, reporter(near));
}

void reveal(DesktopServices& desktop, const QString& path, QWidget* near)
{
    desktop.revealReporting(path, near, reporter(near));
}

void openUrl(const QUrl& url, QWidget* near) { FileManager::openUrlReporting(url, near, reporter(near)); }

void reveal(const QString& path, QWidget* near) { FileManager::revealReporting(path, near, reporter(near)); }

void open(const QUrl& url, QWidget* near)
{
    if (url.isLocalFile())
        FileManager::openFileReporting(url, near, reporter(near));
    else
        openUrl(url, near);
}

} // namespace HandOff
