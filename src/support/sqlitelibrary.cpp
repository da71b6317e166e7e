/*
 * Opens the SQLite shared library by hand and fills a table of function pointers from it, once per
 * process. The public load() runs the file-local load() under a once flag and keeps the outcome in
 * a static. That outcome is either a complete table or an error text, so callers never meet a
 * half-filled table.
 */
#include "support/sqlitelibrary.h"

#include <dlfcn.h>

#include <mutex>

namespace {

struct Loaded {
    SQLiteLibrary functions;
    QString error; // empty once every function is resolved
};

template <typename Function> bool resolve(void* handle, const char* name, Function& function)
{
    function = reinterpret_cast<Function>(::dlsym(handle, name));
    return function != nullptr;
}

Loaded load()
{
    const auto failure = [] {
        const char* reason = ::dlerror();
        return Loaded { {},
            QStringLiteral("SQLite could not be loaded: ")
                + (reason ? QString::fromLocal8Bit(reason) : QString::fromLatin1(SQLiteLibrary::fileName)) };
    };
    void* handle = ::dlopen(SQLiteLibrary::fileName, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return failure();
    Loaded loaded;
    SQLiteLibrary& f = loaded.functions;
    // The chain stops at the first missing symbol, so the dlerror() text read afterwards is about
    // that one.
    const bool complete = resolve(handle, "sqlite3_open_v2", f.open_v2) && resolve(handle, "sqlite3_close", f.close)
        && resolve(handle, "sqlite3_errmsg", f.errmsg) && resolve(handle, "sqlite3_busy_timeout", f.busy_timeout)
        && resolve(handle, "sqlite3_prepare_v2", f.prepare_v2) && resolve(handle, "sqlite3_bind_text", f.bind_text)
        && resolve(handle, "sqlite3_step", f.step) && resolve(handle, "sqlite3_finalize", f.finalize)
        && resolve(handle, "sqlite3_column_count", f.column_count)
        && resolve(handle, "sqlite3_column_name", f.column_name)
        && resolve(handle, "sqlite3_column_text", f.column_text)
        && resolve(handle, "sqlite3_column_blob", f.column_blob)
        && resolve(handle, "sqlite3_column_bytes", f.column_bytes);
    if (!complete) {
        // The reason is read before dlclose(), which could replace it; the assignment also clears
        // the pointers resolved so far.
        loaded = failure();
        ::dlclose(handle);
    }
    // Otherwise the library stays loaded for the rest of the process.
    return loaded;
}

} // namespace

Result<const SQLiteLibrary*> SQLiteLibrary::load()
{
    static std::once_flag once;
    static Loaded loaded;
    // Threads that arrive during the first load wait here. Without the leading ::, load() would
    // name this member function itself.
    std::call_once(once, [] { loaded = ::load(); });
    if (!loaded.error.isEmpty())
        return Result<const SQLiteLibrary*>::failure(loaded.error);
    return &loaded.functions;
}
