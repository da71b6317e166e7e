#pragma once

#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLockFile;

// One running instance per user. The first instance listens on a local
// socket in $XDG_RUNTIME_DIR (the temporary folder when unset); a later one
// finds it there, asks it to come forward and then exits.
class SingleInstance final : public QObject {
    Q_OBJECT
public:
    // `name` distinguishes applications; the socket is "<name>-<uid>.socket".
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket this user's instance listens on.
    static QString socketPath(const QString& name);

    // True when this process is now the instance. False when another one
    // runs: it was asked to come forward (within `timeoutMs`).
    bool claim(int timeoutMs = 3000);

Q_SIGNALS:
    // A later start asked this instance to come forward.
    void activationRequested();

private:
    bool signalRunning(int timeoutMs) const;

    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
};
