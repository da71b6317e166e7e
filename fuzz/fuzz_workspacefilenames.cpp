#include "chat/files/workspacefilesystem.h"

#include "fuzzsupport.h"

#include <cstddef>
#include <cstdint>

// A file name as a directory listing hands it over, any bytes at all: it
// travels through the model and back to the file system unchanged, and the
// name shown for it stays on one line without control or bidi-format characters.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureApplication();
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString name = WorkspaceFileSystem::decodeName(bytes);
    if (WorkspaceFileSystem::encodeName(name) != bytes)
        __builtin_trap();
    const QString shown = WorkspaceFileSystem::displayName(name);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const char16_t c = shown[i].unicode();
        if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F) || (c >= 0x202A && c <= 0x202E)
            || (c >= 0x2066 && c <= 0x2069))
            __builtin_trap();
        if (QChar::isHighSurrogate(c)) {
            if (i + 1 >= shown.size() || !shown[i + 1].isLowSurrogate())
                __builtin_trap();
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            __builtin_trap();
        }
    }
    return 0;
}
