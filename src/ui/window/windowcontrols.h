#pragma once

#include <QWidget>

// Close, minimise and maximise for a window that draws its own title bar:
// three small round buttons at the window's top-left corner, over the
// content. They show their colours and glyphs while the pointer is over them.
class WindowControls final : public QWidget {
    Q_OBJECT
public:
    explicit WindowControls(QWidget* window);

    // The room headers leave free at the top-left for the controls.
    static constexpr int reservedWidth = 78;
    static constexpr int titleBarHeight = 28;

    enum class Button { None, Close, Minimize, Maximize };
    Button buttonAt(const QPointF& position) const;
    QRectF buttonRect(Button button) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QWidget* m_window;
    bool m_hovered = false;
    Button m_pressed = Button::None;
};
