/*
 * Breaks chat text down for display, from the coarse to the fine. segments() cuts a text at triple
 * backticks into prose and code, proseBlocks() sorts prose lines into paragraphs, headings, list
 * items, quotes and dividers, and inlineRuns() turns the text of a block into a flat list of
 * styled runs. The work of that last step happens in an InlineParser built for one text, so calls
 * share no changing data. The remaining functions stand alone: they choose where to fold a long
 * text, decide which links may be opened, expose or contain control characters, and redraw pipe
 * tables as aligned code blocks.
 */
#include "chat/chatmarkdown.h"

#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <limits>
#include <map>
#include <vector>

namespace ChatMarkdown {

namespace {

    // segments() matches this anywhere in a text, not just at the start of a line.
    const QString fence = QStringLiteral("```");

    bool isSpaceOrTab(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

    // Unlike QString::trimmed(), this leaves line breaks and other Unicode spaces in place. On a
    // text of nothing but blanks the first loop reaches the end, the second does not run, and the
    // result is empty.
    QString trimSpacesAndTabs(const QString& text)
    {
        qsizetype start = 0;
        qsizetype end = text.size();
        while (start < end && isSpaceOrTab(text.at(start)))
            ++start;
        while (end > start && isSpaceOrTab(text.at(end - 1)))
            --end;
        return text.mid(start, end - start);
    }

    QString trimSpacesTabsAndBreaks(const QString& text)
    {
        const auto skip = [](QChar c) { return isSpaceOrTab(c) || c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
        qsizetype start = 0;
        qsizetype end = text.size();
        while (start < end && skip(text.at(start)))
            ++start;
        while (end > start && skip(text.at(end - 1)))
            --end;
        return text.mid(start, end - start);
    }

} // namespace

// Only the pair "\r\n" becomes "\n"; a carriage return on its own stays in the text.
QString normalizedLineBreaks(const QString& text)
{
    // With no carriage return there is nothing to replace, and returning the implicitly shared
    // string copies no characters.
    if (!text.contains(QLatin1Char('\r')))
        return text;
    QString result = text;
    result.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return result;
}

// Splitting at the fences makes pieces alternate between outside and inside: "a```cpp\nx\n```b"
// gives "a", "cpp\nx\n" and "b", so prose, code, prose. A text without a fence, the empty one
// included, comes back as a single prose segment.
QList<Segment> segments(const QString& input)
{
    const QString text = normalizedLineBreaks(input);
    const QStringList pieces = text.split(fence);
    if (pieces.size() == 1)
        return { Segment::prose(text) };
    QList<Segment> result;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        // An odd piece is code even if no fence closes it, so "a```x" ends in a code segment.
        // Empty code is kept, while empty prose before, between or after fences is dropped.
        if (i % 2 == 1) {
            auto [language, source] = parseCodeFence(pieces.at(i));
            result.append(Segment::code(std::move(language), std::move(source)));
        } else if (!pieces.at(i).isEmpty()) {
            result.append(Segment::prose(pieces.at(i)));
        }
    }
    return result;
}

// Whether a text could be the language tag after a fence: up to 32 ASCII letters, digits or the
// listed signs, so "c++" passes and "int x;" does not. The empty text passes too, because a fence
// line without a tag must still be recognised as a fence line.
bool isLanguage(const QString& text)
{
    if (text.size() > 32)
        return false;
    if (text.isEmpty())
        return true;
    for (const QChar c : text) {
        const bool allowed = (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || QStringView(u"_+.#-").contains(c);
        if (!allowed)
            return false;
    }
    return true;
}

// Splits what stood between two fences into language and source. The first line is taken off only
// if it could be a tag: "cpp\nint x;" gives "cpp" and "int x;", whereas "int x;\ny" has no
// language and keeps both lines as source. An empty tag is reported as no language.
std::pair<std::optional<QString>, QString> parseCodeFence(const QString& piece)
{
    const qsizetype lineFeed = piece.indexOf(QLatin1Char('\n'));
    // With a single line there is no source below it: a word that fits as a tag becomes the
    // language with empty source, and anything else is itself the source, untrimmed.
    if (lineFeed < 0) {
        const QString trimmed = trimSpacesTabsAndBreaks(piece);
        if (isLanguage(trimmed))
            return { trimmed.isEmpty() ? std::nullopt : std::optional(trimmed), QString() };
        return { std::nullopt, piece };
    }
    const QString firstLine = trimSpacesAndTabs(piece.left(lineFeed));
    if (isLanguage(firstLine))
        return { firstLine.isEmpty() ? std::nullopt : std::optional(firstLine), piece.mid(lineFeed + 1) };
    return { std::nullopt, piece };
}

// One to six '#' and then a space: "## Title" gives level 2 and the text from index 3. "#tag" is
// no heading, nor is a line of '#' alone.
std::optional<std::pair<int, QString>> parseHeading(const QString& line)
{
    int count = 0;
    while (count < line.size() && line.at(count) == QLatin1Char('#'))
        ++count;
    // The length test has to come before line.at(count), which must not be called with an index
    // past the end.
    if (count < 1 || count > 6 || count >= line.size() || line.at(count) != QLatin1Char(' '))
        return std::nullopt;
    return std::pair { count, line.mid(count + 1) };
}

// The first '.' or ')' in the line is the delimiter, and all before it must be a whole number.
// "12. Item" has its delimiter at 2, so the number is 12 and the text starts at index 4. "3.5 kg"
// fails because no space follows the point.
std::optional<std::pair<qint64, QString>> parseNumbered(const QString& line)
{
    qsizetype delimiter = -1;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == QLatin1Char('.') || line.at(i) == QLatin1Char(')')) {
            delimiter = i;
            break;
        }
    }
    if (delimiter < 0)
        return std::nullopt;
    const QString prefix = line.left(delimiter);
    qsizetype digitsFrom = 0;
    if (!prefix.isEmpty() && (prefix.front() == QLatin1Char('+') || prefix.front() == QLatin1Char('-')))
        digitsFrom = 1;
    // Rejects an empty prefix and a lone sign, which the digit loop below would let through
    // without having checked a character.
    if (digitsFrom >= prefix.size())
        return std::nullopt;
    for (qsizetype i = digitsFrom; i < prefix.size(); ++i) {
        if (prefix.at(i) < QLatin1Char('0') || prefix.at(i) > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    // The prefix is known to be an optional sign and ASCII digits, so the conversion can fail only
    // when the number does not fit in 64 bits. Such a line is then treated as ordinary text.
    const qint64 number = prefix.toLongLong(&ok);
    if (!ok || delimiter + 1 >= line.size() || line.at(delimiter + 1) != QLatin1Char(' '))
        return std::nullopt;
    return std::pair { number, line.mid(delimiter + 2) };
}

// Works line by line. Ordinary lines gather in `pending` until a blank line or another kind of
// block ends the paragraph; each of the other kinds takes exactly one line, so two quote lines in
// a row give two quote blocks, and a plain line after a bullet starts a paragraph.
QList<ProseBlock> proseBlocks(const QString& input)
{
    const QString source = normalizedLineBreaks(input);
    QList<ProseBlock> blocks;
    QStringList pending;
    // Has to run before another block is appended, or the paragraph gathered so far would land
    // behind it.
    const auto flush = [&] {
        if (pending.isEmpty())
            return;
        blocks.append({ ProseBlock::Kind::Paragraph, pending.join(QLatin1Char('\n')) });
        pending.clear();
    };
    const QStringList lines = source.split(QLatin1Char('\n'));
    for (const QString& raw : lines) {
        // The trimmed line decides the kind, so indented markers count and the depth of nested
        // lists is lost. Paragraphs collect the raw line and keep their indentation.
        const QString line = trimSpacesAndTabs(raw);
        if (line.isEmpty()) {
            flush();
            continue;
        }
        // Exactly three characters make a divider; "----" goes on as paragraph text.
        if (line == QLatin1String("---") || line == QLatin1String("***") || line == QLatin1String("___")) {
            flush();
            blocks.append({ ProseBlock::Kind::Divider, {} });
        } else if (const auto heading = parseHeading(line)) {
            flush();
            blocks.append({ ProseBlock::Kind::Heading, heading->second, heading->first });
        } else if (line.startsWith(QLatin1String("- ")) || line.startsWith(QLatin1String("* "))
            || line.startsWith(QLatin1String("+ "))) {
            flush();
            blocks.append({ ProseBlock::Kind::Bullet, line.mid(2) });
        } else if (const auto item = parseNumbered(line)) {
            flush();
            // The third value is the heading level, which does not apply here and is 0; the item's
            // own number goes fourth, so a list that starts at 5 keeps its 5.
            blocks.append({ ProseBlock::Kind::Numbered, item->second, 0, item->first });
        } else if (line.startsWith(QLatin1Char('>'))) {
            flush();
            blocks.append({ ProseBlock::Kind::Quote, trimSpacesAndTabs(line.mid(1)) });
        } else {
            pending.append(raw);
        }
    }
    flush();
    // Empty or blank input still yields one paragraph holding the source, so the result has at
    // least one block.
    if (blocks.isEmpty())
        blocks.append({ ProseBlock::Kind::Paragraph, source });
    return blocks;
}

// ---- Inline text ----

namespace {

    // Past this length a block is shown verbatim: the delimiter matching can
    // grow faster than the text.
    constexpr qsizetype inlineLimit = 200'000;
    // Larger than any index into a text, so comparing against it with >= fails until a real
    // position is stored.
    constexpr qsizetype noPosition = std::numeric_limits<qsizetype>::max();

    // Delimiter and Bracket are provisional: scan() adds them before it is known whether they find
    // a partner. A bracket ends up as Link or Text, and delimiter runs are used up by styled nodes
    // or shown as characters.
    enum class NodeType { Text, Delimiter, Code, Emphasis, Strong, Strike, Link, Bracket };

    // An element of a doubly linked list whose links are indexes into InlineParser::m_nodes, with
    // -1 for none. Indexes stay valid when the vector grows and moves its elements; pointers would
    // not.
    struct Node {
        NodeType type = NodeType::Text;
        QString text; // text, code; the delimiter run's characters
        QString destination; // link
        QChar delimiter; // delimiter, bracket ('[' or '!')
        int count = 0; // delimiter run length left
        // The length as scanned. Matches shorten `count`, but the multiple-of-three rule in
        // processEmphasis() has to see the original length.
        int originalCount = 0;
        // Set once by scanDelimiter() from the characters around the run. A run can have both
        // flags, like the '*' in "a*b".
        bool canOpen = false;
        bool canClose = false;
        int prev = -1;
        int next = -1;
        int firstChild = -1;
        int lastChild = -1;
        int order = 0; // grows along the list: where the node stands in the text
    };

    // Symbols such as '$' and '+' are not punctuation to Unicode, but count as such when a
    // delimiter run is judged by its neighbours.
    bool isPunctuation(QChar c) { return c.isPunct() || c.isSymbol(); }

    bool isWhitespace(QChar c) { return c.isSpace(); }

    // The characters a backslash can escape. Before any other character the backslash is ordinary
    // text.
    bool isAsciiPunctuation(QChar c)
    {
        return c.unicode() < 128 && QStringView(u"!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~").contains(c);
    }

    // Parses one text, once: parse() adds to the members and does not reset them. scan() builds a
    // flat list of nodes and resolves each link when its ']' is met, processEmphasis() pairs the
    // delimiter runs, and flatten() turns the resulting tree into runs. The text is held by
    // reference and must outlive the parser. Steps that could repeat over the same characters are
    // charged to a budget through spend().
    class InlineParser {
    public:
        // The budget grows in line with the text: 1,000 characters get 256,000 + 1,000,000 steps.
        // The product is taken in 64 bits.
        explicit InlineParser(const QString& text)
            : m_text(text)
            , m_budget(256 * qint64(text.size()) + 1'000'000)
        {
        }

        // Nothing when the text takes far more work than its length: the
        // caller shows such a text as written.
        std::optional<QList<InlineRun>> parse()
        {
            scan();
            // Delimiters inside links were settled as each link closed; this call pairs those left
            // in the outer list, starting from its head.
            processEmphasis(-1);
            // Tested before flattening because running out of budget leaves scanning or matching
            // half done, and the node list then does not stand for the whole text.
            if (m_exhausted)
                return std::nullopt;
            QList<InlineRun> runs;
            flatten(runs);
            return runs;
        }

    private:
        // Appends a node to the end of the list and returns its index. The vector may move its
        // elements here, so references to nodes taken before a call must not be used after it.
        int add(Node node)
        {
            m_nodes.push_back(std::move(node));
            const int index = int(m_nodes.size()) - 1;
            Node& added = m_nodes[index];
            // Nodes are appended in text order, so the index doubles as the place in the text.
            added.order = index;
            added.prev = m_tail;
            added.next = -1;
            if (m_tail >= 0)
                m_nodes[m_tail].next = index;
            else
                m_head = index;
            m_tail = index;
            return index;
        }

        // Extends a text node at the tail rather than adding another. An open bracket is of a
        // different type and is not extended, so it can still turn into a link on its own.
        void addText(const QString& text)
        {
            if (text.isEmpty())
                return;
            if (m_tail >= 0 && m_nodes[m_tail].type == NodeType::Text) {
                m_nodes[m_tail].text += text;
                return;
            }
            Node node;
            node.text = text;
            add(std::move(node));
        }

        // Outside the text this gives the null character, which equals none of the markers looked
        // for, so look-aheads need no bounds check.
        QChar at(qsizetype i) const { return i >= 0 && i < m_text.size() ? m_text.at(i) : QChar(); }

        // Goes through the text once from left to right. Ordinary characters collect in `buffer`,
        // which has to be flushed before a branch adds a node, or the text would end up behind it.
        // Each branch moves `i` forward by at least one character.
        void scan()
        {
            const qsizetype n = m_text.size();
            qsizetype i = 0;
            QString buffer;
            const auto flushBuffer = [&] {
                addText(buffer);
                buffer.clear();
            };
            while (i < n && !m_exhausted) {
                const QChar c = m_text.at(i);
                // The escaped character goes straight to the buffer and is not looked at as
                // markup: "\*a\*" shows as "*a*" without emphasis.
                if (c == QLatin1Char('\\') && i + 1 < n && isAsciiPunctuation(m_text.at(i + 1))) {
                    buffer += m_text.at(i + 1);
                    i += 2;
                } else if (c == QLatin1Char('`')) {
                    flushBuffer();
                    i = scanCode(i);
                } else if (c == QLatin1Char('*') || c == QLatin1Char('_') || c == QLatin1Char('~')) {
                    flushBuffer();
                    i = scanDelimiter(i);
                } else if (c == QLatin1Char('[')) {
                    flushBuffer();
                    Node node;
                    node.type = NodeType::Bracket;
                    node.delimiter = c;
                    node.text = QStringLiteral("[");
                    // The stack holds the openers still waiting for their ']', innermost on top.
                    m_brackets.push_back(add(std::move(node)));
                    ++i;
                } else if (c == QLatin1Char('!') && at(i + 1) == QLatin1Char('[')) {
                    // "![" is a single opener marked with '!'. It is resolved like a link, so an
                    // image shows as its description linked to its destination, but the mark
                    // exempts it from the rule against links inside links.
                    flushBuffer();
                    Node node;
                    node.type = NodeType::Bracket;
                    node.delimiter = c;
                    node.text = QStringLiteral("![");
                    m_brackets.push_back(add(std::move(node)));
                    i += 2;
                } else if (c == QLatin1Char(']')) {
                    flushBuffer();
                    i = scanCloseBracket(i);
                } else if (c == QLatin1Char('<')) {
                    // The text before the link goes in first.
                    flushBuffer();
                    const qsizetype end = scanAutolink(i);
                    if (end > i) {
                        i = end;
                    } else {
                        buffer += c;
                        ++i;
                    }
                } else if (c == QLatin1Char('&')) {
                    // What an entity decodes to is buffered as text and not scanned again, so
                    // "&#42;" gives a '*' that cannot start emphasis.
                    const auto [decoded, length] = entity(i);
                    buffer += decoded;
                    i += length;
                } else {
                    buffer += c;
                    ++i;
                }
            }
            flushBuffer();
            // Unmatched brackets read as they were written.
            for (const int index : m_brackets)
                m_nodes[index].type = NodeType::Text;
        }

        // Decodes the character reference at `i` and returns its text with the number of
        // characters it took: "&#x41;" gives "A" and 6. When nothing matches, the '&' stands for
        // itself with length 1, so the scan moves on in either case.
        std::pair<QString, qsizetype> entity(qsizetype i) const
        {
            static const std::array<std::pair<const char16_t*, const char16_t*>, 6> named { {
                { u"&amp;", u"&" },
                { u"&lt;", u"<" },
                { u"&gt;", u">" },
                { u"&quot;", u"\"" },
                { u"&apos;", u"'" },
                { u"&nbsp;", u"\u00a0" },
            } };
            const QStringView rest = QStringView(m_text).mid(i);
            for (const auto& [name, value] : named) {
                const QStringView key(name);
                if (rest.startsWith(key))
                    return { QString::fromUtf16(value), key.size() };
            }
            static const QRegularExpression numeric(QStringLiteral("^&#(?:([0-9]{1,7})|[xX]([0-9A-Fa-f]{1,6}));"));
            // The longest reference the pattern accepts has 10 characters, as in "&#1234567;", so
            // 12 are enough and the expression does not see the rest of the text.
            const auto match = numeric.match(rest.left(12));
            if (match.hasMatch()) {
                bool ok = false;
                const uint code = match.capturedView(1).isEmpty() ? match.capturedView(2).toUInt(&ok, 16)
                                                                  : match.capturedView(1).toUInt(&ok, 10);
                // Zero and values past the last Unicode code point become the replacement
                // character: "&#9999999;" is above 0x10FFFF and gives U+FFFD.
                const char32_t value = (!ok || code == 0 || code > 0x10FFFF) ? 0xFFFD : char32_t(code);
                return { QString::fromUcs4(&value, 1), match.capturedLength() };
            }
            return { QStringLiteral("&"), 1 };
        }

        qsizetype runLength(qsizetype i, QChar c) const
        {
            qsizetype end = i;
            while (end < m_text.size() && m_text.at(end) == c)
                ++end;
            return end - i;
        }

        // Looks for a closing run of exactly the opening length: in "``a`b``" the single backtick
        // is passed over and the code is "a`b". Without such a run the opening backticks become
        // text and the scan resumes right behind them, so markup further on still counts.
        qsizetype scanCode(qsizetype i)
        {
            const qsizetype length = runLength(i, QLatin1Char('`'));
            qsizetype search = i + length;
            while (search < m_text.size()) {
                const qsizetype found = m_text.indexOf(QLatin1Char('`'), search);
                // Each unmatched opener may search to the end of the text, so the distance covered
                // is charged to the budget.
                spend((found < 0 ? m_text.size() : found) - search);
                if (found < 0 || m_exhausted)
                    break;
                const qsizetype closing = runLength(found, QLatin1Char('`'));
                if (closing == length) {
                    QString content = m_text.mid(i + length, found - i - length);
                    // One space is taken off each side, which lets code begin or end with a
                    // backtick: "`` `a` ``" shows "`a`". Content of nothing but spaces keeps them
                    // all.
                    if (content.size() >= 2 && content.front() == QLatin1Char(' ') && content.back() == QLatin1Char(' ')
                        && !content.trimmed().isEmpty())
                        content = content.mid(1, content.size() - 2);
                    Node node;
                    node.type = NodeType::Code;
                    node.text = content;
                    add(std::move(node));
                    return found + closing;
                }
                // Steps over the whole run, so that part of a longer run cannot pass for a closing
                // one.
                search = found + closing;
            }
            addText(QString(length, QLatin1Char('`')));
            return i + length;
        }

        // Adds a run of '*', '_' or '~' as one node and notes whether it may open or close a span.
        // The pairing is left to processEmphasis(), since the partner may not have been read yet.
        qsizetype scanDelimiter(qsizetype i)
        {
            const QChar c = m_text.at(i);
            const qsizetype length = runLength(i, c);
            // The edges of the text count as spaces, so in "*a*" the first run can only open and
            // the last can only close.
            const QChar before = i > 0 ? m_text.at(i - 1) : QChar(QLatin1Char(' '));
            const QChar after = i + length < m_text.size() ? m_text.at(i + length) : QChar(QLatin1Char(' '));
            // A run leans on the text after it if no space follows; if punctuation follows, a
            // space or punctuation must also come before. In "a *b" the run leans right and can
            // open, not close. rightFlanking is the mirror image.
            const bool leftFlanking
                = !isWhitespace(after) && (!isPunctuation(after) || isWhitespace(before) || isPunctuation(before));
            const bool rightFlanking
                = !isWhitespace(before) && (!isPunctuation(before) || isWhitespace(after) || isPunctuation(after));
            Node node;
            node.type = NodeType::Delimiter;
            node.delimiter = c;
            node.count = node.originalCount = int(length);
            node.text = QString(length, c);
            // Underscores are stricter than stars: in "snake_case" the run leans both ways between
            // two letters, so it neither opens nor closes, while the star in "a*b*" does open.
            if (c == QLatin1Char('_')) {
                node.canOpen = leftFlanking && (!rightFlanking || isPunctuation(before));
                node.canClose = rightFlanking && (!leftFlanking || isPunctuation(after));
            } else {
                node.canOpen = leftFlanking;
                node.canClose = rightFlanking;
            }
            // Three or more tildes are not strikethrough and show as written; one or two can be.
            if (c == QLatin1Char('~') && length > 2)
                node.canOpen = node.canClose = false;
            add(std::move(node));
            return i + length;
        }

        // After "](": destination, optional title, ")". The index past ")" and the
        // destination, or nothing.
        std::optional<std::pair<qsizetype, QString>> linkTail(qsizetype i)
        {
            if (m_exhausted)
                return std::nullopt;
            const auto skipSpace = [this](qsizetype at) {
                while (at < m_text.size() && (isSpaceOrTab(m_text.at(at)) || m_text.at(at) == QLatin1Char('\n')))
                    ++at;
                return at;
            };
            // From here the local `at` hides the member function of that name, hence this->at()
            // below.
            qsizetype at = skipSpace(i);
            QString destination;
            // Between angle brackets a destination may hold spaces and unbalanced parentheses:
            // "](<a b>)" gives "a b".
            if (this->at(at) == QLatin1Char('<')) {
                // It holds no line feed and no '<': the look ahead ends there.
                qsizetype end = at + 1;
                while (end < m_text.size() && m_text.at(end) != QLatin1Char('>') && m_text.at(end) != QLatin1Char('<')
                    && m_text.at(end) != QLatin1Char('\n'))
                    ++end;
                spend(end - at);
                if (this->at(end) != QLatin1Char('>'))
                    return std::nullopt;
                destination = m_text.mid(at + 1, end - at - 1);
                at = end + 1;
            } else {
                // Parentheses nest at most 32 deep: a text of many "](" would
                // otherwise be read to its end once for each of them.
                constexpr int maxDepth = 32;
                // Counts open parentheses so that balanced ones belong to the destination: in
                // "](a(b)c)" the first ')' brings the depth back to 0 and the second, met at depth
                // 0, ends it, giving "a(b)c".
                int depth = 0;
                const qsizetype start = at;
                while (at < m_text.size()) {
                    const QChar c = m_text.at(at);
                    if (c.isSpace() || c.unicode() < 0x20)
                        break;
                    // Steps over the escaped character too, so that "\)" neither ends the
                    // destination nor changes the depth.
                    if (c == QLatin1Char('\\') && isAsciiPunctuation(this->at(at + 1))) {
                        at += 2;
                        continue;
                    }
                    if (c == QLatin1Char('(') && ++depth > maxDepth)
                        break;
                    if (c == QLatin1Char(')')) {
                        if (depth == 0)
                            break;
                        --depth;
                    }
                    ++at;
                }
                spend(at - start);
                // A depth other than 0 means a parenthesis was left open or the nesting limit was
                // passed. An empty destination is accepted only when ')' follows at once, as in
                // "[a]()".
                if (depth != 0 || (at == start && this->at(at) != QLatin1Char(')')))
                    return std::nullopt;
                destination = unescaped(QStringView(m_text).mid(start, at - start));
            }
            const qsizetype beforeTitle = at;
            at = skipSpace(at);
            const QChar open = this->at(at);
            // A title needs space between itself and the destination. It is read only to find its
            // end; the text of it is not kept.
            if (at > beforeTitle
                && (open == QLatin1Char('"') || open == QLatin1Char('\'') || open == QLatin1Char('('))) {
                const QChar close = open == QLatin1Char('(') ? QLatin1Char(')') : open;
                // A title that ran to the end of the text unclosed: every later
                // one of its kind would too.
                qsizetype& unclosedFrom = m_unclosedTitleFrom[QStringView(u"\"'(").indexOf(open)];
                // The array has one entry per character of the string searched above, and the
                // enclosing condition admits just those three, so the index is within range.
                if (at + 1 >= unclosedFrom)
                    return std::nullopt;
                qsizetype end = at + 1;
                while (end < m_text.size() && m_text.at(end) != close) {
                    // Skipping an escaped character can carry `end` one past the text when the
                    // backslash is last, which is why the test below uses >=.
                    if (m_text.at(end) == QLatin1Char('\\'))
                        ++end;
                    ++end;
                }
                spend(end - at);
                if (end >= m_text.size()) {
                    unclosedFrom = at + 1;
                    return std::nullopt;
                }
                at = skipSpace(end + 1);
            }
            // Anything else here means this is no link: "[a](b c)" stops at the 'c' and stays
            // text.
            if (this->at(at) != QLatin1Char(')'))
                return std::nullopt;
            return std::pair { at + 1, destination };
        }

        // Drops a backslash only where it escapes ASCII punctuation: "a\)b" becomes "a)b", while
        // "a\b" is left alone.
        static QString unescaped(QStringView text)
        {
            QString result;
            result.reserve(text.size());
            for (qsizetype i = 0; i < text.size(); ++i) {
                if (text.at(i) == QLatin1Char('\\') && i + 1 < text.size() && isAsciiPunctuation(text.at(i + 1)))
                    ++i;
                result += text.at(i);
            }
            return result;
        }

        // Settles a ']' against the innermost open bracket, making a link if a valid tail follows
        // and plain text otherwise. The opener leaves the stack in both cases, so it is tried
        // once.
        qsizetype scanCloseBracket(qsizetype i)
        {
            if (m_brackets.empty()) {
                addText(QStringLiteral("]"));
                return i + 1;
            }
            const int opener = m_brackets.back();
            m_brackets.pop_back();
            // Openers below the mark were written before a link closed: no
            // link inside a link.
            const bool active
                = m_nodes[opener].delimiter != QLatin1Char('[') || qsizetype(m_brackets.size()) >= m_inactiveBelow;
            // The mark must not stay above the stack's height, or brackets opened later at the
            // same positions would be refused as well. In "[a [b](c) d](e)" the inner link sets it
            // to 1; the outer ']' then finds its opener at position 0, below the mark, stays text,
            // and the mark drops back to 0.
            m_inactiveBelow = std::min(m_inactiveBelow, qsizetype(m_brackets.size()));
            const auto tail = active && this->at(i + 1) == QLatin1Char('(') ? linkTail(i + 2) : std::nullopt;
            if (!active || !tail) {
                // The node already holds "[" or "![", so changing its type is enough to show it as
                // written.
                m_nodes[opener].type = NodeType::Text;
                addText(QStringLiteral("]"));
                return i + 1;
            }
            // Must run before the content is moved under the link. It pairs the delimiters behind
            // the opener only, so emphasis cannot begin outside a link and end inside it.
            processEmphasis(opener);
            // The bracket node becomes the link; what followed it, its content.
            Node& link = m_nodes[opener];
            // `link` was taken after processEmphasis(), which may add nodes and move the vector.
            // Nothing from here to the return adds one, so the reference holds.
            link.type = NodeType::Link;
            link.destination = tail->second;
            link.text.clear();
            // Everything behind the opener up to the tail becomes the link's own list, and the
            // opener becomes the tail of the outer one. With no content both child indexes are -1.
            link.firstChild = link.next;
            link.lastChild = link.next >= 0 ? m_tail : -1;
            if (link.firstChild >= 0)
                m_nodes[link.firstChild].prev = -1;
            link.next = -1;
            m_tail = opener;
            // Only a '[' link blocks the openers around it; an image does not, so "[![a](b)](c)"
            // still becomes a link.
            if (link.delimiter == QLatin1Char('['))
                m_inactiveBelow = qsizetype(m_brackets.size());
            return tail->first;
        }

        // Reads a URI or mail address in angle brackets and returns the index past '>', or `i`
        // itself if there is none, which the caller takes as a plain '<'.
        qsizetype scanAutolink(qsizetype i)
        {
            static const QRegularExpression uri(QStringLiteral("^<([A-Za-z][A-Za-z0-9+.-]{1,31}:[^\\s<>]*)>"));
            static const QRegularExpression email(
                QStringLiteral("^<([A-Za-z0-9.!#$%&'*+/=?^_`{|}~-]+@[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?"
                               "(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*)>"));
            // An autolink holds no space and no '<': the look ahead ends there,
            // so a text of many '<' is read once.
            const qsizetype limit = std::min<qsizetype>(m_text.size(), i + 2048);
            qsizetype close = i + 1;
            while (close < limit && m_text.at(close) != QLatin1Char('>') && m_text.at(close) != QLatin1Char('<')
                && !m_text.at(close).isSpace())
                ++close;
            // Reaching the limit counts as not found, so anything that has not closed within 2048
            // characters stays text.
            if (close >= limit || m_text.at(close) != QLatin1Char('>'))
                return i;
            const QStringView rest = QStringView(m_text).mid(i, close + 1 - i);
            Node node;
            node.type = NodeType::Link;
            // The URI form is tried first, so an address written with its own "mailto:" matches
            // here and is not given the prefix a second time.
            if (const auto match = uri.match(rest); match.hasMatch()) {
                node.destination = match.captured(1);
            } else if (const auto mail = email.match(rest); mail.hasMatch()) {
                node.destination = QStringLiteral("mailto:") + mail.captured(1);
            } else {
                return i;
            }
            // A prefix added here is left out of the shown text, 7 being the length of "mailto:";
            // one the text itself contained is shown.
            const QString shown = node.destination.startsWith(QLatin1String("mailto:")) && !rest.startsWith(u"<mailto:")
                ? node.destination.mid(7)
                : node.destination;
            const qsizetype length = rest.indexOf(QLatin1Char('>')) + 1;
            const int link = add(std::move(node));
            Node child;
            child.text = shown;
            // Pushed directly instead of through add(), which would also link it into the outer
            // list and show the text twice. Its characters are not scanned, so '_' or '*' in an
            // address stays as it is.
            m_nodes.push_back(std::move(child));
            const int childIndex = int(m_nodes.size()) - 1;
            m_nodes[link].firstChild = m_nodes[link].lastChild = childIndex;
            return i + length;
        }

        // Matches the delimiter runs after `bottom` (a node index, or -1 for the
        // start of the list) into emphasis, strong emphasis and strikethrough.
        void processEmphasis(int bottom)
        {
            // Per kind of closer, the order at or before which no opener is left.
            std::map<int, int> openersBottom;
            // Goes forward from closer to closer and, for each, back to the nearest opener that
            // fits. Inner pairs are therefore wrapped before the ones around them.
            int closer = bottom >= 0 ? m_nodes[bottom].next : m_head;
            while (closer >= 0) {
                // Valid until wrap() adds a node; the next round fetches the closer anew.
                Node& close = m_nodes[closer];
                if (close.type != NodeType::Delimiter || !close.canClose) {
                    closer = close.next;
                    continue;
                }
                int opener = close.prev;
                bool found = false;
                const int key = bottomKey(close);
                const auto known = openersBottom.find(key);
                // Orders start at 0, so -1 sets no bound for a kind of closer that has not failed
                // yet.
                const int stop = known == openersBottom.end() ? -1 : known->second;
                while (opener >= 0 && opener != bottom && m_nodes[opener].order > stop) {
                    // Out of budget, the list is left half matched; parse() sees the flag and
                    // discards it.
                    if (!spend(1))
                        return;
                    const Node& open = m_nodes[opener];
                    if (open.type == NodeType::Delimiter && open.delimiter == close.delimiter && open.canOpen) {
                        // Tildes pair only with a run of the same length, so "~~a~" stays text.
                        if (close.delimiter == QLatin1Char('~')) {
                            found = open.count == close.count;
                        } else {
                            // If either run could both open and close, lengths adding up to a
                            // multiple of 3 do not match unless both are multiples themselves. In
                            // "*a**b*" the middle run is refused by the first star (1 + 2) and in
                            // turn by the last, so the outer stars pair up around "a**b".
                            const bool oddMatch = (open.canClose || close.canOpen)
                                && (open.originalCount + close.originalCount) % 3 == 0
                                && !(open.originalCount % 3 == 0 && close.originalCount % 3 == 0);
                            found = !oddMatch;
                        }
                        if (found)
                            break;
                    }
                    opener = open.prev;
                }
                if (!found) {
                    // No later closer of the same kind finds an opener before this one.
                    openersBottom[key] = close.prev >= 0 ? m_nodes[close.prev].order : -1;
                    // The run stays in the list, since it may still be the opener for a later
                    // closer.
                    closer = m_nodes[closer].next;
                    continue;
                }
                closer = wrap(opener, closer);
            }
            // What stayed unmatched reads as written.
            for (int index = bottom >= 0 ? m_nodes[bottom].next : m_head; index >= 0; index = m_nodes[index].next) {
                // Shows the characters that are left, not those scanned: "**a*" uses up one star
                // on each side and leaves "*" before the emphasised "a".
                if (m_nodes[index].type == NodeType::Delimiter) {
                    m_nodes[index].type = NodeType::Text;
                    m_nodes[index].text = QString(m_nodes[index].count, m_nodes[index].delimiter);
                }
            }
        }

        // Closers that match the same openers share a key: the delimiter, and
        // what the matching rules read of the closer.
        static int bottomKey(const Node& close)
        {
            const int rule
                = close.delimiter == QLatin1Char('~') ? close.count : (close.canOpen ? 3 : 0) + close.originalCount % 3;
            // `rule` stays below 8: at most 5 for stars and underscores, and 1 or 2 for tildes, as
            // longer tilde runs do not close. Multiplying by 8 thus keeps the delimiters apart.
            return int(close.delimiter.unicode()) * 8 + rule;
        }

        // Charges work to the budget and says whether to go on. The total only grows, so once
        // exceeded the flag stays set.
        bool spend(qint64 steps)
        {
            m_work += steps;
            if (m_work > m_budget)
                m_exhausted = true;
            return !m_exhausted;
        }

        // Puts the nodes between opener and closer into a new styled node and
        // returns the closer to look at next.
        int wrap(int opener, int closer)
        {
            const QChar c = m_nodes[closer].delimiter;
            int used = 1;
            NodeType type = NodeType::Emphasis;
            if (c == QLatin1Char('~')) {
                // Only tilde runs of equal length are paired, so this uses up both.
                used = m_nodes[closer].count;
                type = NodeType::Strike;
            } else if (m_nodes[opener].count >= 2 && m_nodes[closer].count >= 2) {
                // Two characters make strong emphasis while both sides have them. "***a***" is
                // wrapped twice: first strong with 2 of 3, then emphasis around it with the last
                // one.
                used = 2;
                type = NodeType::Strong;
            }
            Node styled;
            styled.type = type;
            const int first = m_nodes[opener].next;
            const int last = m_nodes[closer].prev;
            m_nodes.push_back(std::move(styled));
            const int index = int(m_nodes.size()) - 1;
            // If anything stands between the runs, it becomes a list of its own with both ends cut
            // loose; otherwise the new node stays without children.
            if (first != closer) {
                m_nodes[index].firstChild = first;
                m_nodes[index].lastChild = last;
                m_nodes[first].prev = -1;
                m_nodes[last].next = -1;
            }
            // Taking the opener's place keeps the orders from falling along the list, which the
            // search limit in processEmphasis() relies on.
            m_nodes[index].order = m_nodes[opener].order;
            m_nodes[index].prev = opener;
            m_nodes[index].next = closer;
            m_nodes[opener].next = index;
            m_nodes[closer].prev = index;

            m_nodes[opener].count -= used;
            m_nodes[closer].count -= used;
            if (m_nodes[opener].count == 0)
                unlink(opener);
            if (m_nodes[closer].count == 0) {
                // Read before unlink(), which clears the node's links.
                const int next = m_nodes[closer].next;
                unlink(closer);
                return next;
            }
            // Characters are left, so the same run is tried again against openers further back.
            return closer;
        }

        // Takes a node out of the list and moves the head or tail if it was at an end. It stays in
        // the vector, because removing it would shift the indexes of the others.
        void unlink(int index)
        {
            Node& node = m_nodes[index];
            if (node.prev >= 0)
                m_nodes[node.prev].next = node.next;
            else
                m_head = node.next;
            if (node.next >= 0)
                m_nodes[node.next].prev = node.prev;
            else
                m_tail = node.prev;
            node.prev = node.next = -1;
        }

        // Depth first with a stack of its own: emphasis can nest as deep as
        // the text is long.
        void flatten(QList<InlineRun>& runs) const
        {
            // Each entry holds the next node to visit on one level and the style inherited there.
            std::vector<std::pair<int, InlineRun>> stack;
            stack.emplace_back(m_head, InlineRun {});
            while (!stack.empty()) {
                const int index = stack.back().first;
                if (index < 0) {
                    stack.pop_back();
                    continue;
                }
                const Node& node = m_nodes[index];
                // The level must move on to the sibling before the children are pushed: that is
                // where it resumes, and pushing may move the stack's elements.
                stack.back().first = node.next;
                InlineRun run = stack.back().second;
                switch (node.type) {
                case NodeType::Text:
                case NodeType::Delimiter:
                case NodeType::Bracket:
                    // Unmatched runs caught inside a styled node are still delimiters, as the
                    // final loop of processEmphasis() covers only the list it walked. Their
                    // remaining characters are shown.
                    run.text = node.type == NodeType::Delimiter ? QString(node.count, node.delimiter) : node.text;
                    append(runs, run);
                    continue;
                case NodeType::Code:
                    run.text = node.text;
                    run.code = true;
                    append(runs, run);
                    continue;
                case NodeType::Emphasis:
                    run.emphasis = true;
                    break;
                case NodeType::Strong:
                    run.strong = true;
                    break;
                case NodeType::Strike:
                    run.strikethrough = true;
                    break;
                case NodeType::Link:
                    // Overrides a destination inherited from outside, so an image within a link
                    // leads to its own.
                    run.link = node.destination;
                    break;
                }
                // A node without children pushes -1, which the next round pops again.
                stack.emplace_back(node.firstChild, std::move(run));
            }
        }

        // Drops empty runs and joins neighbours of the same style, so pieces split during scanning
        // come out as one run.
        static void append(QList<InlineRun>& runs, const InlineRun& run)
        {
            if (run.text.isEmpty())
                return;
            if (!runs.isEmpty()) {
                InlineRun& last = runs.last();
                if (last.strong == run.strong && last.emphasis == run.emphasis && last.code == run.code
                    && last.strikethrough == run.strikethrough && last.link == run.link) {
                    last.text += run.text;
                    return;
                }
            }
            runs.append(run);
        }

        const QString& m_text;
        std::vector<Node> m_nodes;
        std::vector<int> m_brackets;
        // Per title opener (", ', '('): where a title first ran unclosed to the end.
        std::array<qsizetype, 3> m_unclosedTitleFrom { noPosition, noPosition, noPosition };
        qsizetype m_inactiveBelow = 0; // '[' openers at stack positions below this open no link
        // The ends of the outer list, both -1 while it is empty. Contents already moved under a
        // link or styled node are not in it.
        int m_head = -1;
        int m_tail = -1;
        qint64 m_work = 0;
        const qint64 m_budget;
        bool m_exhausted = false;
    };

} // namespace

// Empty text gives no runs. A text that is too long, or that uses up the parser's budget, comes
// back as one unstyled run with its markup visible, so nothing is lost.
QList<InlineRun> inlineRuns(const QString& input)
{
    const QString text = normalizedLineBreaks(input);
    if (text.isEmpty())
        return {};
    if (text.size() > inlineLimit) {
        InlineRun verbatim;
        verbatim.text = text;
        return { verbatim };
    }
    // The parser refers to the local `text`, which outlives this expression.
    if (auto runs = InlineParser(text).parse())
        return *runs;
    InlineRun verbatim;
    verbatim.text = text;
    return { verbatim };
}

// The text as a reader sees it, without markup; link destinations are not part of it.
QString plainText(const QList<InlineRun>& runs)
{
    QString text;
    for (const InlineRun& run : runs)
        text += run.text;
    return text;
}

// How many characters of a text to show before folding: no more than `maxCharacters`, stopping
// ahead of the fence that exceeds `maxFences`, and preferably just behind a line break. With room
// for 6, "abc\ndefgh" folds at 4.
qsizetype foldPoint(QStringView text, qsizetype maxCharacters, int maxFences)
{
    qsizetype limit = std::min(text.size(), maxCharacters);
    // Only fences that start before the limit count, so the search stops
    // there: a giant text cut part by part is read once, not once per part.
    const QStringView window = text.first(std::min(text.size(), limit + 2));
    // The window reaches two characters past the limit so that a fence starting right before the
    // limit is seen whole.
    qsizetype fence = -1;
    for (int count = 0; count <= maxFences; ++count) {
        fence = window.indexOf(u"```", fence < 0 ? 0 : fence + 3);
        if (fence < 0 || fence >= limit)
            break;
        // With `maxFences` at 2, the third fence found becomes the limit, so the shown part holds
        // two.
        if (count == maxFences)
            limit = fence;
    }
    if (limit >= text.size())
        return text.size();
    const qsizetype lineFeed = text.lastIndexOf(QLatin1Char('\n'), limit - 1);
    // The line break stays with the first part. One at index 0 is passed over, since the first
    // part would then be nothing but that break.
    if (lineFeed > 0)
        return lineFeed + 1;
    // Never between the halves of a surrogate pair.
    return limit > 0 && text.at(limit - 1).isHighSurrogate() ? limit - 1 : limit;
}

// Accepts only web links with a host and mail links with an address; other schemes, such as file,
// and relative URLs without a scheme are refused.
bool isOpenableLink(const QUrl& url)
{
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("mailto"))
        return !url.path().isEmpty();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

namespace {

    // The directional marks, the embeddings and overrides with their terminator, and the isolates
    // with theirs. All lie below 0x10000, so single UTF-16 units can be tested as well as code
    // points.
    bool isBidiControl(char32_t c)
    {
        return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E)
            || (c >= 0x2066 && c <= 0x2069);
    }

    // Line feed and tab are controls too but lay out the text, so they are exempt; a carriage
    // return is not. The line and paragraph separators have categories of their own and are
    // therefore named.
    bool isHidden(char32_t c)
    {
        if (c == U'\n' || c == U'\t')
            return false;
        const QChar::Category category = QChar::category(c);
        return category == QChar::Other_Control || category == QChar::Other_Format || isBidiControl(c) || c == 0x2028
            || c == 0x2029;
    }

} // namespace

// Replaces hidden characters by their code, so a zero width space reads "<U+200B>". It goes by
// code points, because one outside the 16-bit range could not be judged from its surrogate halves.
QString withVisibleControls(const QString& text)
{
    const QList<uint> codes = text.toUcs4();
    if (std::none_of(codes.cbegin(), codes.cend(), [](uint c) { return isHidden(char32_t(c)); }))
        return text;
    QString shown;
    shown.reserve(text.size() + 16);
    for (const uint c : codes) {
        if (isHidden(char32_t(c))) {
            // Padded to at least four digits: 7 becomes "<U+0007>", while longer codes keep their
            // length.
            shown += QStringLiteral("<U+") + QString::number(c, 16).toUpper().rightJustified(4, QLatin1Char('0'))
                + QLatin1Char('>');
        } else {
            const char32_t code = char32_t(c);
            shown += QString::fromUcs4(&code, 1);
        }
    }
    return shown;
}

// Encloses the text in an isolate so that directional controls within it do not reorder what is
// shown around it. Text without such controls is returned unchanged.
QString isolatedBidi(const QString& text)
{
    bool any = false;
    int openIsolates = 0;
    int strayCloses = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (!isBidiControl(u))
            continue;
        any = true;
        // Isolates nest, so a close is matched with an open one before it and is stray only if
        // there is none. One stray close gives two openers in front and one close behind; one
        // unclosed isolate gives one opener and two closes.
        if (u >= 0x2066 && u <= 0x2068)
            ++openIsolates;
        else if (u == 0x2069 && openIsolates > 0)
            --openIsolates;
        else if (u == 0x2069)
            ++strayCloses;
    }
    if (!any)
        return text;
    // A stray close inside meets an opener of ours; the last close ends every
    // embedding and override opened inside.
    return QString(strayCloses + 1, QChar(0x2068)) + text + QString(openIsolates + 1, QChar(0x2069));
}

namespace {

