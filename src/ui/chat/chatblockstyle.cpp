/*
 * Turns states and texts of a conversation into what its blocks show. A call or file status
 * becomes a symbol, a tone and a label; color() resolves the tone when something is painted, so
 * the looks themselves hold no colour. callStatus() settles what is special about held and
 * background calls and hands the rest to toolStatus(). The functions keep no state between calls,
 * so they can be asked in any order.
 */
#include "ui/chat/chatblockstyle.h"

#include "chat/chatrecords.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QFontDatabase>

#include <algorithm>
#include <array>

namespace ChatBlockStyle {

QColor color(Tone tone)
{
    switch (tone) {
    case Tone::Primary:
        return QVPalette::primary();
    case Tone::Secondary:
        return QVPalette::secondary();
    case Tone::Tertiary:
        return QVPalette::tertiary();
    case Tone::Green:
        return QColor(48, 209, 88);
    case Tone::Red:
        return QVPalette::red();
    case Tone::Orange:
        return QVPalette::orange();
    case Tone::Accent:
        return QVTheme::accent();
    case Tone::Working:
        return QVTheme::working();
    }
    // The switch has no default, so a compiler can warn about a Tone left out; only a value
    // outside the enum gets here.
    return QVPalette::secondary();
}

StatusLook toolStatus(ToolCallStatus status, bool live)
{
    if (!live && status == ToolCallStatus::Pending)
        return { QStringLiteral("minus.circle.fill"), Tone::Secondary, QStringLiteral("Not run") };
    if (!live && status == ToolCallStatus::Running)
        return { QStringLiteral("stop.fill"), Tone::Secondary, QStringLiteral("Stopped") };
    switch (status) {
    case ToolCallStatus::Pending:
        return { QStringLiteral("clock"), Tone::Secondary, QStringLiteral("Pending") };
    case ToolCallStatus::Approved:
        return { QStringLiteral("checkmark"), Tone::Green, QStringLiteral("Approved") };
    case ToolCallStatus::Denied:
        return { QStringLiteral("xmark"), Tone::Red, QStringLiteral("Denied") };
    case ToolCallStatus::Running:
        return { QStringLiteral("arrow.triangle.2.circlepath"), Tone::Working, QStringLiteral("Running") };
    case ToolCallStatus::Completed:
        return { QStringLiteral("checkmark.circle.fill"), Tone::Green, QStringLiteral("Done") };
    case ToolCallStatus::Failed:
        return { QStringLiteral("exclamationmark.triangle.fill"), Tone::Red, QStringLiteral("Failed") };
    }
    return {};
}

StatusLook callStatus(const ToolCall& call, bool live, bool waiting, const PermissionRequest* heldBy)
{
    // The holding request has the first word, and each outcome but AsIs returns before the call's
    // own status is read. Without a request the call counts as AsIs.
    switch (heldBy ? heldBy->outcomeOf(call, live) : HeldCallOutcome::AsIs) {
    case HeldCallOutcome::NotRun:
        // Pending with `live` off is how toolStatus() spells "Not run".
        return toolStatus(ToolCallStatus::Pending, false);
    case HeldCallOutcome::EndedBeforeRun:
        return { QStringLiteral("stop.fill"), Tone::Secondary, QStringLiteral("Ended before it ran") };
    case HeldCallOutcome::Answered:
        return { QStringLiteral("checkmark.circle.fill"), Tone::Green, QStringLiteral("Answered") };
    case HeldCallOutcome::AsIs:
        break;
    }
    if (!call.inBackground)
        return toolStatus(call.status, live);
    if (call.status == ToolCallStatus::Running && waiting)
        return { QStringLiteral("clock"), Tone::Orange, QStringLiteral("Waiting for you") };
    // `live` is passed as true whatever the turn does: a background call still at work after its
    // turn must read "Running", not "Stopped".
    if (call.status == ToolCallStatus::Running)
        return toolStatus(ToolCallStatus::Running, true);
    // These two endings are stored as Failed and differ only in their result text, so they are
    // tested before the last line, which would show a red "Failed".
    if (call.status == ToolCallStatus::Failed && call.result == BackgroundCalls::endedWithTheAppResult())
        return { QStringLiteral("stop.fill"), Tone::Secondary, QStringLiteral("Ended with the app") };
    // Running with `live` off gives the "Stopped" look.
    if (call.status == ToolCallStatus::Failed && call.result == BackgroundCalls::stoppedResult())
        return toolStatus(ToolCallStatus::Running, false);
    return toolStatus(call.status, true);
}

QString capitalizedWords(const QString& text)
{
    QString result = text.toLower();
    bool atWordStart = true;
    // Only white space starts a new word: "re-run FAILED" becomes "Re-run Failed", with the letter
    // after the hyphen left small.
    for (QChar& c : result) {
        if (c.isSpace()) {
            atWordStart = true;
        } else if (atWordStart) {
            c = c.toUpper();
            atWordStart = false;
        }
    }
    return result;
}

StatusLook fileStatus(const QString& word)
{
    const QString lower = word.toLower();
    const QString label = capitalizedWords(word);
    if (lower == QLatin1String("created"))
        return { QStringLiteral("plus.circle.fill"), Tone::Green, label };
    if (lower == QLatin1String("deleted"))
        return { QStringLiteral("minus.circle.fill"), Tone::Red, label };
    // notMade() belongs to FileChange, so the word is wrapped in a throwaway one with an empty
    // path.
    if (FileChange { QString(), word, std::nullopt }.notMade())
        return { QStringLiteral("xmark.circle.fill"), Tone::Red, label };
    return { QStringLiteral("pencil.circle.fill"), Tone::Accent, label };
}

Tone diffLineTone(QStringView line)
{
    if (line.startsWith(u'+') && !line.startsWith(u"+++"))
        return Tone::Green;
    if (line.startsWith(u'-') && !line.startsWith(u"---"))
        return Tone::Red;
    if (line.startsWith(u"@@"))
        return Tone::Accent;
    return Tone::Secondary;
}

QString activitySummary(const QStringList& actions)
{
    static const std::array<QStringView, 7> order { u"Edited files", u"Ran commands", u"Inspected the app",
        u"Inspected an image", u"Updated the plan", u"Searched the web", u"Waited for background work" };
    const auto rank = [](const QString& label) {
        const auto found = std::find(order.cbegin(), order.cend(), QStringView(label));
        // A label missing from the list gets the end position, 7, and so sorts after the known
        // ones; the stable sort keeps such labels in the order they came.
        return found - order.cbegin();
    };
    QStringList sorted = actions;
    std::stable_sort(
        sorted.begin(), sorted.end(), [&rank](const QString& a, const QString& b) { return rank(a) < rank(b); });
    // With five labels the first three are joined and "+2 more" follows; mid() copes with fewer
    // than three.
    QString summary = sorted.mid(0, 3).join(QStringLiteral(" \u00b7 "));
    if (sorted.size() > 3)
        summary += QStringLiteral(" \u00b7 +%1 more").arg(sorted.size() - 3);
    return summary;
}

QString fileName(const QString& path)
{
    QString trimmed = path;
    // "src/ui/" loses its slash and gives "ui". The size check keeps a lone "/" from being cut to
    // nothing.
    while (trimmed.size() > 1 && trimmed.endsWith(QLatin1Char('/')))
        trimmed.chop(1);
    const qsizetype slash = trimmed.lastIndexOf(QLatin1Char('/'));
    return slash < 0 || trimmed.size() == 1 ? trimmed : trimmed.mid(slash + 1);
}

QFont monospace(qreal pixelSize, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Font pixel sizes are whole and must be above zero: 11.5 becomes 12, and 0 becomes 1.
    font.setPixelSize(qMax(1, qRound(pixelSize)));
    font.setWeight(weight);
    return font;
}

} // namespace ChatBlockStyle
