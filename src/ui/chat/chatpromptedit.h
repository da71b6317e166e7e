#pragma once

#include <QPlainTextEdit>

// The composer's editor: Return asks to send, Shift+Return breaks the line,
// and nothing is sent while an input method is still composing.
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
    bool m_composing = false;
};
