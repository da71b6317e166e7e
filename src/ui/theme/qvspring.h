#pragma once

#include <QtGlobal>

// A damped spring pulled from rest at 0 towards 1, described as designers give
// it: the response (the period of the undamped oscillation, in seconds) and
// the damping fraction (1 is critical damping; below it the spring overshoots
// a little before it settles).
class QVSpring final {
public:
    QVSpring(qreal response, qreal damping);

    qreal response() const { return m_response; }
    qreal damping() const { return m_damping; }

    // Where the spring is `seconds` after it was let go; 0 before that.
    qreal position(qreal seconds) const;

    // The time from which the position stays within `tolerance` of 1.
    qreal settlingSeconds(qreal tolerance = 0.001) const;

private:
    qreal m_response;
    qreal m_damping;
};
