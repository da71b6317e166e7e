#include "ui/chat/files/workspacemarkdownpreview.h"

#include "chat/chatmarkdown.h"
#include "ui/chat/chatmarkdownview.h"

#include <QScrollBar>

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
    m_parts.push_back({});
}

void WorkspaceMarkdownPreview::setText(const QString& text, bool keepPlace)
{
    std::vector<Part> parts;
    for (qsizetype begin = 0;;) {
        Part part;
        part.start = begin;
        part.length = partEnd(text, begin, partCharacters) - begin;
        parts.push_back(part);
        begin += part.length;
        if (begin >= text.size())
            break;
    }
    // Parts whose text is unchanged keep their documents and heights.
    size_t same = 0;
    for (; same < parts.size() && same < m_parts.size(); ++same) {
        const Part& old = m_parts[same];
        Part& part = parts[same];
        if (old.start != part.start || old.length != part.length
            || partText(old) != QStringView(text).sliced(part.start, part.length))
            break;
        static_cast<Slot&>(part) = old;
    }
    // A changed part takes the place and height of the one it replaces until
    // it is made, so that the reader's place is kept where it was; another
    // text starts from estimates, so that only what is in view is made.
    for (size_t i = same; i < m_parts.size(); ++i) {
        releaseRow(i);
        if (keepPlace && i < parts.size()) {
            parts[i].y = m_parts[i].y;
            parts[i].height = m_parts[i].height;
        }
    }
    const size_t known = keepPlace ? m_parts.size() : same;
    m_text = text;
    m_parts = std::move(parts);
    for (size_t i = std::max(same, known); i < m_parts.size(); ++i)
        m_parts[i].height = estimateHeight(i);
    m_laidOutWidth = columnWidth();
    if (!keepPlace) {
        m_stickToBottom = false;
        placeFrom(0);
        verticalScrollBar()->setValue(0);
    } else {
        placeFrom(same);
    }
    materialize();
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
