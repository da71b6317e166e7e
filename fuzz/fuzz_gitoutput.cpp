#include "chat/git/gitoutputparsers.h"
#include "chat/git/gitrepositoryclient.h"
#include "support/naturalorder.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

using namespace Qt::StringLiterals;

namespace {

bool isLineBreak(QChar c)
{
    const char16_t u = c.unicode();
    return u == u'\n' || u == u'\v' || u == u'\f' || u == u'\r' || u == 0x0085 || u == 0x2028 || u == 0x2029;
}

} // namespace

// git's status, log, rev-list and branch listings of the user's repository:
// the same bytes go through every reader, since file names, subjects and
// branch names are the repository's own.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    const QList<GitFileChange> changes = GitStatusParser::parsePorcelainV1(bytes);
    if (changes.size() > bytes.count('\0') + 1)
        __builtin_trap();
    if (!std::is_sorted(changes.begin(), changes.end(),
            [](const GitFileChange& a, const GitFileChange& b) { return NaturalOrder::lessThan(a.path, b.path); }))
        __builtin_trap();

    // The porcelain v2 reader: at most one change per record, sorted, each
    // name the bytes git wrote; the guard's state always names a branch and a head.
    const GitStatusParser::PorcelainV2 listed = GitStatusParser::parsePorcelainV2(bytes);
    if (listed.changes.size() > bytes.count('\0') + 1)
        __builtin_trap();
    if (!std::is_sorted(listed.changes.begin(), listed.changes.end(),
            [](const GitFileChange& a, const GitFileChange& b) { return NaturalOrder::lessThan(a.path, b.path); }))
        __builtin_trap();
    for (const GitFileChange& change : listed.changes) {
        if (change.rawPath.isEmpty() || change.rawPath.contains('\0')
            || change.path != QString::fromUtf8(change.rawPath))
            __builtin_trap();
    }
    if (listed.stagedState.count('\n') < 2)
        __builtin_trap();

    // A push's report: one ref per line at most, each with a one-character flag, named as git wrote it.
    const QList<GitPushParser::PushedRef> pushed = GitPushParser::parsePorcelain(bytes);
    if (pushed.size() > bytes.count('\n') + 1)
        __builtin_trap();
    for (const GitPushParser::PushedRef& ref : pushed) {
        if (ref.from.contains(u':') || ref.to.contains(u'\t') || (ref.isUpdate() && ref.isRefused()))
            __builtin_trap();
        if (!ref.text().contains(ref.to.section(u'/', -1)))
            __builtin_trap();
    }

    const QList<GitCommit> commits = GitLogParser::parseCommits(bytes);
    if (commits.size() > bytes.count('\x1e') + 1)
        __builtin_trap();

    GitLogParser::parseAheadBehind(text);

    qsizetype lineCharacters = 0;
    for (const QString& line : GitLogParser::lines(text)) {
        if (line.isEmpty() || std::any_of(line.begin(), line.end(), isLineBreak))
            __builtin_trap();
        lineCharacters += line.size();
    }
    if (lineCharacters > text.size())
        __builtin_trap();

    const QString trimmed = GitLogParser::trimmed(text);
    if (!text.contains(trimmed) || GitLogParser::trimmed(trimmed) != trimmed)
        __builtin_trap();

    // The bytes of each name go back to git as they came; only the display name is decoded.
    for (const GitFileChange& change : changes) {
        if (change.rawPath.contains('\0') || change.path != QString::fromUtf8(change.rawPath))
            __builtin_trap();
    }

    // git's error text is what it wrote to standard error, less its progress lines.
    const auto verdict = GitRepositoryClient::checked(GitCommandOutput { {}, bytes, 1 });
    if (verdict.ok() || verdict.error().errorDescription().isEmpty())
        __builtin_trap();
    // However much git wrote, the message is bounded.
    if (verdict.error().errorDescription().size() > 64 * 1024 + 64)
        __builtin_trap();

    // What git warned about on success is its own lines, those folded into a
    // count, and a short text whatever it wrote.
    const QString warned = GitRepositoryClient::warnings(text);
    if (warned.size() > 4000 + 64)
        __builtin_trap();
    for (const QString& line : warned.split(u'\n')) {
        const bool ours = line.startsWith(u"\u2026 and "_s) || line.endsWith(u" left out \u2026"_s);
        if (!ours && !text.contains(line))
            __builtin_trap();
    }
    return 0;
}
