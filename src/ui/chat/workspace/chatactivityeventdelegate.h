#pragma once

#include <QStyledItemDelegate>

// Draws one row of the Activity pane: the event's tile, title and status,
// up to two lines of detail, its time, and a chevron when it opens a pane.
class ChatActivityEventDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int rowSpacing = 4;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
