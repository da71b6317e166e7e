#pragma once

#include <QWidget>

class QVSymbolButton;

// The small stepper of settings rows: "−" and "+" side by side that move a
// value by a fixed step inside a closed range. No label of its own.
class QVStepper final : public QWidget {
    Q_OBJECT
public:
    QVStepper(const QString& accessibleName, double minimum, double maximum, double step, QWidget* parent = nullptr);

    double value() const { return m_value; }
    // Shows a value read back from where it is kept; emits nothing.
    void setValue(double value);
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double step() const { return m_step; }

    QVSymbolButton* decrementButton() const { return m_down; }
    QVSymbolButton* incrementButton() const { return m_up; }

    void stepBy(int steps);

Q_SIGNALS:
    // Only for a change the user made.
    void valueEdited(double value);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateButtons();
    void announceValue();

    double m_minimum;
    double m_maximum;
    double m_step;
    double m_value;
    QVSymbolButton* m_down;
    QVSymbolButton* m_up;
};
