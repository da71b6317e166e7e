/*
 * Moves the mix bars of a table's rows from their old figures to the new ones. change() records by
 * row id where each affected bar stands and runs one shared progress from 0 to 1; segments()
 * blends from that start to the row's current end. At 1 the starts are dropped and the end is
 * returned as it is.
 */
#include "ui/dashboard/usage/mixbarmotion.h"

#include "ui/theme/qvanimatedvalue.h"

#include <QWidget>

namespace {

QList<ModelUsageTable::MixSegment> scaled(QList<ModelUsageTable::MixSegment> segments, double factor)
{
    for (ModelUsageTable::MixSegment& s : segments) {
        s.x *= factor;
        s.width *= factor;
    }
    return segments;
}

} // namespace

MixBarMotion::MixBarMotion(QWidget* viewport)
    : QObject(viewport)
    , m_viewport(viewport)
    , m_progress(new QVAnimatedValue(1, this))
{
    connect(m_progress, &QVAnimatedValue::valueChanged, this, [this](qreal value) {
        if (value >= 1)
            m_from.clear();
        m_viewport->update();
    });
}

void MixBarMotion::change(const QList<ModelUsageRow>& before, const QList<ModelUsageRow>& after, double barWidth)
{
    if (barWidth <= 0 || !m_viewport->isVisible())
        return;
    // The pointers refer into `before` and are used only during this call.
    QHash<QString, const ModelUsageRow*> previous;
    for (const ModelUsageRow& row : before)
        previous.insert(row.id, &row);
    QHash<QString, QList<ModelUsageTable::MixSegment>> from;
    for (const ModelUsageRow& row : after) {
        const ModelUsageRow* old = previous.value(row.id);
        if (!old)
            continue;
        // A bar still on its way keeps going from where it stands.
        const bool moving = m_from.contains(row.id) && progress() < 1;
        if (ModelUsageTable::mixTotal(old->platform, old->tokens) == ModelUsageTable::mixTotal(row.platform, row.tokens)
            && !moving)
            continue;
        // Starts are stored as fractions of the bar: a width of 30 in 120 becomes 0.25 and is 50
        // if the bar is later 200 wide.
        from.insert(row.id, scaled(segments(*old, barWidth), 1 / barWidth));
    }
    if (from.isEmpty())
        return;
    // Replaced only after the loop, since segments() reads the old starts and progress to find
    // where a moving bar stands.
    m_from = from;
    m_progress->jumpTo(0);
    m_progress->animateTo(1, QVMotion::state());
}

QList<ModelUsageTable::MixSegment> MixBarMotion::segments(const ModelUsageRow& row, double barWidth) const
{
    const QList<ModelUsageTable::MixSegment> end = ModelUsageTable::mixSegments(row.platform, row.tokens, barWidth);
    const auto from = m_from.constFind(row.id);
    if (from == m_from.cend() || progress() >= 1)
        return end;
    return ModelUsageTable::mixSegmentsBetween(scaled(*from, barWidth), end, progress());
}

bool MixBarMotion::running() const { return progress() < 1; }

qreal MixBarMotion::progress() const { return m_progress->value(); }
