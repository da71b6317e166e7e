#pragma once

#include "chat/chatevent.h"

#include <QJsonObject>
#include <QString>

// Text helpers shared by the backends and the history import.
namespace ChatBackendSupport {

inline constexpr int toolSummaryLimit = 4000;
inline constexpr int toolResultLimit = 24000;
// No single value of an agent's output is kept longer than this.
inline constexpr qsizetype giantValueLimit = 1'000'000;

// Bounds a text to `maximumCharacters` user-perceived characters: longer texts
// keep their first and last halves around a note of how many were left out.
QString compact(const QString& text, int maximumCharacters);

// A text over giantValueLimit keeps its first and last halves around a note
// of how many characters were left out; shorter texts stay as they are.
QString boundGiant(const QString& text);
// The same for every text an event carries, except the stream text a
// restated piece replaces, which must match what was kept before.
void boundGiantValues(ChatEvent& event);

// An agent's error in words: a model API's reply quoted as JSON ("API
// Error: 500 {...}") becomes its status, kind and message; other text stays,
// bounded.
QString errorInWords(const QString& text);
// The same for a model API's reply only; nothing for other text.
std::optional<QString> apiErrorInWords(const QString& text);

// A one-line description of a tool call from its name and input object.
QString summarizeTool(const QString& name, const QJsonObject& input);

// A whole text or thinking block that arrives after `streamed` was delivered
// piece by piece: only what the stream has not delivered yet is passed on, and
// where the two differ the whole block replaces the stream.
std::optional<ChatEvent> restate(ChatEvent::Kind kind, const QString& streamed, const QString& whole);

} // namespace ChatBackendSupport
