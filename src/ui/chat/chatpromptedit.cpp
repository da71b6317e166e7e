#include "ui/chat/chatpromptedit.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

ChatPromptEdit::ChatPromptEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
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

void ChatPromptEdit::contentsChanged(int position, int added)
{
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
    const QString text = cursor.selectedText();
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
    if (!isReturn || m_composing)
        return QPlainTextEdit::keyPressEvent(event);
    if (event->modifiers() & Qt::ShiftModifier) {
        insertPlainText(QStringLiteral("\n"));
        event->accept();
        return;
    }
    // Return never breaks the line by itself.
    event->accept();
    Q_EMIT sendRequested();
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
