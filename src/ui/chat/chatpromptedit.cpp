#include "ui/chat/chatpromptedit.h"

#include "chat/files/workspacefilesystem.h"
#include "ui/chat/chatcomposerrules.h"
#include "ui/chat/chatpromptaccessible.h"

#include <QAccessible>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>

#include <algorithm>

#include <sys/stat.h>

namespace {

// A regular file, links followed; the path may hold bytes that are not UTF-8.
bool isFile(const QString& path)
{
    struct stat status;
    return ::stat(WorkspaceFileSystem::encodeName(path).constData(), &status) == 0 && S_ISREG(status.st_mode);
}

// Set on a block that continues the line of the block before it.
constexpr int continuesProperty = QTextFormat::UserProperty + 1;

bool continues(const QTextBlock& block) { return block.blockFormat().boolProperty(continuesProperty); }

// Where a too long line is cut: after the last space past half the limit,
// where a line would wrap anyway; else at the limit, never inside a
// surrogate pair nor before a combining mark.
qsizetype cutPoint(QStringView text, qsizetype limit)
{
    for (qsizetype i = limit; i > limit / 2; --i) {
        if (text.at(i - 1).isSpace())
            return i;
    }
    qsizetype i = limit;
    while (i > limit / 2 && (text.at(i).isLowSurrogate() || text.at(i).isMark()))
        --i;
    return i;
}

} // namespace

ChatPromptEdit::ChatPromptEdit(QWidget* parent)
    : QVPlainTextEdit(parent)
{
    // Before anything below makes an assistive tool ask for this editor's interface.
    static const bool accessible = [] {
        QAccessible::installFactory(&ChatPromptAccessible::create);
        return true;
    }();
    Q_UNUSED(accessible)
    setObjectName(QStringLiteral("chat.composer"));
    setAccessibleName(QStringLiteral("Message"));
    setFrameShape(QFrame::NoFrame);
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    connect(document(), &QTextDocument::contentsChange, this,
        [this](int position, int, int added) { contentsChanged(position, added); });
}

int ChatPromptEdit::offsetOf(int position) const
{
    int cuts = 0;
    for (QTextBlock block = document()->begin().next(); block.isValid() && block.position() <= position;
         block = block.next())
        cuts += continues(block) ? 1 : 0;
    return position - cuts;
}

int ChatPromptEdit::positionOf(int offset) const
{
    int position = std::max(0, offset);
    for (QTextBlock block = document()->begin().next(); block.isValid() && block.position() - 1 < position;
         block = block.next())
        position += continues(block) ? 1 : 0;
    return std::min(position, document()->characterCount() - 1);
}

void ChatPromptEdit::replaceText(int startOffset, int endOffset, const QString& text)
{
    QTextCursor cursor(document());
    cursor.setPosition(positionOf(startOffset));
    cursor.setPosition(positionOf(endOffset), QTextCursor::KeepAnchor);
    insertAsWritten(cursor, text);
}

QString ChatPromptEdit::toPlainText() const { return withoutContinuations(QPlainTextEdit::toPlainText(), 0); }

void ChatPromptEdit::setPlainText(const QString& text)
{
    QPlainTextEdit::setPlainText(QString());
    if (text.isEmpty())
        return;
    // Like QPlainTextEdit's: a new text starts without undo history.
    document()->setUndoRedoEnabled(false);
    QTextCursor cursor(document());
    insertAsWritten(cursor, text);
    document()->setUndoRedoEnabled(true);
    setTextCursor(QTextCursor(document()));
}

void ChatPromptEdit::insertPlainText(const QString& text)
{
    QTextCursor cursor = textCursor();
    insertAsWritten(cursor, text);
    setTextCursor(cursor);
    ensureCursorVisible();
}

bool ChatPromptEdit::isBlank() const
{
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return !c.isSpace(); }))
            return false;
    }
    return true;
}

QString ChatPromptEdit::startOfText(qsizetype length) const
{
    QString text;
    for (QTextBlock block = document()->begin(); block.isValid() && text.size() < length; block = block.next()) {
        if (block != document()->begin() && !continues(block))
            text += QLatin1Char('\n');
        text += block.text();
    }
    return text.left(length);
}

void ChatPromptEdit::insertFromMimeData(const QMimeData* source)
{
    // Files copied in a file manager come as their addresses alone: they
    // become file references, not text.
    if (source && source->hasUrls() && !source->hasFormat(QStringLiteral("text/plain"))) {
        QList<QUrl> files;
        const QList<QUrl> urls = source->urls();
        for (const QUrl& url : urls) {
            if (url.isLocalFile() && isFile(ChatComposerRules::referencePath(url)))
                files.append(url);
        }
        if (!files.isEmpty())
            Q_EMIT filesPasted(files);
        return;
    }
    if (const std::optional<QString> text = pastedText(source))
        insertPlainText(*text);
}

QMimeData* ChatPromptEdit::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    if (!cursor.hasSelection())
        return QPlainTextEdit::createMimeDataFromSelection();
    auto* data = new QMimeData;
    data->setText(withoutContinuations(cursor.selection().toPlainText(), cursor.selectionStart()));
    return data;
}

// `text` is the plain text of the document from `from` on, one character
// for each position; the separators before continuing blocks are left out.
QString ChatPromptEdit::withoutContinuations(const QString& text, int from) const
{
    QString result;
    qsizetype copied = 0;
    const qsizetype end = from + text.size();
    for (QTextBlock block = document()->findBlock(from).next(); block.isValid() && block.position() - 1 < end;
         block = block.next()) {
        if (!continues(block))
            continue;
        if (result.isEmpty())
            result.reserve(text.size());
        const qsizetype separator = block.position() - 1 - from;
        result += QStringView(text).sliced(copied, separator - copied);
        copied = separator + 1;
    }
    if (copied == 0)
        return text;
    result += QStringView(text).sliced(copied);
    return result;
}

