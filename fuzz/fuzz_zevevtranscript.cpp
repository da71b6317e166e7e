/*
 * Writes the input to a file and loads it by URL; the result is dropped, so only a crash fails.
 */
#include "chat/chathistoryindex.h"
#include "fuzzsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

// A Zevev rollout transcript as the history import reads it.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ensureApplication();
    static QTemporaryDir folder;
    const QString path = folder.path() + QStringLiteral("/rollout.jsonl");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return 0;
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    // Closing flushes QFile's buffer, so the loader finds all the bytes on disk.
    file.close();
    ChatHistoryIndex::loadZevevMessages(QUrl::fromLocalFile(path));
    return 0;
}
