/*
 * Sorts a tool call into a ChatToolKind by substring search. The name alone, and the name joined
 * with the summary, are lowercased, have overlong runs of combining marks split and are composed,
 * so that the keywords meet one spelling of the same text. An ordered rule table is then searched:
 * the first rule with a hit decides, and Activity is left for calls without one.
 */
#include "chat/chattoolclassifier.h"

#include <QLatin1StringView>

#include <initializer_list>

namespace {

using Keywords = std::initializer_list<const char*>;

// Matches anywhere in the text, inside words too: "git" is found in "digital". The comparison is
// case-sensitive, so keywords must be lowercase.
bool containsAny(const QString& text, Keywords keywords)
{
    for (const char* keyword : keywords) {
        if (text.contains(QLatin1StringView(keyword)))
            return true;
    }
    return false;
}

// How many combining marks the character stands for at its start once
// decomposed (U+0F73, of class 0 itself, decomposes into two).
int leadingMarks(char32_t c)
{
    // Composed normalization leaves a compatibility decomposition alone, so such a character
    // counts by its own class, like one without any decomposition.
    if (QChar::decompositionTag(c) != QChar::Canonical)
        return QChar::combiningClass(c) != 0 ? 1 : 0;
    int marks = 0;
    for (const QChar part : QChar::decomposition(c)) {
        if (QChar::combiningClass(part.unicode()) == 0)
            break;
        ++marks;
    }
    return marks;
}

// Normalizing sorts each run of combining marks, in time growing with the
// square of the run. No script stacks more than 30 marks on a letter, so a
// longer run is cut with a combining grapheme joiner first, as the
// stream-safe text format does; a tool's name or summary is agent output.
QString withShortMarkRuns(const QString& text)
{
    constexpr int longestRun = 30;
    QString result;
    qsizetype copied = 0;
    int run = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qsizetype start = i;
        char32_t c = text.at(i).unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
            ++i;
        }
        const int marks = leadingMarks(c);
        run = marks == 0 ? 0 : run + marks;
        // Of 70 marks in a row, the 31st and the 61st get a joiner before them, leaving runs of
        // 30, 30 and 10. The joiner has class 0, which sorting cannot cross.
        if (run > longestRun) {
            result += QStringView(text).mid(copied, start - copied);
            result += QChar(0x034F);
            copied = start;
            run = marks;
        }
    }
    // Still empty means that no cut was made.
    if (result.isEmpty())
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

enum class Searched { NameOnly, NameAndSummary };

// The keyword list only points at its array, which lives as long as the static table in
// classify().
struct Rule {
    Searched searched;
    Keywords keywords;
    ChatToolKind kind;
};

} // namespace

namespace ChatToolClassifier {

ChatToolKind classify(const QString& name, const QString& summary)
{
    // Canonically equivalent spellings must match alike.
    const QString n = withShortMarkRuns(name.toLower()).normalized(QString::NormalizationForm_C);
    // A keyword may span the join: name "open" with summary "url" matches "open url".
    const QString joined = name.toLower() + QLatin1Char(' ') + summary.toLower();
    const QString t = withShortMarkRuns(joined).normalized(QString::NormalizationForm_C);

    // Order decides overlaps. Name "Bash" with summary "git status" is Git, because that rule
    // stands before the Terminal ones; the name "write_stdin" gives Terminal only because its rule
    // comes before the one for "write".
    static const Rule rules[] = {
        { Searched::NameAndSummary,
            { "computer", "computer-use", "node_repl", "sky.", "screenshot", "screen capture", "mouse", "keyboard",
                "accessibility tree", "inspected the app" },
            ChatToolKind::Computer },
        { Searched::NameAndSummary,
            { "browser", "playwright", "webkit", "chrome", "safari", "navigate", "open_url", "open url", "webpage",
                "web page", "searched the web" },
            ChatToolKind::Browser },
        { Searched::NameOnly, { "git", "source_control", "source-control" }, ChatToolKind::Git },
        { Searched::NameAndSummary,
            { "git status", "git diff", "git add", "git restore", "git commit", "git switch", "git checkout",
                "git branch", "git fetch", "git pull", "git push", "git merge", "git rebase", "git worktree" },
            ChatToolKind::Git },
        { Searched::NameOnly, { "xcodebuild", "simctl" }, ChatToolKind::Run },
        { Searched::NameAndSummary, { "xcodebuild ", "xcrun simctl", "build and run", "ios simulator" },
            ChatToolKind::Run },
        { Searched::NameOnly, { "bash", "shell", "terminal", "exec", "command", "subprocess" },
            ChatToolKind::Terminal },
        { Searched::NameAndSummary, { "exec_command", "run_command", "write_stdin", "ran commands" },
            ChatToolKind::Terminal },
        { Searched::NameOnly, { "file", "patch", "read", "write", "edit", "glob", "grep", "directory" },
            ChatToolKind::Files },
        { Searched::NameAndSummary,
            { "apply_patch", "read_file", "write_file", "list_files", "view_image", "edited files",
                "inspected an image" },
            ChatToolKind::Files },
    };
    for (const Rule& rule : rules) {
        if (containsAny(rule.searched == Searched::NameOnly ? n : t, rule.keywords))
            return rule.kind;
    }
    return ChatToolKind::Activity;
}

} // namespace ChatToolClassifier
