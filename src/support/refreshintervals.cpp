/*
 * Holds the table of refresh intervals and turns stored or shown seconds into usable values.
 * shownSeconds checks a setting against its table row, and label formats seconds for display.
 */
#include "support/refreshintervals.h"

#include "support/settings.h"

#include <cmath>

namespace RefreshIntervals {

const QList<Interval>& all()
{
    // Built on the first call and kept, so the returned reference stays valid. The numbers are
    // default, minimum, maximum and step.
    static const QList<Interval> intervals {
        { QStringLiteral("agentPollInterval"), QStringLiteral("Agent activity"),
            QStringLiteral("Live sessions and working state."), 2, 1, 30, 1 },
        { QStringLiteral("usagePollInterval"), QStringLiteral("Usage data"),
            QStringLiteral("Token totals, costs, and context windows."), 20, 10, 120, 5 },
        { QStringLiteral("syncPollInterval"), QStringLiteral("Cloud sync"),
            QStringLiteral("Upload history in the background."), 300, 60, 1800, 60 },
    };
    return intervals;
}

double shownSeconds(const Settings& settings, const Interval& interval)
{
    const QVariant stored = settings.value(interval.key);
    bool ok = false;
    const double seconds = stored.toDouble(&ok);
    // Both bounds are allowed: for agentPollInterval 30 is kept, but 0.5 gives 2.
    if (!stored.isValid() || !ok || !std::isfinite(seconds) || seconds < interval.minimum || seconds > interval.maximum)
        return interval.defaultSeconds;
    return seconds;
}

QString label(double seconds)
{
    // Must precede the cast, which is undefined for NaN and infinity.
    if (!std::isfinite(seconds))
        return QStringLiteral("\u2014");
    return QString::number(static_cast<qint64>(std::trunc(seconds))) + QLatin1Char('s');
}

} // namespace RefreshIntervals
