/*
 * Extracts web addresses from free text: a pattern finds candidates, punctuation is trimmed from
 * them, and QUrl decides whether what is left is kept.
 */
#include "chat/chaturldetector.h"

#include <QRegularExpression>

namespace {

const QRegularExpression& expression()
{
    // Compiled on the first call and shared afterwards. A match stops at whitespace, a closing
    // bracket or a quote.
    static const QRegularExpression pattern(QStringLiteral(R"(https?://[^\s\)\]\}\>\"']+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

bool isTrailingCharacter(QChar c)
{
    switch (c.unicode()) {
    case '.':
    case ',':
    case ';':
    case ':':
    case '!':
    case '?':
    case ')':
    case ']':
    case '}':
    case '>':
    case '\'':
    case '"':
    case '\\':
        return true;
    default:
        return false;
    }
}

} // namespace

namespace ChatURLDetector {

QList<QUrl> explicitURLs(const QString& text)
{
    QList<QUrl> urls;
    if (!expression().isValid())
        return urls;
    auto matches = expression().globalMatch(text);
    while (matches.hasNext()) {
        QStringView match = matches.next().capturedView();
        while (!match.isEmpty() && isTrailingCharacter(match.front()))
            match = match.sliced(1);
        // The pattern lets sentence punctuation through, so a match ending in "?!" loses both
        // characters here.
        while (!match.isEmpty() && isTrailingCharacter(match.back()))
            match.chop(1);
        const QUrl url(match.toString());
        // A scheme followed by just "..." has no host left after the trimming and is dropped.
        if (url.isValid() && !url.host().isEmpty())
            urls.append(url);
    }
    return urls;
}

} // namespace ChatURLDetector
