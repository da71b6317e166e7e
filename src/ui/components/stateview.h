#pragma once

#include "ui/components/qvstate.h"

#include <QWidget>

#include <functional>

class QPushButton;
class QVBoxLayout;

// The placeholder shown in a list's or chart's place while there is nothing
// to show, while data loads, or after a failure. A retry button appears only
// for an error, and only when a retry action is given.
class StateView final : public QWidget {
    Q_OBJECT
public:
    explicit StateView(const QVState& state, std::function<void()> retry = {}, QWidget* parent = nullptr);

    QVState state() const { return m_state; }
    void setState(const QVState& state);
    void setRetry(std::function<void()> retry);

    QPushButton* retryButton() const { return m_retryButton; }

private:
    void rebuild();

    QVState m_state;
    std::function<void()> m_retry;
    QWidget* m_stack = nullptr;
    QPushButton* m_retryButton = nullptr;
};
