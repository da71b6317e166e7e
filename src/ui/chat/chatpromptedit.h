#pragma once

#include <QPlainTextEdit>

// The composer's editor: Return asks to send, Shift+Return breaks the line,
// and nothing is sent while an input method is still composing. A draft
// holding a long run without spaces (a pasted key or blob) wraps anywhere:
// wrapping such a run at word boundaries takes time quadratic in its length.
class ChatPromptEdit final : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit ChatPromptEdit(QWidget* parent = nullptr);

    bool isComposing() const { return m_composing; }

Q_SIGNALS:
    void sendRequested();
    void focusChanged(bool focused);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void contentsChanged(int position, int added);

    bool m_composing = false;
};