void ChatPromptEdit::insertAsWritten(QTextCursor& cursor, const QString& text)
{
    cursor.beginEditBlock();
    const int start = cursor.selectionStart();
    cursor.insertText(text);
    const int end = cursor.position();
    m_splitting = true;
    // Line breaks the user inserts are real ones, also inside a continued line
    // (a new block takes the format of the block it was split from).
    QTextCursor fix(document());
    for (QTextBlock block = document()->findBlock(start).next(); block.isValid() && block.position() <= end;
         block = block.next()) {
        if (!continues(block))
            continue;
        QTextBlockFormat format = block.blockFormat();
        format.clearProperty(continuesProperty);
        fix.setPosition(block.position());
        fix.setBlockFormat(format);
    }
    splitLongBlocks(start, end);
    m_splitting = false;
    cursor.endEditBlock();
}

void ChatPromptEdit::splitLongBlocks(int from, int to)
{
    const bool wasSplitting = std::exchange(m_splitting, true);
    QTextCursor cut(document());
    int last = std::min(to, document()->characterCount() - 1);
    for (QTextBlock block = document()->findBlock(std::max(0, from)); block.isValid() && block.position() <= last;
         block = block.next()) {
        if (block.length() - 1 <= blockCharacters)
            continue;
        // All cuts from one read of the text, made from the end so the earlier positions hold.
        const QString text = block.text();
        QList<qsizetype> cuts;
        for (qsizetype at = 0; text.size() - at > blockCharacters;) {
            at += cutPoint(QStringView(text).sliced(at), blockCharacters);
            cuts.append(at);
        }
        QTextBlockFormat format = block.blockFormat();
        format.setProperty(continuesProperty, true);
        const int position = block.position();
        for (qsizetype i = cuts.size() - 1; i >= 0; --i) {
            cut.setPosition(position + int(cuts.at(i)));
            cut.insertBlock(format);
        }
        last += int(cuts.size());
    }
    m_splitting = wasSplitting;
}

void ChatPromptEdit::splitPending()
{
    if (m_pendingFrom < 0)
        return;
    const int from = std::exchange(m_pendingFrom, -1);
    const int to = std::exchange(m_pendingTo, -1);
    bool tooLong = false;
    for (QTextBlock block = document()->findBlock(std::max(0, from));
         block.isValid() && block.position() <= to && !tooLong; block = block.next())
        tooLong = block.length() - 1 > blockCharacters;
    if (!tooLong)
        return;
    QTextCursor cursor(document());
    cursor.joinPreviousEditBlock();
    splitLongBlocks(from, to);
    cursor.endEditBlock();
}

void ChatPromptEdit::contentsChanged(int position, int added)
{
    if (m_splitting)
        return;
    if (added > 0) {
        // Typing can grow a block past the limit: it is cut once this edit is done.
        if (m_pendingFrom < 0)
            QMetaObject::invokeMethod(this, &ChatPromptEdit::splitPending, Qt::QueuedConnection);
        m_pendingFrom = m_pendingFrom < 0 ? position : std::min(m_pendingFrom, position);
        m_pendingTo = std::max(m_pendingTo, position + added);
    }
    constexpr int longRun = 512;
    if (document()->isEmpty()) {
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        return;
    }
    if (wordWrapMode() == QTextOption::WrapAnywhere || added <= 0)
        return;
    // Only around what changed, so that a keystroke in a giant draft stays cheap.
    QTextCursor cursor(document());
    cursor.setPosition(std::max(0, position - longRun));
    cursor.setPosition(std::min(document()->characterCount() - 1, position + added + longRun), QTextCursor::KeepAnchor);
    const QString text = withoutContinuations(cursor.selection().toPlainText(), cursor.selectionStart());
    int unbroken = 0;
    for (const QChar c : text) {
        unbroken = c.isSpace() ? 0 : unbroken + 1;
        if (unbroken > longRun) {
            setWordWrapMode(QTextOption::WrapAnywhere);
            return;
        }
    }
}

void ChatPromptEdit::keyPressEvent(QKeyEvent* event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (isReturn && !m_composing) {
        event->accept();
        // Return never breaks the line by itself.
        if (event->modifiers() & Qt::ShiftModifier)
            insertPlainText(QStringLiteral("\n"));
        else
            Q_EMIT sendRequested();
        return;
    }
    // Backspace and Delete next to where a long line is cut take the
    // character beyond the cut, as they would in the line as written.
    QTextCursor cursor = textCursor();
    if (!m_composing && !cursor.hasSelection() && event->modifiers() == Qt::NoModifier) {
        if (event->key() == Qt::Key_Backspace && cursor.atBlockStart() && continues(cursor.block())) {
            cursor.movePosition(QTextCursor::PreviousCharacter);
            cursor.deletePreviousChar();
            event->accept();
            return;
        }
        if (event->key() == Qt::Key_Delete && cursor.atBlockEnd() && continues(cursor.block().next())) {
            cursor.movePosition(QTextCursor::NextCharacter);
            cursor.deleteChar();
            event->accept();
            return;
        }
    }
    QPlainTextEdit::keyPressEvent(event);
    splitPending();
}

void ChatPromptEdit::inputMethodEvent(QInputMethodEvent* event)
{
    m_composing = !event->preeditString().isEmpty();
    QPlainTextEdit::inputMethodEvent(event);
}

void ChatPromptEdit::focusInEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusInEvent(event);
    Q_EMIT focusChanged(true);
}

void ChatPromptEdit::focusOutEvent(QFocusEvent* event)
{
    QPlainTextEdit::focusOutEvent(event);
    Q_EMIT focusChanged(false);
}
