#pragma once

#include <QString>

// Shows folders in the user's file manager. Never opens a file with the
// application that handles its type.
namespace FileManager {

// Asks org.freedesktop.FileManager1 to show the folder (or to select the
// file in its folder); when no file manager answers on the session bus, the
// folder itself (a file's own folder) is opened with `gio open`. A path that
// does not exist is ignored. Returns at once; reports nothing.
void reveal(const QString& path);

} // namespace FileManager
