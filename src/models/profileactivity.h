#pragma once

#include "models/dailyusagepoint.h"

#include <QDate>
#include <QList>
#include <QString>

// The figures of the Profile page: a year of day totals (claude + zevev +
// cursor) summed up, and who the local user is.
struct ProfileActivitySummary {
    qint64 total = 0;
    qint64 peak = 0;
    int currentStreak = 0;
    int longestStreak = 0;

    // `today` is the local day the current streak is counted back from.
    static ProfileActivitySummary from(const QList<DailyUsagePoint>& points, const QDate& today);
    bool operator==(const ProfileActivitySummary&) const = default;
};

struct ProfileStat {
    QString id;
    QString value;
    QString label;
    QString help;
    bool operator==(const ProfileStat&) const = default;
};

namespace ProfileActivity {

qint64 dayTotal(const DailyUsagePoint& point);
// Tokens, peak, current streak, longest streak; "—" in placeholder mode.
QList<ProfileStat> stats(const ProfileActivitySummary& summary, bool placeholder);
QString streakText(int days); // "1 day", "12 days"

// From the account's full and login names as the system gives them.
QString userName(const QString& fullName, const QString& loginName);
QString initials(const QString& userName);
QString handle(const QString& loginName);

// The legend's Cursor label.
QString cursorLegend(bool loading, bool includesCursor);

} // namespace ProfileActivity
