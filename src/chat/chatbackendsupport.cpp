#include "chat/chatbackendsupport.h"

#include <QStringList>
#include <QTextBoundaryFinder>

namespace ChatBackendSupport {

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
    return text.left(headEnd) + QStringLiteral("\n\u2026 ") + QString::number(count - max)
        + QStringLiteral(" characters omitted \u2026\n") + text.mid(tailStart);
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
