#pragma once

#include "support/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

// Strictly read-only access to another program's SQLite database: every call
// opens its own connection, uses it for one piece of work and closes it. A
// read that fails part-way (a busy database, an I/O error) is reported as a
// failure, never as a shorter or empty result.
namespace SQLiteReadonly {

enum class ErrorCode {
    OpenFailed = 1, // the database could not be opened
    PrepareFailed = 2, // the statement could not be prepared or bound
    ReadFailed = 3, // stepping through the results failed (busy, I/O, corruption)
};

struct Error {
    ErrorCode code = ErrorCode::OpenFailed;
    QString description; // the library's message: what callers show or print

    static QString domain() { return QStringLiteral("SQLiteReadonly"); }
};

// Column name → column value as text (NULL as the empty text).
using Row = QHash<QString, QString>;
using Rows = QList<Row>;

// The URI the database is opened by: the path percent-encoded, so that '?',
// '#' and '%' in a file name stay part of the name, and mode=ro.
QByteArray uriFor(const QString& path);

// A connection opened read-only (URI, full mutex, 250 ms busy timeout); pair
// with close(). withConnection() does both.
Result<sqlite3*, Error> open(const QString& path);
void close(sqlite3* connection);

// Prepares `sql` on `connection`, binds `bindings` as text to the parameters
// ?1, ?2, … in order, and calls `onRow` with the statement for every row.
// The result is the number of rows seen.
Result<qsizetype, Error> forEachRow(sqlite3* connection, const QString& sql, const QStringList& bindings,
    const std::function<void(sqlite3_stmt*)>& onRow);

// The value of `column` in the statement's current row as bytes (a blob, or
// text as UTF-8; null for NULL), valid until the statement steps on.
QByteArrayView columnBytes(sqlite3_stmt* statement, int column);

// Runs `body(connection)` on a fresh read-only connection and closes it
// afterwards in every case. `body` returns a Result<T, Error>.
template <typename Body>
auto withConnection(const QString& path, Body&& body) -> decltype(body(std::declval<sqlite3*>()))
{
    using Outcome = decltype(body(std::declval<sqlite3*>()));
    auto opened = open(path);
    if (!opened)
        return Outcome::failure(opened.error());
    struct Closer {
        sqlite3* connection;
        ~Closer() { close(connection); }
    } closer { opened.value() };
    return std::forward<Body>(body)(closer.connection);
}

// The rows of one statement, every column read as text.
Result<Rows, Error> query(const QString& path, const QString& sql, const QStringList& bindings = {});

} // namespace SQLiteReadonly
