#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

struct sqlite3;

// Zevev's own thread database, as the agent would have written it, for the
// tests of the history import.
class ZevevThreadDatabase final {
public:
    static const QStringList columns;

    // Creates the file (by default where the agent keeps it) and its "threads" table.
    explicit ZevevThreadDatabase(const QString& path = {});
    ~ZevevThreadDatabase();
    ZevevThreadDatabase(const ZevevThreadDatabase&) = delete;
    ZevevThreadDatabase& operator=(const ZevevThreadDatabase&) = delete;

    bool exec(const char* sql);
    // One row; columns that `thread` lacks are NULL, strings are bound as
    // text and everything else as integers.
    bool insert(const QVariantMap& thread);

private:
    sqlite3* m_db = nullptr;
};
