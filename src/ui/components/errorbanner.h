#pragma once

#include <QWidget>

#include <functional>

class QPushButton;
class QVSymbolButton;
class QVTextLabel;

// A warning strip: an orange triangle, the message (at most two lines), an
// optional action button and a dismiss button. It keeps no state: the owner
// decides what dismissing means and when the banner comes and goes.
class ErrorBanner final : public QWidget {
    Q_OBJECT
public:
    // The action button exists only when `onAction` is given and `actionLabel` is not empty.
    ErrorBanner(const QString& message, std::function<void()> onDismiss, std::function<void()> onAction = {},
        const QString& actionLabel = {}, QWidget* parent = nullptr);

    QString message() const { return m_message; }
    QPushButton* actionButton() const { return m_actionButton; }
    QVSymbolButton* dismissButton() const { return m_dismissButton; }
    QVTextLabel* messageLabel() const { return m_messageLabel; }

    // The insertion transition: in from the top edge, fading in. At once
    // under Reduce Motion.
    void showAnimated();
    // The removal transition, after which the banner hides; `done` runs then.
    void hideAnimated(std::function<void()> done = {});

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_message;
    std::function<void()> m_onDismiss;
    std::function<void()> m_onAction;
    QVTextLabel* m_messageLabel;
    QPushButton* m_actionButton = nullptr;
    QVSymbolButton* m_dismissButton;
};
