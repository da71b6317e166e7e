#include "ui/chat/files/workspacemarkdownpreview.h"

#include "chat/chatmarkdown.h"
#include "support/futurehandoff.h"
#include "ui/chat/chatmarkdownview.h"

#include <QScrollBar>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace {

// Where a part of `text` that starts at `begin` ends: after a blank line
// outside a fenced block, once `length` characters are taken (or at four
// times that length whatever comes).
qsizetype partEnd(const QString& text, qsizetype begin, qsizetype length)
{
    bool inFence = false;
    qsizetype at = begin;
    while (at < text.size()) {
        qsizetype next = text.indexOf(u'\n', at);
        next = next < 0 ? text.size() : next + 1;
        const QStringView line = QStringView(text).sliced(at, next - at).trimmed();
        if (line.startsWith(u"```") || line.startsWith(u"~~~"))
            inFence = !inFence;
        const qsizetype taken = next - begin;
        if (taken >= 4 * length || (taken >= length && !inFence && line.isEmpty()))
            return next;
        at = next;
    }
    return text.size();
}

} // namespace

WorkspaceMarkdownPreview::WorkspaceMarkdownPreview(QWidget* parent)
    : ChatVirtualColumn(
        // The gap between two parts is that between two segments of a document.
        { .maximumWidth = 740,
            .horizontalPadding = 38,
            .topPadding = 30,
            .bottomPadding = 30,
            .spacing = 18,
            .centred = false },
        parent)
{
    m_stickToBottom = false;
    m_nearRowsLater = true;
    m_parts.push_back({});
}

void WorkspaceMarkdownPreview::setText(const QString& text, bool keepPlace)
{
    // A text still being cut is superseded.
    ++m_cutGeneration;
    m_text = text;
    // A changed file keeps showing what it showed until the whole text is cut.
    if (keepPlace && text.size() > immediateCharacters) {
        cutInBackground(Place::Kept);
        return;
    }
    const Cut head = cut(text, immediateCharacters, columnWidth(), m_shown, shownPieces());
    adopt(head, keepPlace ? Place::Kept : Place::Top);
    // The rest follows below the first parts, wherever the reader is by then.
    if (!head.whole)
        cutInBackground(Place::KeptOffTheEnd);
}

// Cuts `text` into pieces from its start until one ends at or after `upTo`,
// and counts how many leading pieces are those of `old`, cut from `shown`.
WorkspaceMarkdownPreview::Cut WorkspaceMarkdownPreview::cut(
    const QString& text, qsizetype upTo, int width, const QString& shown, const std::vector<Piece>& old)
{
    Cut result;
    qsizetype begin = 0;
    do {
        const qsizetype end = partEnd(text, begin, partCharacters);
        result.pieces.push_back(
            { begin, end - begin, estimateTextHeight(QStringView(text).sliced(begin, end - begin), width) });
        begin = end;
    } while (begin < text.size() && begin < upTo);
    result.whole = begin >= text.size();
    for (; result.same < result.pieces.size() && result.same < old.size(); ++result.same) {
        const Piece& was = old[result.same];
        const Piece& is = result.pieces[result.same];
        if (was.start != is.start || was.length != is.length
            || QStringView(shown).sliced(was.start, was.length) != QStringView(text).sliced(is.start, is.length))
            break;
    }
    return result;
}

void WorkspaceMarkdownPreview::cutInBackground(Place place)
{
    const quint64 generation = m_cutGeneration;
    const int width = columnWidth();
    handOffToMainThread(QtConcurrent::run([text = m_text, width, shown = m_shown, old = shownPieces()] {
        return cut(text, text.size(), width, shown, old);
    }),
        this, [this, generation, width, place](const Cut& result) {
            if (generation != m_cutGeneration)
                return;
            // The pane changed its width meanwhile: estimated again at the new one.
            if (width != columnWidth()) {
                cutInBackground(place);
                return;
            }
            adopt(result, place);
        });
}

// Shows the parts of `cut`, pieces of text().
void WorkspaceMarkdownPreview::adopt(const Cut& cut, Place place)
{
    const bool keepPlace = place != Place::Top;
    std::vector<Part> parts(cut.pieces.size());
    for (size_t i = 0; i < parts.size(); ++i) {
        parts[i].start = cut.pieces[i].start;
        parts[i].length = cut.pieces[i].length;
    }
    // Parts whose text is unchanged keep their documents and heights.
    Q_ASSERT(cut.same <= m_parts.size());
    for (size_t i = 0; i < cut.same; ++i)
        static_cast<Slot&>(parts[i]) = m_parts[i];
    // A changed part takes the place and height of the one it replaces until
    // it is made, so that the reader's place is kept where it was; another
    // text starts from estimates, so that only what is in view is made.
    for (size_t i = cut.same; i < m_parts.size(); ++i) {
        releaseRow(i);
        if (keepPlace && i < parts.size()) {
            parts[i].y = m_parts[i].y;
            parts[i].height = m_parts[i].height;
        }
    }
    const size_t known = keepPlace ? m_parts.size() : cut.same;
    for (size_t i = std::max(cut.same, known); i < parts.size(); ++i)
        parts[i].height = cut.pieces[i].height;
    m_shown = m_text;
    m_parts = std::move(parts);
    m_laidOutWidth = columnWidth();
    if (!keepPlace) {
        m_stickToBottom = false;
        placeFrom(0);
        verticalScrollBar()->setValue(0);
    } else {
        // At the end of the first parts is not at the end of the text.
        if (place == Place::KeptOffTheEnd)
            m_stickToBottom = false;
        placeFrom(cut.same);
    }
    materialize();
}

std::vector<WorkspaceMarkdownPreview::Piece> WorkspaceMarkdownPreview::shownPieces() const
{
    std::vector<Piece> pieces;
    pieces.reserve(m_parts.size());
    for (const Part& part : m_parts)
        pieces.push_back({ part.start, part.length, part.height });
    return pieces;
}

int WorkspaceMarkdownPreview::estimateHeight(size_t index) const
{
    return estimateTextHeight(partText(m_parts[index]));
}

QWidget* WorkspaceMarkdownPreview::makeRow(size_t index, QWidget* canvas)
{
    auto* view = new ChatMarkdownView(ChatMarkdown::Presentation::Document, canvas);
    // Its width before its text, so that it is laid out once.
    view->resize(columnWidth(), 1);
    view->setText(ChatMarkdown::tablesAsCodeBlocks(partText(m_parts[index]).toString()));
    return view;
}

QStringList WorkspaceMarkdownPreview::partTexts() const
{
    QStringList texts;
    for (const Part& part : m_parts)
        texts.append(partText(part).toString());
    return texts;
}

QList<ChatMarkdownView*> WorkspaceMarkdownPreview::builtParts() const
{
    QList<ChatMarkdownView*> views;
    for (const Part& part : m_parts)
        if (part.row)
            views.append(static_cast<ChatMarkdownView*>(part.row));
    return views;
}
