#include "collectors/zevevstatedatabase.h"

#include <cstddef>
#include <cstdint>

// The Zevev agent's config.toml, for where it keeps its thread database.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto setting
        = ZevevStateDatabase::sqliteHomeSetting(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (setting && setting->isEmpty())
        __builtin_trap();
    return 0;
}
