#pragma once

#include "support/result.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QObject;

// The desktop's own file chooser, through the desktop portal
// (org.freedesktop.portal.FileChooser on the session bus): it looks like the
// rest of the desktop, whatever toolkit drew it.
namespace PortalFileChooser {

struct Request {
    QString title;
    QString acceptLabel;
    QUrl start; // the folder it opens in; none: the portal's own choice
    bool folders = false; // chooses folders instead of files
    bool multiple = false;
    QString parentWindow; // "x11:<hex window id>", or empty
};

// Shows the chooser. `done` gets, on `context`, the chosen URLs (none when the
// user cancelled), or a failure when there is no portal that offers the
// chooser or it ended without an answer: the caller then asks another way.
void open(const Request& request, QObject* context, std::function<void(const Result<QList<QUrl>>&)> done);

} // namespace PortalFileChooser
