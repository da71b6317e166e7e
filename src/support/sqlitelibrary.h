#pragma once

#include "support/result.h"

#include <sqlite3.h>

// The SQLite functions the read-only access calls, resolved from the shared
// library the first time a database is opened. A program that never opens
// one never loads SQLite, whose library binds all of its symbols at load;
// one that has it already (the window) gets that same copy, so every
// connection in the process shares one library and its file locks.
struct SQLiteLibrary final {
    decltype(&::sqlite3_open_v2) open_v2 = nullptr;
    decltype(&::sqlite3_close) close = nullptr;
    decltype(&::sqlite3_errmsg) errmsg = nullptr;
    decltype(&::sqlite3_busy_timeout) busy_timeout = nullptr;
    decltype(&::sqlite3_prepare_v2) prepare_v2 = nullptr;
    decltype(&::sqlite3_bind_text) bind_text = nullptr;
    decltype(&::sqlite3_step) step = nullptr;
    decltype(&::sqlite3_finalize) finalize = nullptr;
    decltype(&::sqlite3_column_count) column_count = nullptr;
    decltype(&::sqlite3_column_name) column_name = nullptr;
    decltype(&::sqlite3_column_text) column_text = nullptr;
    decltype(&::sqlite3_column_blob) column_blob = nullptr;
    decltype(&::sqlite3_column_bytes) column_bytes = nullptr;

    // Any thread: the table, loaded by the first call, or why SQLite could
    // not be loaded (every later call gives the same answer).
    static Result<const SQLiteLibrary*> load();

    static constexpr char fileName[] = "libsqlite3.so.0";
};
