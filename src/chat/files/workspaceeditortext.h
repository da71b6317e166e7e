#pragma once

#include "chat/files/workspacefiletypes.h"
#include "chat/git/gitrepositorysnapshot.h"

#include <QString>
#include <QStringView>
#include <QUrl>

#include <utility>

// Counting in the editor's text the way its status bar and explorer show it.
namespace WorkspaceEditorText {

// Line: 1 + the line feeds before `offset` (a CR LF counts once, a lone CR
// not at all); column: 1 + the user-perceived characters after the last line feed.
WorkspaceEditorPosition position(QStringView text, qsizetype offset);
// 1 + the line feeds; 1 for an empty text.
qsizetype lineCount(QStringView text);
// User-perceived characters (grapheme clusters).
qsizetype characterCount(QStringView text);
// Whether a user-perceived character surely ends between two neighbours, whatever comes before or after them.
bool surelyBreaksBetween(QChar before, QChar after);
// Replaces `removedLength` characters at `at` with `inserted`, in place: the
// text keeps room to grow, so typing into a large text moves its tail rather
// than copying all of it for every key.
void splice(QString& text, qsizetype at, qsizetype removedLength, QStringView inserted);
// The line ending most lines of the text end with ("\n" when it has none).
QString dominantLineEnding(QStringView text);

// "Ln 3, Col 17", or "12 lines" for a rendered document.
QString positionText(const WorkspaceEditorPosition& position);
QString lineCountText(qsizetype lines);
// The folder part under a search result: its relative folder, or the project
// folder's name for a file directly inside it ("Project" without one).
QString searchParentPath(const QString& relativePath, const QUrl& rootURL);
// The kind of a file without a text view: its extension upper-cased, or "FILE".
QString fileKindText(const QUrl& url);

// The Git letter of an entry's index and working-tree codes, and its word.
QString gitStatusLetter(QChar indexStatus, QChar workingTreeStatus);
QString gitStatusDescription(QChar indexStatus, QChar workingTreeStatus);
// The two codes of a status entry (both " " where the entry carries none).
template <typename Change> std::pair<QChar, QChar> gitStatusCodes(const Change& change)
{
    if constexpr (requires {
                      change.indexStatus;
                      change.workingTreeStatus;
                  })
        return { change.indexStatus, change.workingTreeStatus };
    else
        return { u' ', u' ' };
}

} // namespace WorkspaceEditorText
