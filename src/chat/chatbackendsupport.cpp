/*
 * Bounds and words the texts that go into chat events: cuts long values, turns quoted API errors
 * into a sentence, describes tool calls and works out what a repeated message adds to its stream.
 * Error and command summaries are cut by compact, which counts graphemes; boundGiant makes a
 * cheaper cut on UTF-16 units. Both put the same note in the gap on top of the limit, so a cut
 * text ends up slightly longer than it. No text is kept between calls; callers hold what was
 * streamed.
 */
#include "chat/chatbackendsupport.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace ChatBackendSupport {

namespace {

    QString omissionNote(qsizetype count)
    {
        return QStringLiteral("\n\u2026 ") + QString::number(count) + QStringLiteral(" characters omitted \u2026\n");
    }

    void boundGiantOptional(std::optional<QString>& text)
    {
        if (text)
            *text = ChatBackendSupport::boundGiant(*text);
    }

    // The error object of a model API's reply: {"error": {"type", "message"}},
    // or its fields at the top; a message that is itself such a reply is
    // read through once more.
    std::optional<std::pair<QString, QString>> apiError(const QString& text, int depth = 0)
    {
        // Words before the first brace, such as "API Error: 500", are skipped. The depth check
        // ends the recursion: depths 0 to 2 are parsed, 3 gives nothing.
        const qsizetype brace = text.indexOf(u'{');
        if (brace < 0 || depth > 2)
            return std::nullopt;
        // Everything from the brace on must be one JSON object; text after it fails the parse, and
        // the caller falls back to the plain words.
        const QJsonDocument document = QJsonDocument::fromJson(text.mid(brace).trimmed().toUtf8());
        if (!document.isObject())
            return std::nullopt;
        const QJsonObject outer = document.object();
        const QJsonObject inner = outer.value(QLatin1StringView("error")).toObject();
        const QJsonObject& error = inner.isEmpty() ? outer : inner;
        QString message = error.value(QLatin1StringView("message")).toString().trimmed();
        QString type = error.value(QLatin1StringView("type")).toString();
        if (auto nested = apiError(message, depth + 1)) {
            message = nested->second;
            if (!nested->first.isEmpty())
                type = nested->first;
        }
        if (message.isEmpty() && type.isEmpty())
            return std::nullopt;
        // Cleared only after the check above, so a bare {"type": "error"} still counts as an API
        // error, with no kind or message.
        if (type == QLatin1StringView("error"))
            type.clear();
        return std::pair { type, message };
    }

} // namespace

QString errorInWords(const QString& text)
{
    return apiErrorInWords(text).value_or(compact(text.trimmed(), toolSummaryLimit));
}

std::optional<QString> apiErrorInWords(const QString& text)
{
    static const QRegularExpression status(QStringLiteral("^API Error: (\\d{3})\\b"));
    const QString trimmed = text.trimmed();
    const auto error = apiError(trimmed);
    if (!error)
        return std::nullopt;
    // With "API Error: 529" before an error of type "overloaded_error" and message "Overloaded",
    // the kind loses its underscore and " error", giving "The model’s API answered HTTP 529
    // (overloaded): Overloaded".
    const QRegularExpressionMatch code = status.match(trimmed);
    QString kind = error->first;
    kind.replace(u'_', u' ');
    if (kind.endsWith(QLatin1StringView(" error")))
        kind.chop(6);
    // "api_error" says only that the server failed, which the status says.
    if (kind == QLatin1StringView("api"))
        kind.clear();
    QString words = code.hasMatch() ? QStringLiteral("The model\u2019s API answered HTTP ") + code.captured(1)
                                    : QStringLiteral("The model\u2019s API refused the request");
    if (!kind.isEmpty())
        words += QStringLiteral(" (") + kind + QLatin1Char(')');
    if (!error->second.isEmpty())
        words += QStringLiteral(": ") + error->second.simplified();
    return compact(words, toolSummaryLimit);
}

