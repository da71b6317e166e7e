#pragma once

#include "models/modelusagetable.h"

#include <QHash>
#include <QObject>

class QVAnimatedValue;
class QWidget;
struct ModelUsageRow;

// The per-model table's mix bars moving to new proportions along the state
// animation when a row's token total changes. Each bar starts from what it
// showed, so a change during a change carries on from where the bar stands.
class MixBarMotion final : public QObject {
    Q_OBJECT
public:
    explicit MixBarMotion(QWidget* viewport);

    // Called with the rows before and after a new snapshot, and the bars' width.
    void change(const QList<ModelUsageRow>& before, const QList<ModelUsageRow>& after, double barWidth);
    // The segments of `row`'s bar as they are painted now.
    QList<ModelUsageTable::MixSegment> segments(const ModelUsageRow& row, double barWidth) const;
    bool running() const;
    qreal progress() const;

private:
    QWidget* m_viewport;
    // Each moving bar's start, as fractions of the bar's width.
    QHash<QString, QList<ModelUsageTable::MixSegment>> m_from;
    QVAnimatedValue* m_progress;
};
