#pragma once

#include <QStyledItemDelegate>

class MixBarMotion;

// Draws the cells of the per-model table: the platform icon and title, the
// model, the figures in their colours, "—" for nothing, and the token mix
// bar; a hairline under every row and a hover highlight on the row.
class ModelUsageDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int rowHeight = 38;
    void setHoveredRow(int row) { m_hoveredRow = row; }
    void setMixMotion(const MixBarMotion* motion) { m_mixMotion = motion; }
    // The width of the mix bar in a Mix cell of this width.
    static qreal mixBarWidth(qreal cellWidth);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_hoveredRow = -1;
    const MixBarMotion* m_mixMotion = nullptr;
};