    bool isTableRow(QStringView line) { return line.trimmed().startsWith(u'|'); }

    // The line under a table's header, such as "|---|:--:|". At least one dash is required, so a
    // row of empty cells does not qualify. Colons are accepted but do not affect the alignment.
    bool isDelimiterRow(QStringView line)
    {
        const QStringView row = line.trimmed();
        if (!row.startsWith(u'|') || !row.contains(u'-'))
            return false;
        for (const QChar c : row)
            if (c != u'|' && c != u'-' && c != u':' && c != u' ' && c != u'\t')
                return false;
        return true;
    }

    // The cells between the pipes; a pipe after a backslash is text.
    QStringList tableCells(QStringView line)
    {
        QStringView row = line.trimmed();
        if (row.startsWith(u'|'))
            row = row.sliced(1);
        // Without this the closing pipe would add an empty last cell. An escaped pipe belongs to
        // the cell and stays.
        if (row.endsWith(u'|') && !row.endsWith(u"\\|"))
            row.chop(1);
        QStringList cells;
        QString cell;
        for (qsizetype i = 0; i < row.size(); ++i) {
            // "| a | b\|c |" therefore gives the two cells "a" and "b|c".
            if (row[i] == u'\\' && i + 1 < row.size() && row[i + 1] == u'|') {
                cell += u'|';
                ++i;
            } else if (row[i] == u'|') {
                cells.append(cell.trimmed());
                cell.clear();
            } else {
                cell += row[i];
            }
        }
        cells.append(cell.trimmed());
        return cells;
    }

