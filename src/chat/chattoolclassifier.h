#pragma once

#include "chat/chatenums.h"

#include <QString>

// Decides which workspace pane a tool call belongs to, from the tool's name
// and its one-line summary, by fixed keyword lists tried in a fixed order.
namespace ChatToolClassifier {

ChatToolKind classify(const QString& name, const QString& summary);

} // namespace ChatToolClassifier
