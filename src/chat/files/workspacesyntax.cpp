/*
 * Colours a text for the editor by painting one role per character and then reading the painted
 * result back as runs. runs() makes one Canvas, picks the Markdown or the code rules by the
 * extension, and hands text and canvas to each in turn; the rules share nothing but the canvas, so
 * their order alone decides which colour stays where matches overlap. The scanners remember
 * earlier searches, which relies on starts that rise. shift() works apart from this: it moves
 * finished runs past an edit without looking at the text.
 */
#include "chat/files/workspacesyntax.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace WorkspaceSyntax {

namespace {

    // One colour role per character, plus a bold mark; a rule writes over what
    // earlier rules wrote.
    struct Canvas {
        std::vector<Role> roles;
        std::vector<bool> bold;
        explicit Canvas(qsizetype n)
            : roles(size_t(n), Role::Base)
            , bold(size_t(n), false)
        {
        }
        // The range is half open and not checked here: callers keep 0 <= from <= to <= length.
        // Bold is added but not cleared, so in "# [a](b)" the link takes Property from linkRule()
        // and stays bold from headingRule().
        void paint(qsizetype from, qsizetype to, Role role, bool setBold = false)
        {
            std::fill(roles.begin() + from, roles.begin() + to, role);
            if (setBold)
                std::fill(bold.begin() + from, bold.begin() + to, true);
        }
    };

    // Decides where a word ends, for letters beyond ASCII too: "naïve" is one word. wordRules()
    // then leaves it plain as a whole, rather than finding a keyword or type in a part of it.
    bool isWord(QChar c) { return c == u'_' || c.isLetterOrNumber() || c.isMark(); }

    bool isAsciiIdentifier(QChar c)
    {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_';
    }

    bool isHex(QChar c)
    {
        const char16_t u = c.unicode();
        return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
    }

    bool isLineTerminator(QChar c)
    {
        const char16_t u = c.unicode();
        return u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028 || u == 0x2029;
    }

    // Where a multi-line "^" matches: the start, or after a line break (not
    // between the two characters of CR LF).
    bool isLineStart(QStringView t, qsizetype i)
    {
        if (i == 0)
            return true;
        if (!isLineTerminator(t[i - 1]))
            return false;
        // In "a\r\nb" index 2 is refused and index 3 accepted, so a CR LF pair gives one line
        // start, not two.
        return !(t[i - 1] == u'\r' && i < t.size() && t[i] == u'\n');
    }

    // Gives the index of the line break itself, or the text's length on the last line, so the
    // break stays unpainted.
    qsizetype lineEnd(QStringView t, qsizetype i)
    {
        while (i < t.size() && !isLineTerminator(t[i]))
            ++i;
        return i;
    }

    // First index of `c` at or after `from`, remembered so that rising starts
    // cost one scan of the text in total.
    struct NextIndex {
        QStringView text;
        QChar c;
        qsizetype found = -2; // not searched yet
        qsizetype searchedFrom = 0;
        qsizetype at(qsizetype from)
        {
            if (found == -1 && from >= searchedFrom)
                return -1;
            if (found >= from && from >= searchedFrom)
                return found;
            searchedFrom = from;
            found = text.indexOf(c, from);
            return found;
        }
    };

    // The end (index of the closing quote) of a quoted literal opening at
    // `i`, a backslash escaping the next character; -1 when unterminated. A
    // start inside a literal already scanned ends where that one ends, and
    // once one start runs off the end every later one does too.
    struct QuoteScanner {
        QStringView text;
        QChar quote;
        qsizetype lastStart = -1;
        qsizetype lastEnd = -1;
        qsizetype unterminatedFrom = -1;
        qsizetype end(qsizetype i)
        {
            if (unterminatedFrom >= 0 && i >= unterminatedFrom)
                return -1;
            // Needed by jsonKeyRule(), which after a string that is no key goes on one character
            // at a time and so meets the escaped quotes inside it; stringRule() jumps over a
            // closed literal.
            if (lastEnd >= 0 && i > lastStart && i < lastEnd)
                return lastEnd;
            qsizetype j = i + 1;
            const qsizetype n = text.size();
            while (j < n) {
                const QChar c = text[j];
                // In "a\"b" the backslash at 2 moves `j` to 4, past the escaped quote, and the
                // quote at 5 ends the literal. A backslash at the very end of the text leaves it
                // unterminated.
                if (c == u'\\') {
                    if (j + 1 >= n)
                        break;
                    j += 2;
                } else if (c == quote) {
                    lastStart = i;
                    lastEnd = j;
                    return j;
                } else {
                    ++j;
                }
            }
            unterminatedFrom = i;
            return -1;
        }
    };

