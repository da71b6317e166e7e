#pragma once

#include <QElapsedTimer>
#include <QRect>
#include <QWidget>

class MenuBarView;

// The frameless window that carries the popover under (or over) the tray
// icon. It closes when the user clicks elsewhere.
class MenuBarPopover final : public QWidget {
    Q_OBJECT
public:
    explicit MenuBarPopover(QWidget* parent = nullptr);

    MenuBarView* view() const { return m_view; }

    // Opens next to `anchor` (global coordinates; an empty rectangle means
    // the pointer's position), measured for the screen under the pointer.
    void showAt(const QRect& anchor);
    // Opens, or closes when open. A click on the tray icon that itself
    // closed the popover does not open it again.
    void toggleAt(const QRect& anchor);

    // Where a popover of `size` goes for an icon at `anchor` on a screen
    // whose free area is `available`: centred under an icon in the upper half
    // of the screen, over one in the lower half, always inside the free area.
    static QPoint placement(const QRect& anchor, const QSize& size, const QRect& available);

Q_SIGNALS:
    void shownChanged(bool shown);

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void reposition();

    MenuBarView* m_view;
    QRect m_anchor;
    QElapsedTimer m_sinceHidden;
};
