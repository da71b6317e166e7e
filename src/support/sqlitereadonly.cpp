/*
 * Runs SQL on a database file through the function table that SQLiteLibrary loads. open() is the
 * step that copes with a library that cannot be loaded; the helpers after it take the table for
 * granted and so need a connection that open() returned. query() builds on the rest:
 * withConnection() opens and closes, forEachRow() prepares, binds and steps, and a callback copies
 * each row into a hash before the statement moves on.
 */
#include "sqlitereadonly.h"

#include "support/sqlitelibrary.h"

#include <QUrl>

namespace {

constexpr int busyTimeoutMs = 250;

// The functions, once a connection is open: opening one loaded them.
const SQLiteLibrary& sqlite() { return *SQLiteLibrary::load().value(); }

// Call this before anything else uses the connection: SQLite keeps only the message of the latest
// call, and the text is copied here.
SQLiteReadonly::Error errorOf(SQLiteReadonly::ErrorCode code, sqlite3* connection)
{
    return { code, QString::fromUtf8(sqlite().errmsg(connection)) };
}

// Finalizes on every way out of forEachRow(), after the returned error has been built. The pointer
// stays null when preparing failed.
struct StatementFinalizer {
    sqlite3_stmt* statement = nullptr;
    ~StatementFinalizer()
    {
        if (statement)
            sqlite().finalize(statement);
    }
};

} // namespace

namespace SQLiteReadonly {

QByteArray uriFor(const QString& path)
{
    QByteArray encoded = QUrl::toPercentEncoding(path, "/");
    // An empty authority keeps a path that starts with "//" from being read
    // as a host name.
    if (encoded.startsWith('/'))
        encoded.prepend("//");
    return "file:" + encoded + "?mode=ro";
}

Result<sqlite3*, Error> open(const QString& path)
{
    if (path.isEmpty()) // SQLite would open a private temporary database instead
        return Result<sqlite3*, Error>::failure({ ErrorCode::OpenFailed, QStringLiteral("unable to open") });
    const auto library = SQLiteLibrary::load();
    if (!library)
        return Result<sqlite3*, Error>::failure({ ErrorCode::OpenFailed, library.error() });
    const SQLiteLibrary& api = *library.value();
    sqlite3* connection = nullptr;
    const int status = api.open_v2(
        uriFor(path).constData(), &connection, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (status != SQLITE_OK || !connection) {
        Error error { ErrorCode::OpenFailed,
            connection ? QString::fromUtf8(api.errmsg(connection)) : QStringLiteral("unable to open") };
        // SQLite can hand out a connection even when opening fails, and it must be closed. Its
        // message is copied first because it belongs to the connection.
        if (connection)
            api.close(connection);
        return Result<sqlite3*, Error>::failure(std::move(error));
    }
    api.busy_timeout(connection, busyTimeoutMs);
    return connection;
}

void close(sqlite3* connection)
{
    // Null also covers the case where the library never loaded and sqlite() would have no table to
    // return.
    if (connection)
        sqlite().close(connection);
}

Result<qsizetype, Error> forEachRow(sqlite3* connection, const QString& sql, const QStringList& bindings,
    const std::function<void(sqlite3_stmt*)>& onRow)
{
    using Outcome = Result<qsizetype, Error>;
    const SQLiteLibrary& api = sqlite();
    const QByteArray text = sql.toUtf8();
    StatementFinalizer prepared;
    // SQL with no statement in it, such as a lone comment, prepares without an error but leaves
    // the pointer null; that counts as a failure too.
    if (api.prepare_v2(connection, text.constData(), -1, &prepared.statement, nullptr) != SQLITE_OK
        || !prepared.statement)
        return Outcome::failure(errorOf(ErrorCode::PrepareFailed, connection));
    for (qsizetype i = 0; i < bindings.size(); ++i) {
        const QByteArray value = bindings.at(i).toUtf8();
        // SQLite numbers parameters from 1. SQLITE_TRANSIENT makes it copy the bytes, which
        // `value` frees at the end of this pass.
        if (api.bind_text(prepared.statement, int(i + 1), value.constData(), int(value.size()), SQLITE_TRANSIENT)
            != SQLITE_OK)
            return Outcome::failure(errorOf(ErrorCode::PrepareFailed, connection));
    }
    qsizetype rows = 0;
    for (;;) {
        const int status = api.step(prepared.statement);
        if (status == SQLITE_DONE)
            return rows;
        // Rows before the failure have already gone to `onRow`, so a caller that collects them
        // must drop them, as query() does.
        if (status != SQLITE_ROW)
            return Outcome::failure(errorOf(ErrorCode::ReadFailed, connection));
        ++rows;
        if (onRow)
            onRow(prepared.statement);
    }
}

QByteArrayView columnBytes(sqlite3_stmt* statement, int column)
{
    const SQLiteLibrary& api = sqlite();
    // SQLite gives a null pointer for an empty blob as well as for NULL. Asking for text next
    // tells them apart: an empty value yields a non-null view of length 0, NULL a null view.
    const void* bytes = api.column_blob(statement, column);
    if (!bytes) // an empty blob, or NULL
        bytes = api.column_text(statement, column);
    if (!bytes)
        return {};
    // The length is asked for last, so that it fits the form the value was just read in.
    return QByteArrayView(static_cast<const char*>(bytes), api.column_bytes(statement, column));
}

Result<Rows, Error> query(const QString& path, const QString& sql, const QStringList& bindings)
{
    return withConnection(path, [&](sqlite3* connection) -> Result<Rows, Error> {
        Rows rows;
        const SQLiteLibrary& api = sqlite();
        const auto read = forEachRow(connection, sql, bindings, [&rows, &api](sqlite3_stmt* statement) {
            Row row;
            const int columns = api.column_count(statement);
            for (int column = 0; column < columns; ++column) {
                const auto* value = reinterpret_cast<const char*>(api.column_text(statement, column));
                // Two columns of the same name share one entry, and the later one wins.
                row.insert(QString::fromUtf8(api.column_name(statement, column)),
                    value ? QString::fromUtf8(value) : QString());
            }
            rows.append(std::move(row));
        });
        if (!read)
            return Result<Rows, Error>::failure(read.error());
        return rows;
    });
}

} // namespace SQLiteReadonly
