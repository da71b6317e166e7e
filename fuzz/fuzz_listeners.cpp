#include "collectors/localportcollector.h"

#include <cstddef>
#include <cstdint>

// The kernel's tables of TCP sockets, as the port scan reads them: the first
// byte picks the IPv4 or the IPv6 layout.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const bool ipv6 = data[0] & 1;
    const QByteArrayView table(reinterpret_cast<const char*>(data) + 1, qsizetype(size - 1));
    for (const LocalPortCollector::TableListener& listener : LocalPortCollector::parseTcpTable(table, ipv6)) {
        if (listener.port < 1 || listener.port > 65535 || listener.inode == 0 || listener.address.isEmpty())
            __builtin_trap();
    }
    return 0;
}
