#pragma once

#include "chat/chatrecords.h"
#include "models/agentplatform.h"

#include <QWidget>

class ChatBlockSurface;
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
// or the delivery is reported failed.
class ChatApprovalBanner final : public QWidget {
    Q_OBJECT
public:
    enum class State { Pending, Approved, Denied, Expired, Withdrawn, Information };

    explicit ChatApprovalBanner(QWidget* parent = nullptr);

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

    static State stateFor(const PermissionRequest& request, bool agentWaits);

Q_SIGNALS:
    void approveRequested(const PermissionRequest& request);
    void denyRequested(const PermissionRequest& request);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void answer(bool approve);
    void updateLook();

    PermissionRequest m_request;
    AgentPlatform m_platform = AgentPlatform::Claude;
    State m_state = State::Pending;
    bool m_answering = false;
    QString m_error;

    ChatSymbolView* m_icon;
    QLabel* m_title;
    QLabel* m_message;
    ChatTextView* m_summary;
    QWidget* m_buttons;
    QPushButton* m_deny;
    QPushButton* m_approve;
    QLabel* m_errorLabel;
};