QString compact(const QString& text, int maximumCharacters)
{
    // A negative limit counts as 0, which leaves only the note of a non-empty text.
    const qsizetype max = std::max(0, maximumCharacters);
    // A grapheme cluster holds at least one UTF-16 unit.
    if (text.size() <= max)
        return text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    if (count <= max)
        return text;
    // With a limit of 4, "abcdefghij" keeps "ab" and "ij" and notes 6 omitted. More than `max`
    // clusters exist here, so the two walks can't meet or run out.
    const qsizetype half = max / 2;
    finder.toStart();
    qsizetype headEnd = 0;
    for (qsizetype i = 0; i < half; ++i)
        headEnd = finder.toNextBoundary();
    finder.toEnd();
    qsizetype tailStart = text.size();
    for (qsizetype i = 0; i < half; ++i)
        tailStart = finder.toPreviousBoundary();
    return text.left(headEnd) + omissionNote(count - max) + text.mid(tailStart);
}

QString boundGiant(const QString& text)
{
    if (text.size() <= giantValueLimit)
        return text;
    // Cut on code points: counting user-perceived characters would cost as
    // much as the value is long.
    qsizetype head = giantValueLimit / 2;
    // A surrogate pair across either cut goes whole into the omitted part, as half a pair is not
    // valid text.
    if (text.at(head - 1).isHighSurrogate())
        --head;
    qsizetype tail = text.size() - giantValueLimit / 2;
    if (text.at(tail).isLowSurrogate())
        ++tail;
    const QStringView left = QStringView(text).sliced(head, tail - head);
    // A pair counts once because its low half is subtracted.
    const qsizetype count
        = left.size() - std::count_if(left.begin(), left.end(), [](QChar c) { return c.isLowSurrogate(); });
    return text.left(head) + omissionNote(count) + text.mid(tail);
}

void boundGiantValues(ChatEvent& event)
{
    // The fields are listed by hand; one not named here stays unbounded.
    event.text = boundGiant(event.text);
    event.toolCall.summary = boundGiant(event.toolCall.summary);
    boundGiantOptional(event.toolCall.result);
    boundGiantOptional(event.result);
    event.permissionRequest.summary = boundGiant(event.permissionRequest.summary);
    boundGiantOptional(event.fileChange.diff);
}

QString summarizeTool(const QString& name, const QJsonObject& input)
{
    auto string = [&input](const char* key) -> std::optional<QString> {
        const QJsonValue value = input.value(QLatin1StringView(key));
        return value.isString() ? std::optional(value.toString()) : std::nullopt;
    };
    // The first key holding a string wins, so the order below is the priority: a "file_path" hides
    // a "pattern".
    const QString arrow = QStringLiteral(" \u2192 ");
    if (auto command = string("command"))
        return compact(*command, toolSummaryLimit);
    if (auto cmd = string("cmd"))
        return compact(*cmd, toolSummaryLimit);
    if (auto filePath = string("file_path"))
        return name + arrow + *filePath;
    if (auto path = string("path"))
        return name + arrow + *path;
    if (auto pattern = string("pattern"))
        return name + arrow + QLatin1Char('/') + *pattern + QLatin1Char('/');
    if (auto query = string("query"))
        return name + arrow + *query;
    // Without a known key only argument names are shown, not values: {"b": 1, "a": 2} gives "name
    // (a, b)".
    QStringList keys = input.keys();
    keys.sort();
    const QString joined = keys.join(QStringLiteral(", "));
    return joined.isEmpty() ? name : name + QStringLiteral(" (") + joined + QLatin1Char(')');
}

std::optional<ChatEvent> restate(ChatEvent::Kind kind, const QString& streamed, const QString& whole)
{
    auto make = [kind](const QString& text, const QString& replaced) {
        return kind == ChatEvent::Kind::TextDelta ? ChatEvent::textDelta(text, replaced)
                                                  : ChatEvent::thinkingDelta(text, replaced);
    };
    if (whole == streamed)
        return std::nullopt;
    // After "Hel", "Hello" passes on just "lo"; "Help" after "Hello" is sent whole, naming "Hello"
    // as the text it replaces.
    if (whole.startsWith(streamed))
        return make(whole.mid(streamed.size()), {});
    return make(whole, streamed);
}

} // namespace ChatBackendSupport
