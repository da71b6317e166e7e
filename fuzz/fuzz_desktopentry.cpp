#include "platform/autostartentry.h"
#include "platform/desktopentries.h"

#include <cstddef>
#include <cstdint>

// An installed application's .desktop file, or the login entry.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = QStringLiteral("/usr/share/applications/fuzz.desktop");
    const auto entry
        = DesktopEntries::parse(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)), path);
    if (entry && (entry->path != path || entry->id != QLatin1String("fuzz.desktop")))
        __builtin_trap();
    // The login entry's Exec line, read to learn which program it starts.
    if (entry) {
        const auto arguments = AutostartEntry::execArguments(entry->exec);
        if (arguments && entry->exec.trimmed().isEmpty() && !arguments->isEmpty())
            __builtin_trap();
    }
    return 0;
}
