#pragma once

#include "ui/chat/chatworkspacewidth.h"

#include <QWidget>

#include <optional>

// The strip between the conversation and the task workspace: dragging it
// chooses the workspace's width, a double click restores the default width.
// Every width it reports lies within its allowed range.
class ChatWorkspaceResizeHandle final : public QWidget {
    Q_OBJECT
public:
    explicit ChatWorkspaceResizeHandle(QWidget* parent = nullptr);

    double shownWidth() const { return m_width; }
    void setShownWidth(double width);
    ChatWorkspaceWidth::Range allowedRange() const { return m_range; }
    void setAllowedRange(const ChatWorkspaceWidth::Range& range);
    bool isHighlighted() const { return m_hovering || m_dragStartWidth.has_value(); }
    // Asks for this width (kept within the allowed range), as a drag would.
    void requestWidth(double width);

    QSize sizeHint() const override;

Q_SIGNALS:
    void resized(double width);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void report(double width);
    void updateAccessibleValue();

    double m_width = ChatWorkspaceWidth::defaultWidth;
    ChatWorkspaceWidth::Range m_range;
    std::optional<double> m_dragStartWidth;
    std::optional<double> m_pressX;
    bool m_hovering = false;
};
