#pragma once

#include "models/agentplatform.h"

#include <QMap>
#include <QWidget>

class QLabel;
struct AgentSnapshot;

// The popover's overview card: whether any agent works, the platforms' tiles
// and the day's open sessions, tokens and raw cost.
class MenuActivityCard final : public QWidget {
    Q_OBJECT
public:
    explicit MenuActivityCard(QWidget* parent = nullptr);

    void setSnapshot(const AgentSnapshot& snapshot);

    QString title() const;
    QString subtitle() const;
    QString pillText() const;
    QString badgeSymbol() const;
    QString platformStatus(AgentPlatform platform) const;
    // value and detail of the "OPEN", "USAGE" and "RAW COST" tiles.
    QString metricValue(const QString& label) const;
    QString metricDetail(const QString& label) const;
    QString metricToolTip(const QString& label) const;
    // The line under the figures that names what the cost leaves out or has
    // short; empty (and hidden) when nothing is.
    QString leftOutText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Metric {
        QLabel* value;
        QLabel* detail;
        QWidget* tile;
    };
    QWidget* makeMetric(const QString& label);

    QWidget* m_badge;
    QLabel* m_title;
    QLabel* m_subtitle;
    QLabel* m_pill;
    QMap<AgentPlatform, QWidget*> m_tiles;
    QMap<QString, Metric> m_metrics;
    QLabel* m_leftOut;
};
