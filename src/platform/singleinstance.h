#pragma once

#include "support/result.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QLockFile;

// One running instance per user and data folder. The instance holds a lock in
// the data folder for its whole life and listens on a local socket in a private
// runtime folder; a later start finds it there, asks it to come forward and
// ends. Only a socket whose peer runs as this user counts as the instance.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        Running, // this process is now the instance
        HandedOver, // the running instance was asked to come forward
    };

    // `name` distinguishes applications; the socket is "<name>-<key>.socket"
    // in runtimeFolder(), the key naming the app's data folder by its real
    // path, and the lock "<name>.lock" in that folder. Where that path is too
    // long for a socket, or no socket can be made there, the socket goes to a
    // private folder of its own under /tmp. Either way its path is written beside the lock, so that a start
    // given another runtime folder finds it too.
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // A folder only this user can enter: $XDG_RUNTIME_DIR when it is owned by
    // this user with mode 0700, else such a folder under the app's cache.
    static Result<QString> runtimeFolder();
    // Empty when there is no private runtime folder or the path would be
    // too long for a socket.
    static QString socketPath(const QString& name);
    // Where the running instance writes its socket's path.
    static QString socketRecordPath(const QString& name);
    // The longest path a local socket can have.
    static constexpr qsizetype maxSocketPathBytes = 107;
    static QString socketName(const QString& name);
    static QString lockPath(const QString& name);

    // Fails, saying why, when another instance holds the data folder but
    // cannot be reached within `timeoutMs`: two must never run on one folder.
    // An instance that is quitting answers that it is: the start then waits
    // for it to end, however long that takes within its own bounds, and
    // becomes the instance; `say` tells once that it waits, if that lasts.
    Result<Outcome> claim(int timeoutMs = 3000, const std::function<void(const QString&)>& say = {});
    // Quitting has begun: later starts are no longer taken (nothing comes
    // forward), they wait for this process to end instead.
    void stopTakingStarts();
    // Gives up being the instance (its socket, its record and its lock), so
    // that a new start need not wait while this process ends.
    void release();

Q_SIGNALS:
    // A later start asked this instance to come forward.
    void activationRequested();

private:
    enum class Answer { None, Activated, Ending };
    // How long after an instance last said it is ending a start waits for it.
    static constexpr qint64 endingAnswerGraceMs = 10000;
    Answer signalRunning(const QString& socketPath, int timeoutMs) const;
    QString recordedSocketPath() const;
    // Empty when it listens, else why not.
    QString listen(const QString& socketPath);
    QByteArray shortFolderPrefix() const;
    void removeStaleShortFolders() const;
    static bool isAnswered(const QByteArray& socketPath);
    void serve(QLocalSocket* socket);

    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    QString m_socketPath;
    // The folder made under /tmp when the runtime folder could not hold the socket.
    QString m_shortFolder;
    bool m_ending = false;
};
