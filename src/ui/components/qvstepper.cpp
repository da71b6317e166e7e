#include "ui/components/qvstepper.h"

#include "ui/components/qvsymbolbutton.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QAccessibleWidget>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// What a screen reader needs of a stepper: a spin box with its value and range.
class AccessibleStepper final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit AccessibleStepper(QVStepper* stepper)
        : QAccessibleWidget(stepper, QAccessible::SpinBox)
    {
    }

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Value)
            return QString::number(stepper()->value());
        return QAccessibleWidget::text(t);
    }

    QVariant currentValue() const override { return stepper()->value(); }
    void setCurrentValue(const QVariant& value) override
    {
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

private:
    QVStepper* stepper() const { return static_cast<QVStepper*>(widget()); }
};

QAccessibleInterface* stepperAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("QVStepper") && object && object->isWidgetType())
        return new AccessibleStepper(static_cast<QVStepper*>(object));
    return nullptr;
}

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
    static const bool accessible = [] {
        QAccessible::installFactory(stepperAccessible);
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
    updateButtons();
}

void QVStepper::setValue(double value)
{
    if (value == m_value)
        return;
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
    next = m_minimum + std::round((next - m_minimum) / m_step) * m_step;
    next = std::clamp(next, m_minimum, m_maximum);
    if (next == m_value)
        return;
    m_value = next;
    updateButtons();
    announceValue();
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
    painter.fillRect(QRectF(r.center().x() - 0.375, r.top() + 4, 0.75, r.height() - 8), QVCanvas::hairline());
}
