/*
 * Stands in for the desktop in tests: application lookups are answered from a list the test fills,
 * and each launch, reveal or opened URL is only noted in a string list. The reporting variants
 * note the request through their plain counterparts and then answer through the event loop, with
 * success or with the failure the test has set.
 */
#pragma once

#include "platform/desktopservices.h"

#include <QObject>
#include <QStringList>
#include <QUrl>

// Records what is asked of the desktop; knows the applications it is given.
class FakeDesktopServices final : public DesktopServices {
public:
    QList<DesktopEntry> installed;
    QStringList activated;
    QStringList launched;
    QStringList revealed;
    QStringList opened;
    // When set, every reporting hand-off fails with it.
    std::optional<QString> handOffFailure;

    bool activateRunning(const QString&) override { return false; }
    std::optional<DesktopEntry> installedEntry(const QString& appId) override
    {
        for (const DesktopEntry& entry : std::as_const(installed)) {
            if (entry.id == appId)
                return entry;
        }
        return std::nullopt;
    }
    std::optional<DesktopEntry> entryNamed(const QString& name) override
    {
        for (const DesktopEntry& entry : std::as_const(installed)) {
            if (entry.name == name)
                return entry;
        }
        return std::nullopt;
    }
    void launch(const DesktopEntry& entry) override { launched.append(entry.path); }
    void revealInFileManager(const QString& path) override { revealed.append(path); }
    void openUrl(const QUrl& url) override { opened.append(url.toString()); }
    void openUrlReporting(const QUrl& url, QObject* context, Done done) override
    {
        // The request is recorded even when handOffFailure turns the answer into a failure.
        openUrl(url);
        answer(context, std::move(done));
    }
    void revealReporting(const QString& path, QObject* context, Done done) override
    {
        revealInFileManager(path);
        answer(context, std::move(done));
    }

private:
    // The failure is copied when the hand-off is made, so changing handOffFailure later does not
    // alter an answer already queued. The queued call runs `done` only once control is back in the
    // event loop, and it is dropped if `context` is destroyed first.
    void answer(QObject* context, Done done)
    {
        QMetaObject::invokeMethod(
            context,
            [failure = handOffFailure, done = std::move(done)] {
                done(failure ? Status::failure(*failure) : Status::success());
            },
            Qt::QueuedConnection);
    }
};
