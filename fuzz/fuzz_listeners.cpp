#include "collectors/localportcollector.h"

#include <cstddef>
#include <cstdint>

// The listing of listening sockets and the working folders of their
// processes, as the port scan reads them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    LocalPortCollector::parseListeners(text);
    LocalPortCollector::parseWorkingDirectories(text);
    for (const QString& field : text.split(QLatin1Char('\n'))) {
        LocalPortCollector::parseSocketName(field);
        LocalPortCollector::parsePid(field);
    }
    return 0;
}
