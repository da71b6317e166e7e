#pragma once

#include <QAccessibleWidget>

class QAbstractButton;

// What assistive technology sees of one of our buttons, under the role given.
// Its press (and its toggle, when the button is checkable) clicks the button
// at once: Qt's own button interface clicks 100 ms later, so a key typed
// right after the press would act before it.
class QVAccessibleButton final : public QAccessibleWidget {
public:
    QVAccessibleButton(QAbstractButton* button, QAccessible::Role role);

    QString text(QAccessible::Text t) const override;
    QAccessible::State state() const override;
    QStringList actionNames() const override;
    void doAction(const QString& name) override;

private:
    QAbstractButton* button() const;
};
