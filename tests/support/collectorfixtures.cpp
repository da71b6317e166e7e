/*
 * Builds the on-disk and process state that collector tests read, and undoes the lasting parts
 * through destructors. ScopedHome redirects the environment, LiveProcess owns a child and
 * ExclusiveLock owns a database connection. The free functions write files, fill or damage SQLite
 * databases and capture standard error, and the ones that can fail report it as false. The
 * environment and the stderr descriptor belong to the whole process, so changes to them reach all
 * its threads.
 */
#include "support/collectorfixtures.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QVariant>

#include <sqlite3.h>

#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CollectorFixtures {

// The old values are read in the initializer list, before the body overwrites the variables.
ScopedHome::ScopedHome()
    : m_oldHome(qgetenv("HOME"))
    , m_oldConfig(qgetenv("XDG_CONFIG_HOME"))
{
    QDir(m_dir.path()).mkpath(QStringLiteral("home"));
    QDir(m_dir.path()).mkpath(QStringLiteral("config"));
    qputenv("HOME", home().toUtf8());
    qputenv("XDG_CONFIG_HOME", config().toUtf8());
}

// The variables are restored before m_dir, as a member, is destroyed and removes the folder they
// named.
ScopedHome::~ScopedHome()
{
    qputenv("HOME", m_oldHome);
    qputenv("XDG_CONFIG_HOME", m_oldConfig);
}

QString ScopedHome::home() const { return m_dir.path() + QStringLiteral("/home"); }
QString ScopedHome::config() const { return m_dir.path() + QStringLiteral("/config"); }

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Creates the file if it is missing but, unlike writeFile, not its parent folders.
bool appendFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size();
}

bool setAge(const QString& path, double secondsAgo)
{
    const qint64 ms = QDateTime::currentMSecsSinceEpoch() - qint64(secondsAgo * 1000);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = ms / 1000;
    // The milliseconds left over become nanoseconds: 5250 ms is 5 s and 250000000 ns. Access and
    // modification time get the same value.
    times[0].tv_nsec = times[1].tv_nsec = (ms % 1000) * 1000000;
    // With AT_SYMLINK_NOFOLLOW a symbolic link gets the time itself and its target stays
    // untouched.
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW) == 0;
}

LiveProcess::LiveProcess()
    : m_process(std::make_unique<QProcess>())
{
    m_process->setStandardInputFile(QProcess::nullDevice());
    m_process->start(QStringLiteral("sleep"), { QStringLiteral("600") });
    // Until the child has started, processId() is 0, so pid() relies on this wait.
    m_process->waitForStarted();
}

LiveProcess::~LiveProcess()
{
    m_process->kill();
    // Waiting reaps the child, so it does not linger as a zombie with its pid still in use.
    m_process->waitForFinished();
}

qint64 LiveProcess::pid() const { return m_process->processId(); }

qint64 exitedPid() { return 2147483000; }

bool execSql(const QString& path, const QString& sql)
{
    sqlite3* db = nullptr;
    // Turning synchronous off skips the disk syncs, which throwaway databases do not need.
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK
        && sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) == SQLITE_OK;
    char* error = nullptr;
    ok = ok && sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) == SQLITE_OK;
    if (error) {
        qWarning("sqlite: %s", error);
        sqlite3_free(error);
    }
    // sqlite3_open usually hands out a connection even when it fails, so the close runs on both
    // paths; closing null does nothing.
    sqlite3_close(db);
    return ok;
}

bool execSqlBound(const QString& path, const QString& sql, const QVariantList& values)
{
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK
        && sqlite3_exec(db, "PRAGMA synchronous=OFF", nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_prepare_v2(db, sql.toUtf8().constData(), -1, &statement, nullptr) == SQLITE_OK;
    for (int i = 0; ok && i < values.size(); ++i) {
        const QVariant& value = values.at(i);
        // Tested before the types, because a null QVariant can still carry one, such as
        // QByteArray.
        if (value.isNull()) {
            ok = sqlite3_bind_null(statement, i + 1) == SQLITE_OK;
        } else if (value.typeId() == QMetaType::QByteArray) {
            const QByteArray bytes = value.toByteArray();
            // SQLite's parameters count from 1, hence i + 1. SQLITE_TRANSIENT makes SQLite copy
            // the bytes, which are gone at the end of this block, before the statement runs.
            ok = sqlite3_bind_blob(statement, i + 1, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT)
                == SQLITE_OK;
        } else if (value.typeId() == QMetaType::Int || value.typeId() == QMetaType::LongLong) {
            ok = sqlite3_bind_int64(statement, i + 1, value.toLongLong()) == SQLITE_OK;
        } else {
            // Whatever is left binds as text, including a double: 1.5 is bound as "1.5".
            const QByteArray text = value.toString().toUtf8();
            ok = sqlite3_bind_text(statement, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT) == SQLITE_OK;
        }
    }
    // Requires SQLITE_DONE, so a statement that returns a row, such as a SELECT with a match,
    // counts as a failure.
    ok = ok && sqlite3_step(statement) == SQLITE_DONE;
    if (!ok)
        qWarning("sqlite: %s", sqlite3_errmsg(db));
    // The statement goes first, since sqlite3_close refuses a connection that still has one. The
    // error message above is read while the connection is open.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return ok;
}

ExclusiveLock::ExclusiveLock(const QString& path)
{
    if (sqlite3_open(QFile::encodeName(path).constData(), &m_connection) != SQLITE_OK)
        return;
    // Leaves WAL mode first, because there readers could carry on beside a writer.
    m_held = sqlite3_exec(m_connection, "PRAGMA journal_mode=DELETE; BEGIN EXCLUSIVE;", nullptr, nullptr, nullptr)
        == SQLITE_OK;
}

ExclusiveLock::~ExclusiveLock()
{
    if (m_held)
        sqlite3_exec(m_connection, "ROLLBACK;", nullptr, nullptr, nullptr);
    sqlite3_close(m_connection);
}

bool damageTablePages(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    const QByteArray header = file.read(100);
    if (header.size() < 100)
        return false;
    // Bytes 16 and 17 hold the page size, high byte first: 0x10 0x00 is 4096. The value 1 stands
    // for 65536, which does not fit in two bytes.
    const int pageSize
        = ((uchar(header[16]) << 8) | uchar(header[17])) == 1 ? 65536 : ((uchar(header[16]) << 8) | uchar(header[17]));
    const qint64 size = file.size();
    // A database of a single page has nothing after the first one to damage.
    if (size <= pageSize)
        return false;
    file.seek(pageSize);
    return file.write(QByteArray(size - pageSize, '\xA5')) == size - pageSize;
}

QByteArray captureStderr(const std::function<void()>& body)
{
    // Flushes text buffered earlier to the real stderr, so it does not end up in the capture.
    std::fflush(stderr);
    FILE* sink = std::tmpfile();
    // Redirecting the descriptor rather than the stream also catches direct writes to it and the
    // output of child processes that inherit it.
    const int saved = ::dup(STDERR_FILENO);
    ::dup2(::fileno(sink), STDERR_FILENO);
    body();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // The writes moved the offset that the sink shares with the duplicated descriptor, so reading
    // starts from the beginning again.
    std::rewind(sink);
    QByteArray captured;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, sink)) > 0)
        captured.append(buffer, qsizetype(n));
    std::fclose(sink);
    return captured;
}

} // namespace CollectorFixtures
