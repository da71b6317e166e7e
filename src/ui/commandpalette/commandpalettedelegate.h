#pragma once

#include <QStyledItemDelegate>

// One palette row: the platform icon or the command's symbol, the title over
// the subtitle, the category at the trailing end; a soft highlight when
// selected.
class CommandPaletteDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit CommandPaletteDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};
