#pragma once

#include <QPoint>
#include <QWidget>

#include <optional>

// A transparent strip that takes all free width of its row (at least
// `minLength`) and all of its height, and moves the window when pressed and
// dragged. A double click maximises or restores the window.
class WindowDragArea final : public QWidget {
    Q_OBJECT
public:
    explicit WindowDragArea(int minLength = 0, QWidget* parent = nullptr);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Set while the window is moved by hand, where the window system offers no move.
    std::optional<QPoint> m_manualOffset;
};
