#pragma once

#include <QWidget>

class QTimer;

// An indeterminate progress indicator: an arc that turns while shown (a still
// arc under Reduce Motion).
class GitSpinner final : public QWidget {
    Q_OBJECT
public:
    explicit GitSpinner(int diameter, QWidget* parent = nullptr);
    QSize sizeHint() const override { return { m_diameter, m_diameter }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_diameter;
    int m_angle = 0;
    QTimer* m_timer;
};
