#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

class AppStore;
class QTimer;
class VantrelShell;

// For reviewing the look: once the store has published its first snapshot
// and port scan (or after a few seconds), opens the dashboard and the
// popover, writes dashboard.png and popover.png (and popover-scrolled.png
// when the popover scrolls), then agents.png (the Agents page) and palette.png
// (the command palette over the Overview) into a folder and finishes.
// The app runs it when VANTREL_SCREENSHOT_DIR names that folder.
class ScreenshotSession final : public QObject {
    Q_OBJECT
public:
    static QString directoryVariable() { return QStringLiteral("VANTREL_SCREENSHOT_DIR"); }

    ScreenshotSession(const QString& directory, VantrelShell& shell, AppStore& store, QObject* parent = nullptr);

    void start();

Q_SIGNALS:
    // 0 when every picture was written.
    void finished(int exitCode);

private:
    void poll();
    void capture();

    QString m_directory;
    VantrelShell& m_shell;
    AppStore& m_store;
    QTimer* m_poll;
    QElapsedTimer m_waited;
};
