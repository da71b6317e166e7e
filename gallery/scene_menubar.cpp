#include "galleryscene.h"

#include "ui/menubar/menubarview.h"

using namespace Qt::StringLiterals;

namespace {

LocalPort server(int port, qint32 pid, const QString& command, const QString& folder)
{
    LocalPort p;
    p.port = port;
    p.pid = pid;
    p.command = command;
    p.address = u"127.0.0.1"_s;
    p.cwd = folder;
    return p;
}

} // namespace

// The tray popover after "Open :5173" found no browser: the desktop's words
// under the servers.
VANTREL_GALLERY_SCENE({
    .name = u"menubar-handoff-failed"_s,
    .build =
        [](const QDir&) {
            auto* view = new MenuBarView;
            MenuBarState state;
            state.developmentPorts = { server(5173, 4242, u"node"_s, u"/home/sam/code/storefront"_s),
                server(8000, 4318, u"python3"_s, u"/home/sam/code/api"_s) };
            state.nextFreePort = 3000;
            state.lastPortScanAt = QDateTime::currentDateTime();
            view->setState(state);
            view->showHandOff(Status::failure(u"gio: http://localhost:5173: Failed to find default application for "
                                              u"content type \u2018x-scheme-handler/http\u2019"_s));
            return static_cast<QWidget*>(view);
        },
})
