#pragma once

#include <QStyledItemDelegate>

// Draws the cells of the per-model table: the platform icon and title, the
// model, the figures in their colours, "—" for nothing, and the token mix
// bar; a hairline under every row and a hover highlight on the row.
class ModelUsageDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int rowHeight = 38;
    void setHoveredRow(int row) { m_hoveredRow = row; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_hoveredRow = -1;
};
