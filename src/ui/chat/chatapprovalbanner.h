#pragma once

#include "chat/chatrecords.h"
#include "models/agentplatform.h"
#include "ui/chat/chatquestionform.h"

#include <QWidget>

class ChatBlockSurface;
class ChatPlanView;
class ChatSymbolView;
class ChatTextView;
class QLabel;
class QPushButton;

// A permission request as a card. Pending: the tool, the exact action and
// Deny / Approve; answered: the outcome; left open when its turn ended:
// expired, without buttons; taken back by the agent: withdrawn, without
// buttons. For an agent that does not wait for
// answers the request is shown for information, without buttons. A press
// asks once: the buttons stay disabled until the request comes back answered
// or the delivery is reported failed. The agent's questions show as a form
// to answer (Answer stays disabled until each has an answer) and a proposed
// plan as Markdown to read, and edit, before it is approved; once answered
// the card shows the answers given and the plan approved.
class ChatApprovalBanner final : public QWidget {
    Q_OBJECT
public:
    enum class State { Pending, Approved, Denied, Expired, Withdrawn, Information, Undelivered };

    explicit ChatApprovalBanner(QWidget* parent = nullptr);

    // Where what the user has begun to answer is kept while the card is
    // gone (another chat shown), and found again; none: not kept.
    void setDrafts(ChatQuestionForm::Drafts* drafts) { m_drafts = drafts; }
    void setRequest(const PermissionRequest& request, AgentPlatform platform, bool agentWaits);
    // The answer did not reach the agent: pending again, with the reason.
    void setAnswerFailed(const QString& message);

    State state() const { return m_state; }
    PermissionRequest request() const { return m_request; }
    QString title() const;
    QString message() const;
    QString errorText() const;
    QPushButton* approveButton() const { return m_approve; }
    QPushButton* denyButton() const { return m_deny; }
    ChatQuestionForm* questionForm() const { return m_questions; }
    ChatPlanView* planView() const { return m_plan; }

    static State stateFor(const PermissionRequest& request, bool agentWaits);

Q_SIGNALS:
    void approveRequested(const PermissionRequest& request, const ApprovalDetails& details);
    void denyRequested(const PermissionRequest& request);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void answer(bool approve);
    void updateLook();
    void readBefore(QWidget* part);

    PermissionRequest m_request;
    AgentPlatform m_platform = AgentPlatform::Claude;
    State m_state = State::Pending;
    bool m_answering = false;
    QString m_error;
    ChatQuestionForm::Drafts* m_drafts = nullptr;

    ChatSymbolView* m_icon;
    QLabel* m_title;
    QLabel* m_message;
    ChatTextView* m_summary;
    ChatBlockSurface* m_summaryBox;
    ChatQuestionForm* m_questions;
    ChatPlanView* m_plan;
    QWidget* m_buttons;
    QPushButton* m_deny;
    QPushButton* m_approve;
    QLabel* m_errorLabel;
};
