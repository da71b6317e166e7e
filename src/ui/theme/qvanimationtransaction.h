#pragma once

#include "ui/theme/qvmotion.h"

#include <optional>

// Marks the changes made while it lives as meant to move along `spec`: a view
// that hears of a change during it may animate with that curve, and the same
// change made without one applies at once. So one store change (the selected day)
// moves when a control asks for it and jumps when another does not.
class QVAnimationTransaction final {
public:
    explicit QVAnimationTransaction(const QVAnimationSpec& spec);
    ~QVAnimationTransaction();
    QVAnimationTransaction(const QVAnimationTransaction&) = delete;
    QVAnimationTransaction& operator=(const QVAnimationTransaction&) = delete;

    // The innermost living transaction's spec, if any.
    static std::optional<QVAnimationSpec> current();

private:
    std::optional<QVAnimationSpec> m_outer;
};
