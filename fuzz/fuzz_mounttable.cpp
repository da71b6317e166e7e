#include "chat/files/workspacefilesystem.h"

#include "fuzzsupport.h"

#include <cstddef>
#include <cstdint>

// The mount table as the kernel lists it, any bytes at all: the mount point
// found for a path is "/" or a folder the path lies in.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureApplication();
    const QByteArrayView table(reinterpret_cast<const char*>(data), qsizetype(size));
    for (const QByteArray& path : { QByteArray("/home/me/project/a.txt"), QByteArray("/") }) {
        const QByteArray point = WorkspaceFileSystem::mountPoint(path, table);
        if (point != "/" && path != point && !path.startsWith(QByteArray(point + '/')))
            __builtin_trap();
    }
    return 0;
}
