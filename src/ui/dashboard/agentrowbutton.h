#pragma once

#include "models/agentsession.h"
#include "ui/components/qvpressbutton.h"

// One working agent as a pressable row: its platform icon, name, age and the
// platform, model and folder line. The Overview's live panel uses the compact
// look (chevron at the end); the Agents page the full one, with the agent's
// detail line and an arrow that shows on hover.
class AgentRowButton final : public QVPressButton {
    Q_OBJECT
public:
    enum class Look { Compact, Full };

    AgentRowButton(const AgentSession& agent, Look look, QWidget* parent = nullptr);

    const AgentSession& agent() const { return m_agent; }
    void setAgent(const AgentSession& agent);
    // Gives each of `rows` the newest state of its agent, when they show
    // `agents` in that order, and says whether they did. The rows then stay
    // the same widgets, so the one under the pointer keeps its highlight and
    // a press in progress is not lost to a store update.
    static bool updateInPlace(const QList<AgentRowButton*>& rows, const QList<AgentSession>& agents);
    static QStringList idsOf(const QList<AgentRowButton*>& rows);
    QSize sizeHint() const override;

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override;

private:
    AgentSession m_agent;
    Look m_look;
};
