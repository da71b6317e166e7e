#pragma once

#include "support/result.h"

#include <QString>

#include <functional>

class QObject;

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

} // namespace FileManager
