#pragma once

#include <QObject>

class QWidget;

// A window that holds a web view draws through OpenGL composition from the
// moment the view's first frame is made: from then on Qt composes the whole
// window for every repaint, however small, and a blinking caret costs a full
// frame twice a second.
//
// While no such view is on screen there is nothing to compose, so the window
// flushes only what changed, as it did before; the first view that shows
// again brings composition back, with one full repaint so that nothing drawn
// meanwhile is missing from it. While a view is on screen, a small repaint
// away from it that leaves its frames alone (a caret's blink) is flushed
// alone too, and goes with the window's next composed picture.
//
// Installed once on the application, on X11. A window whose composition was
// forced (QT_WIDGETS_RHI) is left as it is.
class QVWindowComposition final : public QObject {
public:
    explicit QVWindowComposition(QObject* parent = nullptr);

    // Whether `window` composes its repaints, as Qt will flush it next.
    static bool composes(const QWidget* window);
    // When `window` last composed a picture, in milliseconds from a fixed
    // point: a new value is a new composed picture.
    static qint64 lastComposed(const QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followSoon(QWidget* widget);
    void follow(QWidget* window);
};