    const QSet<QString>& keywords()
    {
        static const QSet<QString> words = [] {
            QSet<QString> set;
            for (const char* w : { "actor", "as", "async", "await", "break", "case", "catch", "class", "const",
                     "continue", "default", "defer", "do", "else", "enum", "export", "extends", "false", "final", "for",
                     "from", "func", "function", "guard", "if", "import", "in", "init", "interface", "is", "let", "nil",
                     "null", "private", "protocol", "public", "repeat", "return", "some", "static", "struct", "switch",
                     "throw", "throws", "true", "try", "typealias", "undefined", "var", "while", "yield" })
                set.insert(QString::fromLatin1(w));
            return set;
        }();
        return words;
    }

    void wordRules(QStringView t, Canvas& canvas)
    {
        // Keywords first, then capitalised identifiers: whole runs of word
        // characters, as "\b…\b" sees them.
        const qsizetype n = t.size();
        struct Span {
            qsizetype from, to;
            Role role;
        };
        std::vector<Span> types;
        for (qsizetype i = 0; i < n;) {
            if (!isWord(t[i])) {
                ++i;
                continue;
            }
            qsizetype j = i;
            bool ascii = true;
            while (j < n && isWord(t[j])) {
                ascii = ascii && isAsciiIdentifier(t[j]);
                ++j;
            }
            // A word with any other letter takes neither colour. Keywords match by case, so "true"
            // is a Keyword while "True" becomes a Type.
            if (ascii) {
                const QStringView word = t.sliced(i, j - i);
                // The longest keywords have nine letters, so the size check spares long words the
                // string copy and lookup without missing one; a keyword of more than ten letters
                // needs a higher limit.
                if (word.size() <= 10 && keywords().contains(word.toString()))
                    canvas.paint(i, j, Role::Keyword);
                else if (word[0] >= u'A' && word[0] <= u'Z')
                    types.push_back({ i, j, Role::Type });
            }
            i = j;
        }
        for (const Span& s : types)
            canvas.paint(s.from, s.to, s.role);
    }

    // Tries hexadecimal, then digits with a fraction, then the digits alone, each only if no word
    // character follows: "12ab" stays plain, and in "1.5x" just the "1" is painted.
    void numberRule(QStringView t, Canvas& canvas)
    {
        const qsizetype n = t.size();
        auto boundaryAfter = [&](qsizetype k) { return k >= n || !isWord(t[k]); };
        for (qsizetype i = 0; i < n;) {
            if (!t[i].isDigit() || (i > 0 && isWord(t[i - 1]))) {
                ++i;
                continue;
            }
            if (t[i] == u'0' && i + 1 < n && t[i + 1] == u'x') {
                qsizetype j = i + 2;
                while (j < n && isHex(t[j]))
                    ++j;
                if (j > i + 2 && boundaryAfter(j)) {
                    canvas.paint(i, j, Role::Number);
                    i = j;
                    continue;
                }
            }
            qsizetype j = i;
            while (j < n && t[j].isDigit())
                ++j;
            qsizetype end = -1;
            if (j + 1 < n && t[j] == u'.' && t[j + 1].isDigit()) {
                qsizetype k = j + 1;
                while (k < n && t[k].isDigit())
                    ++k;
                if (boundaryAfter(k))
                    end = k;
            }
            if (end < 0 && boundaryAfter(j))
                end = j;
            if (end >= 0) {
                canvas.paint(i, end, Role::Number);
                i = end;
            } else {
                i = j;
            }
        }
    }

    // A literal may run over line breaks, and a quote of another kind inside it is plain content.
    // An unterminated quote is passed over as a single character, so literals of the other kinds
    // behind it are still found.
    void stringRule(QStringView t, Canvas& canvas)
    {
        QuoteScanner scanners[3] = { { t, u'"' }, { t, u'\'' }, { t, u'`' } };
        for (qsizetype i = 0; i < t.size(); ++i) {
            const QChar c = t[i];
            const int k = c == u'"' ? 0 : c == u'\'' ? 1 : c == u'`' ? 2 : -1;
            if (k < 0)
                continue;
            const qsizetype end = scanners[k].end(i);
            if (end >= 0) {
                canvas.paint(i, end + 1, Role::String);
                i = end;
            }
        }
    }

