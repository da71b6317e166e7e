#pragma once

#include <QObject>

class QWidget;

// Qt destroys a window's native window and makes it again when the first web
// view appears in it (the view needs another kind of surface), and the X
// server meanwhile gives the keyboard to the root window: every shortcut and
// Tab would do nothing until the user clicked. The keeper hands the keyboard
// back to the new native window when the old one had it.
class KeyboardKeeper final : public QObject {
    Q_OBJECT
public:
    // Lives as long as the window.
    static void install(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
