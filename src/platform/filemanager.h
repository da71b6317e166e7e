#pragma once

#include "support/result.h"

#include <QString>

#include <functional>

class QObject;
class QUrl;

// Shows folders in the user's file manager. Never opens a file with the
// application that handles its type.
namespace FileManager {

// Asks org.freedesktop.FileManager1 to show the folder (or to select the
// file in its folder); when no file manager answers on the session bus, the
// folder itself (a file's own folder) is opened with `gio open`. A path that
// does not exist is ignored. Returns at once; reports nothing.
void reveal(const QString& path);
// The same, telling `done` on `context` whether a file manager or gio took it.
void revealReporting(const QString& path, QObject* context, std::function<void(const Status&)> done);

// Runs `gio open <uri>` and tells `done` on `context` whether it succeeded,
// with gio's own words when it did not.
void gioOpen(const QString& uri, QObject* context, std::function<void(const Status&)> done);

// Opens an http, https or mailto address with the desktop's default
// application (other schemes are refused) and tells `done` on `context`
// whether it could, in words a window can show.
void openUrlReporting(const QUrl& url, QObject* context, std::function<void(const Status&)> done);
// Opens a local file (a file: URL, which keeps a name's own bytes) with the
// application that handles its type, telling `done` the same.
void openFileReporting(const QUrl& file, QObject* context, std::function<void(const Status&)> done);

} // namespace FileManager
