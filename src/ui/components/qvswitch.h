#pragma once

#include <QAbstractButton>

class QVAnimatedValue;

// The small on/off switch of settings rows. It has no visible label of its
// own (the row carries the text); its accessible name is its text.
class QVSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    explicit QVSwitch(const QString& accessibleName, QWidget* parent = nullptr);

    // Sets the state without emitting toggled(), for a value read back from
    // where it is kept.
    void setCheckedSilently(bool checked);

    QSize sizeHint() const override { return { 32, 18 }; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QVAnimatedValue* m_position;
};
