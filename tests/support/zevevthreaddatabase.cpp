/*
 * Builds an SQLite file with one threads table and fills it row by row, where the column list
 * gives both the keys looked up in the caller's map and the position of each bound value.
 */
#include "zevevthreaddatabase.h"

#include "collectors/zevevstatedatabase.h"

#include <QDir>
#include <QFileInfo>

#include <sqlite3.h>

// The order must match CREATE TABLE below: INSERT names no columns, so its thirteen placeholders
// are filled by position.
const QStringList ZevevThreadDatabase::columns { QStringLiteral("id"), QStringLiteral("title"),
    QStringLiteral("first_user_message"), QStringLiteral("cwd"), QStringLiteral("created_at"),
    QStringLiteral("created_at_ms"), QStringLiteral("updated_at"), QStringLiteral("updated_at_ms"),
    QStringLiteral("rollout_path"), QStringLiteral("sandbox_policy"), QStringLiteral("archived"),
    QStringLiteral("recency_at_ms"), QStringLiteral("recency_at") };

ZevevThreadDatabase::ZevevThreadDatabase(const QString& where)
{
    const QString path = where.isEmpty() ? ZevevStateDatabase::path() : where;
    // SQLite creates a missing file but not its folders.
    QDir().mkpath(QFileInfo(path).absolutePath());
    sqlite3_open(path.toUtf8().constData(), &m_db);
    exec("CREATE TABLE IF NOT EXISTS threads(id TEXT PRIMARY KEY, title TEXT, first_user_message TEXT, cwd TEXT,"
         " created_at INTEGER, created_at_ms INTEGER, updated_at INTEGER, updated_at_ms INTEGER,"
         " rollout_path TEXT, sandbox_policy TEXT, archived INTEGER, recency_at_ms INTEGER, recency_at INTEGER)");
}

ZevevThreadDatabase::~ZevevThreadDatabase() { sqlite3_close(m_db); }

bool ZevevThreadDatabase::exec(const char* sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

bool ZevevThreadDatabase::insert(const QVariantMap& thread)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, "INSERT INTO threads VALUES(?,?,?,?,?,?,?,?,?,?,?,?,?)", -1, &statement, nullptr)
        != SQLITE_OK)
        return false;
    // SQLite counts parameters from 1, so title, at index 1, binds to 2.
    for (int i = 0; i < columns.size(); ++i) {
        const QVariant value = thread.value(columns.at(i));
        if (!value.isValid()) {
            sqlite3_bind_null(statement, i + 1);
        } else if (value.typeId() == QMetaType::QString) {
            const QByteArray text = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which are gone before the step runs.
            sqlite3_bind_text(statement, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        } else {
            sqlite3_bind_int64(statement, i + 1, value.toLongLong());
        }
    }
    // A second row with the same id breaks the primary key and gives false here.
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    sqlite3_finalize(statement);
    return done;
}
