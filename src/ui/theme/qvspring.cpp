#include "ui/theme/qvspring.h"

#include <algorithm>
#include <cmath>
#include <numbers>

QVSpring::QVSpring(qreal response, qreal damping)
    // A spring without response or damping would never come to rest.
    : m_response(std::max<qreal>(response, 0.001))
    , m_damping(std::max<qreal>(damping, 0.01))
{
}

qreal QVSpring::position(qreal seconds) const
{
    if (seconds <= 0)
        return 0;
    const qreal omega = 2 * std::numbers::pi / m_response;
    const qreal zeta = m_damping;
    const qreal t = seconds;
    if (zeta < 1) {
        const qreal omegaD = omega * std::sqrt(1 - zeta * zeta);
        const qreal decay = zeta * omega;
        return 1 - std::exp(-decay * t) * (std::cos(omegaD * t) + decay / omegaD * std::sin(omegaD * t));
    }
    if (zeta == 1)
        return 1 - std::exp(-omega * t) * (1 + omega * t);
    // Overdamped: two decaying modes, starting at rest.
    const qreal root = omega * std::sqrt(zeta * zeta - 1);
    const qreal slow = zeta * omega - root;
    const qreal fast = zeta * omega + root;
    return 1 - (fast * std::exp(-slow * t) - slow * std::exp(-fast * t)) / (fast - slow);
}

qreal QVSpring::settlingSeconds(qreal tolerance) const
{
    tolerance = std::max<qreal>(tolerance, 1e-9);
    const qreal omega = 2 * std::numbers::pi / m_response;
    const qreal step = 0.0005;
    if (m_damping < 1) {
        // The distance to 1 never exceeds this envelope, so the spring has
        // settled by the time the envelope drops under the tolerance; the last
        // sample outside it, walking back from there, is when it settles.
        const qreal zeta = m_damping;
        const qreal bound = std::log(1 / (tolerance * std::sqrt(1 - zeta * zeta))) / (zeta * omega);
        for (qreal t = bound; t > 0; t -= step) {
            if (std::abs(1 - position(t)) > tolerance)
                return t + step;
        }
        return step;
    }
    // Without overshoot the approach is monotonic: the first time inside is the answer.
    qreal low = 0;
    qreal high = m_response;
    while (1 - position(high) > tolerance)
        high *= 2;
    while (high - low > step / 2) {
        const qreal middle = (low + high) / 2;
        (1 - position(middle) > tolerance ? low : high) = middle;
    }
    return high;
}
