#pragma once

#include <QHeaderView>

// The header row of the per-model table: the active sort column in the
// primary colour with its direction's chevron, the others secondary; the
// Platform title dimmed (it does not sort) and Mix plain text.
class ModelUsageHeaderView final : public QHeaderView {
    Q_OBJECT
public:
    explicit ModelUsageHeaderView(QWidget* parent = nullptr);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    QSize sizeHint() const override;
    void paintEvent(QPaintEvent* event) override;
};
