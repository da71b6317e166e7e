#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

// The markdown of agent and user text, read by a small grammar of our own:
// fenced code is cut out first, the prose between fences is read line by
// line into blocks, and each block's text into styled inline runs. Parsing
// is a pure function of the text, so a streaming message is parsed afresh on
// every update. Carriage return + line feed pairs count as one line feed.
namespace ChatMarkdown {

enum class Presentation { Chat, Document };

struct Segment {
    enum class Kind { Prose, Code };
    Kind kind = Kind::Prose;
    QString text; // the prose, or the code's source
    std::optional<QString> language; // code only

    static Segment prose(QString text) { return { Kind::Prose, std::move(text), std::nullopt }; }
    static Segment code(std::optional<QString> language, QString source)
    {
        return { Kind::Code, std::move(source), std::move(language) };
    }
    friend bool operator==(const Segment&, const Segment&) = default;
};

struct ProseBlock {
    enum class Kind { Paragraph, Heading, Bullet, Numbered, Quote, Divider };
    Kind kind = Kind::Paragraph;
    QString text;
    int level = 0; // heading
    qint64 number = 0; // numbered item, as written

    friend bool operator==(const ProseBlock&, const ProseBlock&) = default;
};

// A stretch of inline text with one style.
struct InlineRun {
    QString text;
    bool strong = false;
    bool emphasis = false;
    bool code = false;
    bool strikethrough = false;
    QString link {}; // the destination as written; empty when not a link

    friend bool operator==(const InlineRun&, const InlineRun&) = default;
};

// CRLF → LF.
QString normalizedLineBreaks(const QString& text);

// Fences of three backticks split the text; odd pieces are code.
QList<Segment> segments(const QString& text);
// At most 32 characters of [A-Za-z0-9_+.#-], or nothing.
bool isLanguage(const QString& text);
// The language and source of the piece between two fences.
std::pair<std::optional<QString>, QString> parseCodeFence(const QString& piece);

QList<ProseBlock> proseBlocks(const QString& source);
// "## Title" → (2, "Title").
std::optional<std::pair<int, QString>> parseHeading(const QString& line);
// "3) step" → (3, "step").
std::optional<std::pair<qint64, QString>> parseNumbered(const QString& line);

// Emphasis, strong emphasis, code spans, strikethrough, links and autolinks;
// whitespace and line breaks are kept as written. Text the reader gives up
// on (very long blocks) comes back as one verbatim run.
QList<InlineRun> inlineRuns(const QString& text);
// The plain text of runs, as shown.
QString plainText(const QList<InlineRun>& runs);

// Where a giant text is cut for showing: after at most `maxCharacters`
// characters (at the last line feed before, when there is one) and before
// its fence number `maxFences` + 1. The text's length when it fits whole.
qsizetype foldPoint(QStringView text, qsizetype maxCharacters, int maxFences);

// Only web and mail links are ever handed to the desktop.
bool isOpenableLink(const QUrl& url);

// For text the user reviews before it acts (an approval's action, a tool
// call, a file name): control characters other than line feed and tab, and
// invisible format characters (bidirectional controls, zero-width
// characters), become visible escapes such as "<U+202E>".
QString withVisibleControls(const QString& text);
// For prose: a run holding bidirectional controls is isolated, so that they
// reorder nothing outside it.
QString isolatedBidi(const QString& text);

// Pipe tables ("| a | b |" rows whose second row is a "| - | - |" delimiter)
// as fenced blocks with each column padded to one width, so that a document
// view without tables shows them in a monospaced font with their columns in
// line. Everything else, fenced code included, stays as written. Tables of more
// than maximumTableRows rows or maximumTableColumns columns are left as they are.
QString tablesAsCodeBlocks(const QString& text);
constexpr qsizetype maximumTableRows = 2000;
constexpr qsizetype maximumTableColumns = 64;

} // namespace ChatMarkdown
