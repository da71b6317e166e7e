#pragma once

#include <QWidget>

// A 0.75 px separator in the hairline colour: full width when horizontal, a
// fixed height when vertical.
class MenuHairline final : public QWidget {
    Q_OBJECT
public:
    explicit MenuHairline(Qt::Orientation orientation = Qt::Horizontal, int length = 0, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Qt::Orientation m_orientation;
};
