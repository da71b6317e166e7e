#pragma once

class QAbstractButton;
class QMenu;

// A button's menu, shown rather than run. QToolButton's own menu (setMenu)
// runs in an event loop of its own while it is open, in which the page, the
// pane or the app may go from under the button.
namespace QVMenuPopup {

// Each click shows `menu` below `button`, or above it where the window has
// no room below. Assistive technology hears a button that opens a menu, as
// with QToolButton's own.
void attach(QAbstractButton* button, QMenu* menu);

} // namespace QVMenuPopup
