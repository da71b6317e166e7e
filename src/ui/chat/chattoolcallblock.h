#pragma once

#include "chat/chatrecords.h"

#include <QWidget>

class ChatDisclosure;
class ChatPlainTextView;
class ChatSymbolView;
class ChatTextView;
class QLabel;
class QVTextLabel;

// One tool call, folded: its status symbol, name, one-line summary and status
// word; opened, the whole summary and the result.
class ChatToolCallBlock final : public QWidget {
    Q_OBJECT
public:
    explicit ChatToolCallBlock(QWidget* parent = nullptr);

    // `live`: the turn that made the call still runs.
    void setCall(const ToolCall& call, bool live = true);
    QString statusLabel() const;
    QString statusSymbol() const;
    ChatDisclosure* disclosure() const { return m_disclosure; }

    static constexpr int resultLines = 14;

private:
    QWidget* makeContent();
    void updateContent();

    ToolCall m_call;
    ChatDisclosure* m_disclosure;
    ChatSymbolView* m_symbol;
    QLabel* m_name;
    QVTextLabel* m_summary;
    QLabel* m_status;
    ChatTextView* m_fullSummary = nullptr;
    QWidget* m_rule = nullptr;
    ChatPlainTextView* m_result = nullptr;
};
