/*
 * Sums a list of daily usage points into total, peak and streaks, and words the results for the
 * Profile page. ProfileActivitySummary::from() does the counting and stats() only formats its
 * result, while the name helpers fall back to fixed texts when the system gives none. A point's
 * amount comes from dayTotal() throughout, so the figures rest on one definition.
 */
#include "models/profileactivity.h"

#include "models/tokenbucket.h"
#include "support/tokenformat.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>

namespace ProfileActivity {

qint64 dayTotal(const DailyUsagePoint& point)
{
    return TokenBucket::saturatingAdd(TokenBucket::saturatingAdd(point.claude, point.zevev), point.cursor);
}

QString streakText(int days) { return days == 1 ? QStringLiteral("1 day") : QStringLiteral("%1 days").arg(days); }

QList<ProfileStat> stats(const ProfileActivitySummary& summary, bool placeholder)
{
    // Only the values are replaced, so ids, labels and help texts are the same in placeholder
    // mode.
    const auto value = [placeholder](const QString& text) { return placeholder ? QStringLiteral("\u2014") : text; };
    return {
        { QStringLiteral("tokens"), value(TokenFormat::compact(summary.total)), QStringLiteral("52-week tokens"),
            QStringLiteral("Combined billable tokens in the profile activity window") },
        { QStringLiteral("peak"), value(TokenFormat::compact(summary.peak)), QStringLiteral("Peak tokens"),
            QStringLiteral("Highest token total recorded on one day") },
        { QStringLiteral("current-streak"), value(streakText(summary.currentStreak)), QStringLiteral("Current streak"),
            QStringLiteral("Consecutive recent days with token activity") },
        { QStringLiteral("longest-streak"), value(streakText(summary.longestStreak)), QStringLiteral("Longest streak"),
            QStringLiteral("Longest run of consecutive active days in the last 52 weeks") },
    };
}

QString userName(const QString& fullName, const QString& loginName)
{
    const QString full = fullName.trimmed();
    if (!full.isEmpty())
        return full;
    const QString login = loginName.trimmed();
    return login.isEmpty() ? QStringLiteral("vantrel") : login;
}

QString initials(const QString& userName)
{
    static const QRegularExpression whitespace(QStringLiteral("\\s+"));
    // Skipping empty parts guarantees that a piece has a first character for at(0) below. "local
    // dev user" gives "LD", and a name of spaces only ends in the fallback.
    const QStringList pieces = userName.split(whitespace, Qt::SkipEmptyParts);
    QString result;
    for (qsizetype i = 0; i < std::min<qsizetype>(2, pieces.size()); ++i) {
        const QString& piece = pieces.at(i);
        // A whole character, also outside the Basic Multilingual Plane.
        result += piece.left(piece.at(0).isHighSurrogate() && piece.size() > 1 ? 2 : 1);
    }
    return result.isEmpty() ? QStringLiteral("VN") : result.toUpper();
}

QString handle(const QString& loginName)
{
    const QString login = loginName.trimmed();
    return login.isEmpty() ? QStringLiteral("local") : login;
}

QString cursorLegend(bool loading, bool includesCursor)
{
    if (loading)
        return QStringLiteral("Cursor loading\u2026");
    return includesCursor ? QStringLiteral("Cursor") : QStringLiteral("Cursor unavailable");
}

} // namespace ProfileActivity

ProfileActivitySummary ProfileActivitySummary::from(const QList<DailyUsagePoint>& points, const QDate& today)
{
    QList<DailyUsagePoint> sorted = points;
    std::stable_sort(
        sorted.begin(), sorted.end(), [](const DailyUsagePoint& a, const DailyUsagePoint& b) { return a.day < b.day; });

    ProfileActivitySummary s;
    int run = 0;
    QHash<QDate, qint64> byDay;
    for (const DailyUsagePoint& point : std::as_const(sorted)) {
        const qint64 t = ProfileActivity::dayTotal(point);
        s.total = TokenBucket::saturatingAdd(s.total, t);
        s.peak = std::max(s.peak, t);
        // Counts neighbouring points without comparing their dates, so it relies on the list
        // holding one point per day without gaps. Day totals 5, 0, 3, 4 give a longest run of 2.
        run = t > 0 ? run + 1 : 0;
        s.longestStreak = std::max(s.longestStreak, run);
        // Keyed by local date because today is a local day; points that fall on the same date are
        // added together.
        byDay[point.day.toLocalTime().date()] += t;
    }

    // An empty today does not break a streak that ran until yesterday.
    QDate day = byDay.value(today) != 0 ? today : today.addDays(-1);
    // Stops at the first day that is missing or has no tokens. With nothing today, 5 yesterday, 3
    // the day before and nothing earlier, the streak is 2.
    while (day.isValid()) {
        const auto it = byDay.constFind(day);
        if (it == byDay.cend() || *it < 1)
            break;
        ++s.currentStreak;
        day = day.addDays(-1);
    }
    return s;
}