    // Repaints strings followed by a colon, whitespace between allowed, so it has to run after
    // stringRule(). In {"a" : "b"} the first string with its quotes becomes Property and the
    // second stays String.
    void jsonKeyRule(QStringView t, Canvas& canvas)
    {
        QuoteScanner scanner { t, u'"' };
        const qsizetype n = t.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (t[i] != u'"')
                continue;
            const qsizetype end = scanner.end(i);
            if (end < 0)
                continue;
            qsizetype k = end + 1;
            while (k < n && t[k].isSpace())
                ++k;
            if (k < n && t[k] == u':') {
                canvas.paint(i, end + 1, Role::Property);
                i = end;
            }
        }
    }

    void commentRule(QStringView t, Canvas& canvas)
    {
        const qsizetype n = t.size();
        qsizetype closeAt = -2; // cached index of the next "*/"
        for (qsizetype i = 0; i < n; ++i) {
            const QChar c = t[i];
            if (c == u'#' || (c == u'/' && i + 1 < n && t[i + 1] == u'/')) {
                const qsizetype end = lineEnd(t, i);
                canvas.paint(i, end, Role::Comment);
                i = end - 1;
            } else if (c == u'/' && i + 1 < n && t[i + 1] == u'*') {
                if (closeAt == -1)
                    continue;
                if (closeAt < i + 2)
                    closeAt = t.indexOf(u"*/", i + 2);
                if (closeAt < 0) {
                    closeAt = -1;
                    continue;
                }
                canvas.paint(i, closeAt + 2, Role::Comment);
                i = closeAt + 1;
            }
        }
    }

    void headingRule(QStringView t, Canvas& canvas)
    {
        const qsizetype n = t.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (t[i] != u'#' || !isLineStart(t, i))
                continue;
            qsizetype j = i;
            // Counting goes on to seven so that a run of seven or more can be told from the six
            // allowed.
            while (j < n && t[j] == u'#' && j - i < 7)
                ++j;
            if (j - i > 6 || j >= n || !t[j].isSpace())
                continue;
            // This whitespace may hold line breaks: in "#\nabc" the heading reaches to the end of
            // "abc".
            while (j < n && t[j].isSpace())
                ++j;
            const qsizetype end = lineEnd(t, j);
            canvas.paint(i, end, Role::Heading, true);
            i = std::max(i, end - 1);
        }
    }

    // Paints the marker with the whitespace before it and the one space after it: "  - a" and "12.
    // a" both give 0 to 4, end excluded. Without that space, as in "-a" or "1.a", there is no
    // marker.
    void listMarkerRule(QStringView t, Canvas& canvas)
    {
        const qsizetype n = t.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (!isLineStart(t, i))
                continue;
            qsizetype j = i;
            while (j < n && t[j].isSpace())
                ++j;
            qsizetype end = -1;
            if (j + 1 < n && (t[j] == u'-' || t[j] == u'*' || t[j] == u'+') && t[j + 1] == u' ') {
                end = j + 2;
            } else if (j < n && t[j].isDigit()) {
                qsizetype k = j;
                while (k < n && t[k].isDigit())
                    ++k;
                if (k + 1 < n && (t[k] == u'.' || t[k] == u')') && t[k + 1] == u' ')
                    end = k + 2;
            }
            if (end >= 0) {
                canvas.paint(i, end, Role::Marker);
                i = end - 1;
            } else {
                // Every line start up to j reaches the same character.
                i = std::max(i, j - 1);
            }
        }
    }

    // Needs at least one character between two backticks on one line. In "``a``" the first
    // backtick meets the second at once and is passed over; the second pairs with the third, which
    // paints 1 to 4.
    void inlineCodeRule(QStringView t, Canvas& canvas)
    {
        const qsizetype n = t.size();
        for (qsizetype i = 0; i < n; ++i) {
            if (t[i] != u'`')
                continue;
            qsizetype j = i + 1;
            while (j < n && t[j] != u'`' && t[j] != u'\n')
                ++j;
            if (j < n && t[j] == u'`' && j > i + 1) {
                canvas.paint(i, j + 1, Role::String);
                i = j;
            } else if (j > i + 1) {
                i = j - 1;
            }
        }
    }

    // The marks are painted along with the text between them. That text may not hold the same mark
    // or a '\n': "**a*b**" is no match, "**a_b**" is one.
    void boldRule(QStringView t, Canvas& canvas)
    {
        const qsizetype n = t.size();
        for (qsizetype i = 0; i + 1 < n; ++i) {
            const QChar c = t[i];
            if ((c != u'*' && c != u'_') || t[i + 1] != c)
                continue;
            qsizetype j = i + 2;
            while (j < n && t[j] != c && t[j] != u'\n')
                ++j;
            if (j > i + 2 && j + 1 < n && t[j] == c && t[j + 1] == c) {
                canvas.paint(i, j + 2, Role::Marker, true);
                i = j + 1;
            }
        }
    }

    void linkRule(QStringView t, Canvas& canvas)
    {
        NextIndex closeBracket { t, u']' };
        NextIndex closeParen { t, u')' };
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (t[i] != u'[')
                continue;
            const qsizetype j = closeBracket.at(i + 1);
            // With no `]` ahead, no later `[` can be a link either.
            if (j < 0)
                break;
            if (j == i + 1 || j + 1 >= t.size() || t[j + 1] != u'(')
                continue;
            const qsizetype k = closeParen.at(j + 2);
            if (k < 0 || k == j + 2)
                continue;
            canvas.paint(i, k + 1, Role::Property);
            i = k;
        }
    }

    // Last of the Markdown rules, so a quoted line loses the roles painted before, though not
    // their bold. The `>` must be the line's first character.
    void quoteRule(QStringView t, Canvas& canvas)
    {
        for (qsizetype i = 0; i < t.size(); ++i) {
            if (t[i] != u'>' || !isLineStart(t, i))
                continue;
            const qsizetype end = lineEnd(t, i);
            canvas.paint(i, end, Role::Secondary);
            i = end - 1;
        }
    }

} // namespace

