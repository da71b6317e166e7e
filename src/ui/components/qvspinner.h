#pragma once

#include <QColor>
#include <QWidget>

class QTimer;

// A small indeterminate progress indicator: spokes that fade in turn. It
// turns only while shown.
class QVSpinner final : public QWidget {
    Q_OBJECT
public:
    static constexpr int spokes = 8;

    explicit QVSpinner(int size, QWidget* parent = nullptr);

    void setColor(const QColor& color);
    // The spokes around `centre`, the newest at `step`, between the two radii.
    static void paint(
        QPainter& painter, const QPointF& centre, int step, const QColor& color, qreal inner, qreal outer);

    QSize sizeHint() const override { return { m_size, m_size }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_size;
    int m_step = 0;
    QColor m_color;
    QTimer* m_timer;
};