    // Draws the rows, of which the second must be the delimiter row, as a fenced block with padded
    // columns. A header of "a" and "bb" over a row of "ccc" and "d" has widths 3 and 2, so it
    // starts "| a   | bb |". Too many columns give an empty string, which tells the caller to keep
    // the table as written.
    QString alignedTable(const QList<QStringView>& lines)
    {
        QList<QStringList> rows;
        qsizetype columns = 0;
        for (const QStringView line : lines) {
            rows.append(tableCells(line));
            columns = std::max(columns, rows.last().size());
        }
        if (columns > maximumTableColumns)
            return {};
        // Starting at 1 gives even an empty column a dash. The delimiter row is left out of the
        // measuring, so a long line of dashes does not widen a column.
        QList<qsizetype> widths(columns, 1);
        for (qsizetype r = 0; r < rows.size(); ++r)
            if (r != 1)
                for (qsizetype c = 0; c < rows[r].size(); ++c)
                    widths[c] = std::max(widths[c], rows[r][c].size());
        QString out = QStringLiteral("```\n");
        for (qsizetype r = 0; r < rows.size(); ++r) {
            out += u'|';
            for (qsizetype c = 0; c < columns; ++c) {
                // Rows shorter than the widest one are filled up with empty cells.
                const QString cell = c < rows[r].size() ? rows[r][c] : QString();
                out += u' ' + (r == 1 ? QString(widths[c], u'-') : cell.leftJustified(widths[c]))
                    + QStringLiteral(" |");
            }
            out += u'\n';
        }
        return out + QStringLiteral("```\n");
    }

} // namespace

// Replaces each pipe table outside a code fence with the block from alignedTable() and copies
// everything else through unchanged.
QString tablesAsCodeBlocks(const QString& text)
{
    // The views include their line feed, so appending them restores the text exactly. They point
    // into `text` and own nothing.
    QList<QStringView> lines;
    for (qsizetype at = 0; at < text.size();) {
        qsizetype next = text.indexOf(u'\n', at);
        next = next < 0 ? text.size() : next + 1;
        lines.append(QStringView(text).sliced(at, next - at));
        at = next;
    }
    QString out;
    out.reserve(text.size());
    bool inFence = false;
    for (qsizetype i = 0; i < lines.size();) {
        const QStringView line = lines[i];
        const QStringView trimmed = line.trimmed();
        // Each fence line flips the state, and tables inside a fence are left alone. After a fence
        // that is not closed, that holds for the rest of the text.
        if (trimmed.startsWith(u"```") || trimmed.startsWith(u"~~~"))
            inFence = !inFence;
        if (!inFence && isTableRow(line) && i + 1 < lines.size() && isDelimiterRow(lines[i + 1])) {
            // The header and delimiter rows are already accepted. The table runs on while rows
            // start with a pipe, and a second delimiter row ends it.
            qsizetype end = i + 2;
            while (end < lines.size() && isTableRow(lines[end]) && !isDelimiterRow(lines[end]))
                ++end;
            // The row limit includes the header and the delimiter row. It is tested first, so an
            // oversized table is not laid out at all.
            const QString table = end - i <= maximumTableRows ? alignedTable(lines.mid(i, end - i)) : QString();
            if (!table.isEmpty()) {
                out += table;
                i = end;
                continue;
            }
            // A table past either limit is copied in one go, so its rows are not examined again as
            // possible headers.
            for (; i < end; ++i)
                out += lines[i];
            continue;
        }
        out += line;
        ++i;
    }
    return out;
}

} // namespace ChatMarkdown
