#pragma once

#include "models/agentsession.h"
#include "ui/components/qvpressbutton.h"

#include <QDateTime>

// A working agent in the popover: platform icon with a live dot, name, where
// and with which model it works, its context fill and age. Clicking it brings
// the platform's desktop application forward.
class MenuAgentRow final : public QVPressButton {
    Q_OBJECT
public:
    explicit MenuAgentRow(QWidget* parent = nullptr);

    void setAgent(const AgentSession& agent, const QDateTime& now);
    const AgentSession& agent() const { return m_agent; }

    QString secondaryText() const;
    // Empty without a usable context limit.
    QString contextText() const;
    QString ageText() const { return m_age; }

    QSize sizeHint() const override;

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override;

private:
    AgentSession m_agent;
    QString m_age;
};
