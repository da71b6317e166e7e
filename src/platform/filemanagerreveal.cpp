/*
 * Sends one ShowItems call over the session bus, passing the path as an encoded file URI.
 */
#include "platform/filemanagerreveal.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QUrl>

using namespace Qt::StringLiterals;

void FileManagerReveal::showItem(const QString& path)
{
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s,
        u"/org/freedesktop/FileManager1"_s, u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    call << QStringList { QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded) } << QString();
    // NoBlock sends the message without waiting, so a failure is not noticed here.
    QDBusConnection::sessionBus().call(call, QDBus::NoBlock);
}
