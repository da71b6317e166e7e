/*
 * Puts an object on the session bus under the file manager's well-known name and notes each call
 * as one line of text. The constructor exports the object first and then competes for the name;
 * the destructor gives the name back and closes the connection.
 */
#include "support/fakefilemanager.h"

#include <QDeadlineTimer>
#include <QThread>
#include <QUuid>

using namespace Qt::StringLiterals;

// The random name gives each instance a bus connection of its own, since Qt hands back the
// existing connection when a name is used again.
FakeFileManager::FakeFileManager()
    : m_bus(QDBusConnection::connectToBus(
        QDBusConnection::SessionBus, u"fm-"_s + QUuid::createUuid().toString(QUuid::WithoutBraces)))
{
    registered = m_bus.registerObject(u"/org/freedesktop/FileManager1"_s, this, QDBusConnection::ExportAllSlots);
    // Suites run side by side on one session bus; another suite's fake may
    // hold the name for a moment.
    for (QDeadlineTimer deadline(15000); registered && !deadline.hasExpired(); QThread::msleep(50)) {
        if (m_bus.registerService(u"org.freedesktop.FileManager1"_s))
            return;
    }
    // Reached without the name after 15 seconds, or at once when the object could not be exported.
    registered = false;
}

FakeFileManager::~FakeFileManager()
{
    m_bus.unregisterService(u"org.freedesktop.FileManager1"_s);
    QDBusConnection::disconnectFromBus(m_bus.name());
}

void FakeFileManager::ShowFolders(const QStringList& uris, const QString&) { calls << u"folders "_s + uris.join(u' '); }

void FakeFileManager::ShowItems(const QStringList& uris, const QString&) { calls << u"items "_s + uris.join(u' '); }
