#pragma once

#include <QString>

// The window is a library of its own (libvantrel-window.so), loaded by the
// small `vantrel` executable only when a window is wanted, so that the
// display-free commands never load the window system. This is its one
// exported function: it owns the process from QApplication to exit and
// returns the exit status.
extern "C" __attribute__((visibility("default"))) int vantrel_window_main(int argc, char* argv[]);

namespace WindowEntry {

using Function = int (*)(int argc, char* argv[]);
inline constexpr char symbolName[] = "vantrel_window_main";
inline constexpr char libraryFileName[] = "libvantrel-window.so";

// What `vantrel` says, and exits 1 with, when there is no display it can reach.
inline QString noDisplayMessage()
{
    return QStringLiteral("Vantrel: no display to open a window on (DISPLAY and WAYLAND_DISPLAY name none that "
                          "answers). Start it in a desktop session; \"vantrel --dump\" prints a snapshot "
                          "without one.\n");
}

} // namespace WindowEntry
