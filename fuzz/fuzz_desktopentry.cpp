#include "platform/desktopentries.h"

#include <cstddef>
#include <cstdint>

// An installed application's .desktop file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = QStringLiteral("/usr/share/applications/fuzz.desktop");
    const auto entry
        = DesktopEntries::parse(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)), path);
    if (entry && (entry->path != path || entry->id != QLatin1String("fuzz.desktop")))
        __builtin_trap();
    return 0;
}
