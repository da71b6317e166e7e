#pragma once

#include <QWidget>

class QTimer;

// A small indeterminate progress indicator: spokes turning while visible
// (standing still under Reduce Motion).
class ProgressSpinner final : public QWidget {
    Q_OBJECT
public:
    explicit ProgressSpinner(int side, QWidget* parent = nullptr);
    QSize sizeHint() const override { return QSize(m_side, m_side); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_side;
    int m_step = 0;
    QTimer* m_timer;
};
