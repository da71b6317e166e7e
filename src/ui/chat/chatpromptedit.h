#pragma once

#include "ui/components/qvplaintextedit.h"

#include <QList>
#include <QUrl>

// The composer's editor: Return asks to send, Shift+Return breaks the line,
// and nothing is sent while an input method is still composing. A draft
// holding a long run without spaces (a pasted key or blob) wraps anywhere:
// wrapping such a run at word boundaries takes time quadratic in its length.
//
// Every keystroke lays out the whole text block it changes, so a long line
// is kept as a chain of text blocks of at most `blockCharacters`, each after
// the first marked as continuing the line. The marks are not part of the
// draft: toPlainText(), copying and Backspace read the text as written.
class ChatPromptEdit final : public QVPlainTextEdit {
    Q_OBJECT
public:
    explicit ChatPromptEdit(QWidget* parent = nullptr);

    bool isComposing() const { return m_composing; }

    // The draft as written (these hide QPlainTextEdit's, which see the chain).
    QString toPlainText() const;
    void setPlainText(const QString& text);
    void insertPlainText(const QString& text);
    // Whether the draft holds nothing but white space, read only as far as needed.
    bool isBlank() const;
    // The draft's first characters, at most `length` of them.
    QString startOfText(qsizetype length) const;
    // Between offsets into the draft and positions in the document (which
    // count the cuts), and an edit of the draft between two offsets.
    int offsetOf(int position) const;
    int positionOf(int offset) const;
    void replaceText(int startOffset, int endOffset, const QString& text);

    static constexpr qsizetype blockCharacters = 4'096;

Q_SIGNALS:
    void sendRequested();
    // Files pasted without any text (copied in a file manager): references, not text.
    void filesPasted(const QList<QUrl>& files);
    void focusChanged(bool focused);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    void contentsChanged(int position, int added);
    void insertAsWritten(QTextCursor& cursor, const QString& text);
    void splitLongBlocks(int from, int to);
    void splitPending();
    QString withoutContinuations(const QString& text, int from) const;

    bool m_composing = false;
    bool m_splitting = false;
    int m_pendingFrom = -1; // a range typed into that may hold a block too long
    int m_pendingTo = -1;
};
