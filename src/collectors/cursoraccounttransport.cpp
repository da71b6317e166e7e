/*
 * Finds the network library at run time and obtains transports from its entry point. load() tries
 * a copy already in the process, then files at two paths, and entryOf() looks up the symbol in the
 * handle that came back. open() keeps that outcome and calls the entry point for each caller, who
 * owns the returned object.
 */
#include "collectors/cursoraccounttransport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <dlfcn.h>

namespace {

struct Library {
    CursorAccountTransport::Entry entry = nullptr;
    QString error;
};

Library entryOf(void* handle, const QString& path)
{
    if (void* entry = ::dlsym(handle, CursorAccountTransport::entryName))
        return { reinterpret_cast<CursorAccountTransport::Entry>(entry), {} };
    return { nullptr,
        path + QStringLiteral(" has no entry point ") + QString::fromLatin1(CursorAccountTransport::entryName) };
}

// The copy a program linked in, else the one beside the executable (a build
// tree) or in the installed library folder.
Library load()
{
    const QString name = QString::fromLatin1(CursorAccountTransport::libraryFileName);
    // RTLD_NOLOAD loads nothing: it gives a handle only when the library is already in the
    // process.
    if (void* handle = ::dlopen(CursorAccountTransport::libraryFileName, RTLD_NOW | RTLD_NOLOAD))
        return entryOf(handle, name);
    const QDir directory(QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath());
    const QStringList paths { directory.filePath(name),
        QDir::cleanPath(directory.filePath(QStringLiteral(VANTREL_NETWORK_LIBRARY_FROM_BINDIR) + u'/' + name)) };
    for (const QString& path : paths) {
        if (!QFileInfo::exists(path))
            continue;
        void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        // A file that exists but does not load ends the search with the loader's own message.
        if (!handle)
            return { nullptr, QString::fromLocal8Bit(::dlerror()) };
        return entryOf(handle, path);
    }
    return { nullptr,
        QStringLiteral("the network library was not found (looked for ") + paths.join(QStringLiteral(", ")) + u')' };
}

} // namespace

Result<std::unique_ptr<CursorAccountTransport>> CursorAccountTransport::open()
{
    // Initialised once, even with concurrent callers; a failure is kept too, so later calls repeat
    // it without searching again.
    static const Library library = load();
    if (!library.entry)
        return Result<std::unique_ptr<CursorAccountTransport>>::failure(library.error);
    return std::unique_ptr<CursorAccountTransport>(library.entry());
}
