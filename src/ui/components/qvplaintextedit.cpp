/*
 * Keeps clipboard data without text away from the base editor: pastes are reduced to a plain
 * string first, and nothing is inserted when there is none.
 */
#include "ui/components/qvplaintextedit.h"

#include <QMimeData>
#include <QTextDocumentFragment>

QVPlainTextEdit::QVPlainTextEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
}

void QVPlainTextEdit::setPlaceholderText(const QString& text)
{
    if (text == placeholderText())
        return;
    QPlainTextEdit::setPlaceholderText(text);
    viewport()->update();
}

std::optional<QString> QVPlainTextEdit::pastedText(const QMimeData* source)
{
    if (!source)
        return std::nullopt;
    // Plain text wins even when empty: the HTML is read only when no text is offered at all.
    if (source->hasText()) {
        QString text = source->text();
        return text.isEmpty() ? std::nullopt : std::optional(std::move(text));
    }
    if (source->hasHtml()) {
        QString text = QTextDocumentFragment::fromHtml(source->html()).toPlainText();
        return text.isEmpty() ? std::nullopt : std::optional(std::move(text));
    }
    return std::nullopt;
}

void QVPlainTextEdit::insertFromMimeData(const QMimeData* source)
{
    // A read-only editor must stay unchanged, however the data arrives.
    if (isReadOnly())
        return;
    if (const std::optional<QString> text = pastedText(source))
        insertPlainText(*text);
}
