#include "chat/chatbackendsupport.h"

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

} // namespace

QString compact(const QString& text, int maximumCharacters)
{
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
    if (text.at(head - 1).isHighSurrogate())
        --head;
    qsizetype tail = text.size() - giantValueLimit / 2;
    if (text.at(tail).isLowSurrogate())
        ++tail;
    const QStringView left = QStringView(text).sliced(head, tail - head);
    const qsizetype count
        = left.size() - std::count_if(left.begin(), left.end(), [](QChar c) { return c.isLowSurrogate(); });
    return text.left(head) + omissionNote(count) + text.mid(tail);
}

void boundGiantValues(ChatEvent& event)
{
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
    if (whole.startsWith(streamed))
        return make(whole.mid(streamed.size()), {});
    return make(whole, streamed);
}

} // namespace ChatBackendSupport
