#pragma once

#include <QList>
#include <QString>
#include <QUrl>

// Finds the web addresses written out in agent and tool texts.
namespace ChatURLDetector {

// Every http or https address in `text`, in order of appearance, duplicates
// kept; closing punctuation after an address is not part of it.
QList<QUrl> explicitURLs(const QString& text);

} // namespace ChatURLDetector
