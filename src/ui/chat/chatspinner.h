#pragma once

#include <QWidget>

class QTimer;

// A small spinning progress indicator (standing still under Reduce Motion).
class ChatSpinner final : public QWidget {
    Q_OBJECT
public:
    explicit ChatSpinner(int side, QWidget* parent = nullptr);

    QSize sizeHint() const override { return { m_side, m_side }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int m_side;
    int m_step = 0;
    QTimer* m_timer;
};
