/*
 * Moves a number through a closed range with two buttons, the arrow keys or a screen reader, all
 * of which end in stepBy(). That path snaps to the step grid, updates the buttons, tells assistive
 * technology and then emits valueEdited(). setValue() does the same updates without the signal and
 * without snapping, for values that come from elsewhere. An accessible wrapper presents the widget
 * as a spin box.
 */
#include "ui/components/qvstepper.h"

#include "ui/components/qvsymbolbutton.h"
#include "ui/components/qvvalueaccessible.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// What a screen reader needs of a stepper: a spin box with its value and range.
class AccessibleStepper final : public QVValueAccessible {
public:
    explicit AccessibleStepper(QVStepper* stepper)
        : QVValueAccessible(stepper, QAccessible::SpinBox)
    {
    }

    QVariant currentValue() const override { return stepper()->value(); }
    void setCurrentValue(const QVariant& value) override
    {
        // The requested number only gives the direction, and each call moves one step: at 3 with a
        // step of 1, asking for 8 leads to 4.
        const double wanted = value.toDouble();
        // Through the user's own path, so the change is stored like a click.
        if (wanted > stepper()->value())
            stepper()->stepBy(1);
        else if (wanted < stepper()->value())
            stepper()->stepBy(-1);
    }
    QVariant maximumValue() const override { return stepper()->maximum(); }
    QVariant minimumValue() const override { return stepper()->minimum(); }
    QVariant minimumStepSize() const override { return stepper()->step(); }

protected:
    QString valueText() const override { return QString::number(stepper()->value()); }

private:
    QVStepper* stepper() const { return static_cast<QVStepper*>(widget()); }
};

} // namespace

QVStepper::QVStepper(const QString& accessibleName, double minimum, double maximum, double step, QWidget* parent)
    : QWidget(parent)
    , m_minimum(minimum)
    , m_maximum(maximum)
    , m_step(step)
    , m_value(minimum)
    , m_down(new QVSymbolButton(QStringLiteral("minus"), QVPalette::primary(), 10, QSize(22, 20), this))
    , m_up(new QVSymbolButton(QStringLiteral("plus"), QVPalette::primary(), 10, QSize(22, 20), this))
{
    // A function-local static runs its initialiser once, so the factory is installed with the
    // first stepper and not again for later ones.
    static const bool accessible = [] {
        QAccessible::installFactory(&qvAccessibleFor<AccessibleStepper, QVStepper>);
        return true;
    }();
    Q_UNUSED(accessible);
    setAccessibleName(accessibleName);
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_down->setAccessibleName(QStringLiteral("Decrease ") + accessibleName);
    m_up->setAccessibleName(QStringLiteral("Increase ") + accessibleName);
    m_down->setAutoRepeat(true);
    m_up->setAutoRepeat(true);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(1);
    row->addWidget(m_down);
    row->addWidget(m_up);
    connect(m_down, &QAbstractButton::clicked, this, [this] { stepBy(-1); });
    connect(m_up, &QAbstractButton::clicked, this, [this] { stepBy(1); });
    // The value starts at the minimum, so the minus button begins disabled.
    updateButtons();
}

void QVStepper::setValue(double value)
{
    if (value == m_value)
        return;
    // Stored as given, even off the grid or outside the range; stepBy() brings it back in when the
    // user next moves it.
    m_value = value;
    updateButtons();
    announceValue();
}

void QVStepper::announceValue()
{
    QAccessibleValueChangeEvent event(this, m_value);
    QAccessible::updateAccessibility(&event);
}

void QVStepper::stepBy(int steps)
{
    // From a value off the step grid (edited elsewhere) the first step lands on the grid.
    const double base = std::clamp(m_value, m_minimum, m_maximum);
    double next = base + steps * m_step;
    // The grid is counted from the minimum, and the step must not be zero. With minimum 0 and step
    // 5, one step up from 7 gives 12, which is 2.4 steps and rounds to 10.
    next = m_minimum + std::round((next - m_minimum) / m_step) * m_step;
    // Needed where the range is no whole number of steps: from 10 in 0 to 12 by 5, the next grid
    // point is 15 and the value becomes 12.
    next = std::clamp(next, m_minimum, m_maximum);
    if (next == m_value)
        return;
    m_value = next;
    updateButtons();
    announceValue();
    // Emitted last, when the value and buttons already agree; a listener that calls setValue()
    // with the same number returns at once.
    Q_EMIT valueEdited(m_value);
}

void QVStepper::updateButtons()
{
    m_down->setEnabled(m_value > m_minimum);
    m_up->setEnabled(m_value < m_maximum);
}

void QVStepper::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Up || event->key() == Qt::Key_Right)
        stepBy(1);
    else if (event->key() == Qt::Key_Down || event->key() == Qt::Key_Left)
        stepBy(-1);
    else
        QWidget::keyPressEvent(event);
}

void QVStepper::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect());
    QVMaterial::surface(
        painter, r, 6, QVPalette::white(0.06), hasFocus() ? QVPalette::white(0.3) : QVCanvas::hairline());
    // The 0.375 is half the line's 0.75 width, which centres it between the buttons.
    painter.fillRect(QRectF(r.center().x() - 0.375, r.top() + 4, 0.75, r.height() - 8), QVCanvas::hairline());
}
