#include "chat/chattoolclassifier.h"

#include <QLatin1StringView>

#include <initializer_list>

namespace {

using Keywords = std::initializer_list<const char*>;

bool containsAny(const QString& text, Keywords keywords)
{
    for (const char* keyword : keywords) {
        if (text.contains(QLatin1StringView(keyword)))
            return true;
    }
    return false;
}

enum class Searched { NameOnly, NameAndSummary };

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
    const QString n = name.toLower().normalized(QString::NormalizationForm_C);
    const QString joined = name.toLower() + QLatin1Char(' ') + summary.toLower();
    const QString t = joined.normalized(QString::NormalizationForm_C);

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