bool isMarkdownExtension(const QString& lowerExtension)
{
    return lowerExtension == u"md" || lowerExtension == u"markdown" || lowerExtension == u"mdown";
}

QList<Run> runs(QStringView text, const QString& lowerExtension)
{
    if (text.size() > maximumLength || text.isEmpty())
        return {};
    Canvas canvas(text.size());
    if (isMarkdownExtension(lowerExtension)) {
        headingRule(text, canvas);
        listMarkerRule(text, canvas);
        // Code spans come before bold, so in "`**a**`" the inner part ends as a bold Marker and
        // just the backticks keep String.
        inlineCodeRule(text, canvas);
        boldRule(text, canvas);
        linkRule(text, canvas);
        quoteRule(text, canvas);
    } else {
        wordRules(text, canvas);
        numberRule(text, canvas);
        stringRule(text, canvas);
        if (lowerExtension == u"json" || lowerExtension == u"jsonc")
            jsonKeyRule(text, canvas);
        commentRule(text, canvas);
    }
    QList<Run> result;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const Role role = canvas.roles[size_t(i)];
        const bool bold = canvas.bold[size_t(i)];
        qsizetype j = i + 1;
        // Neighbours with the same role and weight merge even if separate matches painted them:
        // 'a''b' is one String run of length 6.
        while (j < n && canvas.roles[size_t(j)] == role && canvas.bold[size_t(j)] == bold)
            ++j;
        if (role != Role::Base || bold)
            result.append({ i, j - i, role, bold });
        i = j;
    }
    return result;
}

// The binary search needs runs sorted and not overlapping, as runs() returns them. Replacing 4
// characters at 3 by 1 turns (0, 5) and (10, 5) into (0, 3) and (7, 5): the first is cut at the
// edit, the second moves by -3.
void shift(QList<Run>& runs, qsizetype position, qsizetype removed, qsizetype added)
{
    const qsizetype delta = added - removed;
    const qsizetype removedEnd = position + removed;
    // Runs ending at or before the edit stay; only the ones after it move.
    const auto first = std::lower_bound(
        runs.begin(), runs.end(), position, [](const Run& run, qsizetype at) { return run.start + run.length <= at; });
    qsizetype index = first - runs.begin();
    qsizetype next = index;
    QList<Run> pieces;
    // With nothing removed, a run starting at `position` is not cut but moves as a whole, so text
    // typed just before it takes the base look.
    while (next < runs.size() && runs[next].start < removedEnd) {
        const Run& run = runs[next];
        const qsizetype end = run.start + run.length;
        // The run meets the edit: keep its parts before and after the removed text.
        if (run.start < position)
            pieces.append({ run.start, position - run.start, run.role, run.bold });
        // This piece gets its final start here, so it joins the list only after the loop below has
        // moved the later runs. An insertion inside a run gives both pieces: (0, 5) with 3
        // characters put in at 2 becomes (0, 2) and (5, 3).
        if (end > removedEnd)
            pieces.append({ position + added, end - removedEnd, run.role, run.bold });
        ++next;
    }
    // Must come before the removal and insertion, since `next` counts the old entries.
    for (qsizetype k = next; k < runs.size(); ++k)
        runs[k].start += delta;
    if (next > index || !pieces.isEmpty()) {
        runs.remove(index, next - index);
        for (qsizetype k = 0; k < pieces.size(); ++k)
            runs.insert(index + k, pieces[k]);
    }
}

QString roleName(Role role)
{
    switch (role) {
    case Role::Base:
        return QStringLiteral("base");
    case Role::Keyword:
        return QStringLiteral("keyword");
    case Role::Type:
        return QStringLiteral("type");
    case Role::String:
        return QStringLiteral("string");
    case Role::Comment:
        return QStringLiteral("comment");
    case Role::Number:
        return QStringLiteral("number");
    case Role::Property:
        return QStringLiteral("property");
    case Role::Heading:
        return QStringLiteral("markdown");
    case Role::Marker:
        return QStringLiteral("markdownMarker");
    case Role::Secondary:
        return QStringLiteral("secondary");
    }
    // Reached just by a value outside the enum, which yields a null string. Without a default case
    // a compiler can warn of an enumerator that has no name.
    return {};
}

} // namespace WorkspaceSyntax
