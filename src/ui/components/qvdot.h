/*
 * Declares a fixed-size widget whose colour is its only state: setColor() changes it and
 * paintEvent() draws with it.
 */
#pragma once

#include <QColor>
#include <QWidget>

// A small filled circle: a status light.
class QVDot final : public QWidget {
    Q_OBJECT
public:
    QVDot(int diameter, const QColor& color, QWidget* parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor& color);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_color;
};
