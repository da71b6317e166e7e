#pragma once

#include <QList>
#include <QString>

class Settings;

// The three refresh intervals the user sets in seconds, with their defaults
// (the store's own fallbacks) and the range and step the Settings window
// offers.
namespace RefreshIntervals {

struct Interval {
    QString key;
    QString title;
    QString detail;
    double defaultSeconds;
    double minimum;
    double maximum;
    double step;
};

const QList<Interval>& all();

// The stored value, or the default when it is absent, not a finite number or
// outside the range.
double shownSeconds(const Settings& settings, const Interval& interval);
// Whole seconds followed by "s": "2s", "300s".
QString label(double seconds);

} // namespace RefreshIntervals
