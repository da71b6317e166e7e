#pragma once

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdlib>

#include "collectors/zstdstream.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

// Readers that reach Qt's application-wide state need an application object.
inline void ensureApplication()
{
    static int argc = 1;
    static char name[] = "vantrel-fuzz";
    static char* argv[] = { name, nullptr };
    static QCoreApplication* app = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    (void)app;
}

// The input as one JSON object, as a line reader gets it; none when the
// bytes are no object.
inline bool jsonObject(const uint8_t* data, size_t size, QJsonObject& object)
{
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)));
    if (!document.isObject())
        return false;
    object = document.object();
    return true;
}

// An input that starts like a zstd frame is read as a compressed rollout is:
// through the streaming decoder, from a file, up to `maxPlain` plain bytes.
// The decoder's bound is lowered below that, so that an input expanding past
// it is cut as the readers cut it. Any other input is taken as it stands.
inline QByteArray plainInput(const uint8_t* data, size_t size, qint64 maxPlain = qint64(8) << 20)
{
    constexpr quint64 bound = quint64(4) << 20;
    static const bool bounded = (ZstdStream::setPlainByteLimit(bound), true);
    (void)bounded;
    static const unsigned char magic[] = { 0x28, 0xb5, 0x2f, 0xfd };
    if (size < sizeof magic || std::memcmp(data, magic, sizeof magic) != 0)
        return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    QByteArray plain;
    const int fd = ::memfd_create("rollout.jsonl.zst", MFD_CLOEXEC);
    if (fd < 0)
        return plain;
    if (::write(fd, data, size) == ssize_t(size)) {
        // Half the inputs get less of the floor, as a reading whose
        // allowance ran low hands out.
        const quint64 floor = (size % 2 == 0) ? bound - 1 - size % 4096 : bound;
        ZstdStream stream(fd, ZstdStream::Grant { floor, ZstdStream::fullGrant().stretch });
        char buffer[1 << 14];
        for (qint64 n = 0; plain.size() < maxPlain && (n = stream.read(buffer, sizeof buffer)) > 0;)
            plain.append(buffer, n);
        if (quint64(plain.size()) > ZstdStream::limitFor(qint64(size), floor))
            std::abort();
        // Only a stream whose floor was lowered says it ran out of it.
        if (stream.isOverBudget() && floor == bound)
            std::abort();
        // Reading again from an earlier offset decodes from the start once more.
        if (plain.size() > 1 && stream.readAt(buffer, 1, 1) == 1 && buffer[0] != plain[1])
            std::abort();
    }
    ::close(fd);
    return plain;
}
