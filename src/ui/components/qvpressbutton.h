#pragma once

#include <QAbstractButton>

class QVAnimatedValue;

// The one button behaviour of the interface: while pressed the drawn button
// shrinks to `pressedScale` about its centre (not under Reduce Motion) and
// fades to `pressedOpacity`; a disabled button is drawn at opacity 0.48. The
// press animates with QVMotion::press, the enabled change with QVMotion::state.
// Subclasses draw their look in paintButton(); the base applies scale and
// opacity around it. The hover flag is tracked for subclasses that change
// with it (hoverProgress() runs from 0 to 1 along QVMotion::hover).
class QVPressButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr qreal defaultPressedScale = 0.975;
    static constexpr qreal defaultPressedOpacity = 0.82;
    static constexpr qreal rowPressedScale = 0.992;
    static constexpr qreal rowPressedOpacity = 0.88;
    static constexpr qreal disabledOpacity = 0.48;

    explicit QVPressButton(QWidget* parent = nullptr, qreal pressedScale = defaultPressedScale,
        qreal pressedOpacity = defaultPressedOpacity);

    qreal pressedScale() const { return m_pressedScale; }
    qreal pressedOpacity() const { return m_pressedOpacity; }

    // What is drawn right now, animations included.
    qreal currentScale() const;
    qreal currentOpacity() const;
    bool isHovered() const { return m_hovered; }
    qreal hoverProgress() const;

protected:
    // Draws the button's look into `rect` (the widget's rectangle); the
    // painter already carries the press scale and opacity. The default draws
    // the icon and the text centred.
    virtual void paintButton(QPainter& painter, const QRectF& rect);

    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void setPressed(bool pressed);

    qreal m_pressedScale;
    qreal m_pressedOpacity;
    bool m_hovered = false;
    QVAnimatedValue* m_press; // 0 at rest, 1 pressed
    QVAnimatedValue* m_enabled; // 1 enabled, 0 disabled
    QVAnimatedValue* m_hover; // 0 outside, 1 hovered
};
