#pragma once

#include "support/result.h"

#include <QString>

class DesktopServices;
class QUrl;
class QWidget;

// Handing something to another program (a browser, the file manager, the
// application of a file) and saying so when it fails: the failure shows in
// a banner at the top of the window that asked, until it is dismissed or the
// next hand-off of that window succeeds. Nothing is shown for a success.
namespace HandOff {

void openUrl(DesktopServices& desktop, const QUrl& url, QWidget* near);
void reveal(DesktopServices& desktop, const QString& path, QWidget* near);
// Views that hold no desktop services use the desktop's own.
void openUrl(const QUrl& url, QWidget* near);
void reveal(const QString& path, QWidget* near);
// A web or mail address as openUrl(), a local file with the application of its type.
void open(const QUrl& url, QWidget* near);

// Shows (or, for a success, removes) the banner of `near`'s window.
void report(QWidget* near, const Status& outcome);
// The banner now shown over `window`, or null.
QWidget* banner(const QWidget* window);

} // namespace HandOff
