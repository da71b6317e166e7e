/*
 * Finds the window library relative to the running executable, loads it and returns its entry
 * point. load() goes through candidates() in order and settles on the first path that exists: if
 * that file does not load or lacks the symbol, it reports the failure and does not try the next.
 * The handle is not closed after success, so the returned function pointer stays valid.
 */
#include "launcher/windowlibrary.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace WindowLibrary {

QStringList candidates(const QString& executableDirectory)
{
    const QDir directory(executableDirectory);
    const QString name = QString::fromLatin1(WindowEntry::libraryFileName);
    return { directory.filePath(name),
        QDir::cleanPath(directory.filePath(QStringLiteral(VANTREL_WINDOW_LIBRARY_FROM_BINDIR) + u'/' + name)) };
}

Result<WindowEntry::Function> load(const QString& executableDirectory)
{
    const QStringList paths = candidates(executableDirectory);
    for (const QString& path : paths) {
        if (!QFileInfo::exists(path))
            continue;
        // Every symbol now: a library that does not fit this executable fails
        // here with the loader's message instead of ending the process later.
        void* handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return Result<WindowEntry::Function>::failure(QString::fromLocal8Bit(::dlerror()));
        void* entry = ::dlsym(handle, WindowEntry::symbolName);
        if (!entry) {
            return Result<WindowEntry::Function>::failure(
                path + QStringLiteral(" has no entry point ") + QString::fromLatin1(WindowEntry::symbolName));
        }
        return reinterpret_cast<WindowEntry::Function>(entry);
    }
    return Result<WindowEntry::Function>::failure(
        QStringLiteral("its library was not found (looked for ") + paths.join(QStringLiteral(", ")) + u')');
}

QString executableDirectory()
{
    // Linux keeps this link pointing at the running binary, so the result depends neither on
    // argv[0] nor on the current directory.
    return QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).absolutePath();
}

} // namespace WindowLibrary
