#pragma once

#include <QStyledItemDelegate>

// Draws the rows of SidebarChatModel: folder headers, conversation rows with
// their status marks, show-more rows and the empty-list placeholder.
class SidebarChatDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit SidebarChatDelegate(QObject* parent = nullptr);

    // Advances the spinners of streaming conversations.
    void setSpinnerFrame(int frame) { m_frame = frame; }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    int m_frame = 0;
};
