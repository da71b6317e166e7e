#pragma once

#include "chat/chatrecords.h"

#include <QWidget>

class ChatDisclosure;
class ChatPlainTextView;
class ChatSymbolView;
class ChatTextView;
class QLabel;
class QVBoxLayout;
class QVTextLabel;

// One tool call, folded: its status symbol, name, one-line summary and status
// word; opened, the whole summary, the calls of the sub-agent it started, each
// with its status, and the result.
class ChatToolCallBlock final : public QWidget {
    Q_OBJECT
public:
    explicit ChatToolCallBlock(QWidget* parent = nullptr);

    // `live`: the turn that made the call still runs.
    // `waiting`: a request of the sub-agent it started waits for the user.
    // `heldBy`: the answered request that held the call back.
    void setCall(
        const ToolCall& call, bool live = true, bool waiting = false, const PermissionRequest* heldBy = nullptr);
    const ToolCall& call() const { return m_call; }
    // The calls of the sub-agent this call started, in order, each with
    // whether it may still change.
    struct SubCall {
        ToolCall call;
        bool live = true;
    };
    void setSubCalls(const QList<SubCall>& calls);
    // "name, status" of each sub-agent call, as shown once opened.
    QStringList subCallLabels() const;
    QString statusLabel() const;
    QString statusSymbol() const;
    ChatDisclosure* disclosure() const { return m_disclosure; }

    static constexpr int resultLines = 14;

private:
    QWidget* makeContent();
    void updateContent();
    void updateSubCalls();

    ToolCall m_call;
    QList<SubCall> m_subCalls;
    QWidget* m_subCallList = nullptr;
    QList<QWidget*> m_subCallRows;
    ChatDisclosure* m_disclosure;
    ChatSymbolView* m_symbol;
    QLabel* m_name;
    QVTextLabel* m_summary;
    QLabel* m_status;
    ChatTextView* m_fullSummary = nullptr;
    QWidget* m_rule = nullptr;
    ChatPlainTextView* m_result = nullptr;
};
