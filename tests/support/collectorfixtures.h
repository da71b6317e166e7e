#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

class QProcess;
struct sqlite3;

// Small on-disk fixtures for the collector suites: a fresh home per test
// case, files with chosen ages, SQLite databases and a process that stays
// alive for the suite.
namespace CollectorFixtures {

// A fresh HOME and XDG_CONFIG_HOME inside a temporary folder, restored on
// destruction. Collectors' caches are keyed by location, so cases never
// see each other's files.
class ScopedHome final {
public:
    ScopedHome();
    ~ScopedHome();
    ScopedHome(const ScopedHome&) = delete;
    ScopedHome& operator=(const ScopedHome&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString home() const; // HOME
    QString config() const; // XDG_CONFIG_HOME

private:
    QTemporaryDir m_dir;
    QByteArray m_oldHome;
    QByteArray m_oldConfig;
};

// Writes `bytes` to `path`, creating the parent folders. False on failure.
bool writeFile(const QString& path, const QByteArray& bytes);
bool appendFile(const QString& path, const QByteArray& bytes);
// Sets the modification time to `secondsAgo` seconds before now.
bool setAge(const QString& path, double secondsAgo);

// A child process that sleeps until it is ended; its pid is live and not ours.
class LiveProcess final {
public:
    LiveProcess();
    ~LiveProcess();
    qint64 pid() const;

private:
    std::unique_ptr<QProcess> m_process;
};

// A pid that no process can have (beyond the kernel's pid_max).
qint64 exitedPid();

// Creates (or opens) a database and runs `sql` (several statements); false on failure.
bool execSql(const QString& path, const QString& sql);
// Runs one statement with text/blob parameters; a QByteArray binds as a blob, a QString as text, a null QVariant as
// NULL.
bool execSqlBound(const QString& path, const QString& sql, const QVariantList& values);

// A second connection that holds an exclusive lock on a database (rollback
// journal mode) until destroyed, so that readers find it busy.
class ExclusiveLock final {
public:
    explicit ExclusiveLock(const QString& path);
    ~ExclusiveLock();
    bool isHeld() const { return m_held; }

private:
    sqlite3* m_connection = nullptr;
    bool m_held = false;
};

// Overwrites the database's pages from the second one on with garbage, so
// that its schema still reads but stepping through a table fails.
bool damageTablePages(const QString& path);

// Runs `body` while standard error goes to a buffer; returns what was written.
QByteArray captureStderr(const std::function<void()>& body);

} // namespace CollectorFixtures
