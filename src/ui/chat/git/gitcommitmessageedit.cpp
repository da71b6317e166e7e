/*
 * Splits a long paste into slices, the first inserted at once and the rest by a zero-interval
 * timer. While m_pending holds text the field is read-only; insertSlice() ends that state itself
 * when the last piece is in.
 */
#include "ui/chat/git/gitcommitmessageedit.h"

#include <QTimer>

GitCommitMessageEdit::GitCommitMessageEdit(QWidget* parent)
    : QVPlainTextEdit(parent)
    , m_slices(new QTimer(this))
{
    m_slices->setInterval(0);
    connect(m_slices, &QTimer::timeout, this, [this] { insertSlice(sliceCharacters); });
}

void GitCommitMessageEdit::insertFromMimeData(const QMimeData* source)
{
    // Also turns away a second paste during a running one, which would overwrite m_pending.
    if (isReadOnly())
        return;
    std::optional<QString> text = pastedText(source);
    if (!text)
        return;
    if (text->size() <= sliceCharacters) {
        insertPlainText(*text);
        return;
    }
    // This cursor moves along behind each inserted slice, so the next one continues there.
    m_at = textCursor();
    m_at.removeSelectedText();
    m_pending = std::move(*text);
    m_pendingAt = 0;
    m_firstSlice = true;
    setReadOnly(true);
    Q_EMIT pastingChanged();
    insertSlice(sliceCharacters);
    m_slices->start();
}

void GitCommitMessageEdit::finishPasting()
{
    if (isPasting())
        insertSlice(m_pending.size());
}

void GitCommitMessageEdit::insertSlice(qsizetype limit)
{
    qsizetype length = std::min(limit, m_pending.size() - m_pendingAt);
    // Whole lines where there are any: a line cut in two is laid out twice.
    if (m_pendingAt + length < m_pending.size()) {
        // If 16384 characters are allowed and the last line end is at 16000, the slice takes
        // 16001. A hit before m_pendingAt belongs to an earlier slice.
        const qsizetype lineEnd = m_pending.lastIndexOf(u'\n', m_pendingAt + length - 1);
        if (lineEnd >= m_pendingAt)
            length = lineEnd + 1 - m_pendingAt;
        // Nor is a character split between two slices.
        else if (m_pending.at(m_pendingAt + length - 1).isHighSurrogate())
            --length;
    }
    // The whole paste is one step to undo.
    if (m_firstSlice)
        m_at.beginEditBlock();
    else
        m_at.joinPreviousEditBlock();
    m_firstSlice = false;
    m_at.insertText(m_pending.mid(m_pendingAt, length));
    m_at.endEditBlock();
    m_pendingAt += length;
    if (m_pendingAt < m_pending.size())
        return;
    m_slices->stop();
    // Cleared before the signal, so that listeners find isPasting() false.
    m_pending.clear();
    m_pendingAt = 0;
    setReadOnly(false);
    setTextCursor(m_at);
    Q_EMIT pastingChanged();
}
