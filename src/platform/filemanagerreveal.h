#pragma once

#include <QString>

// Asks the desktop's file manager (org.freedesktop.FileManager1) to show its
// folder with the item selected. Never opens the item itself. Returns at once;
// without a file manager on the session bus nothing happens.
namespace FileManagerReveal {

void showItem(const QString& path);

} // namespace FileManagerReveal
