#pragma once

#include <QWidget>

class ChatDisclosure;
class ChatSymbolView;
class ChatTextView;
class QLabel;

// The agent's reasoning, folded: "Thinking…" in the working colour while the
// answer streams, "Reasoning" after.
class ChatThinkingBlock final : public QWidget {
    Q_OBJECT
public:
    explicit ChatThinkingBlock(QWidget* parent = nullptr);

    void setThinking(const QString& text, bool isActive);
    QString title() const;
    ChatDisclosure* disclosure() const { return m_disclosure; }

private:
    void updateContent();

    ChatDisclosure* m_disclosure;
    ChatSymbolView* m_symbol;
    QLabel* m_title;
    QString m_text;
    bool m_active = false;
};
