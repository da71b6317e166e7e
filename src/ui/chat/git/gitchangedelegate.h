#pragma once

#include <QStyledItemDelegate>

#include <functional>

// Paints the sidebar's rows (section headers, changes, the clean state) with
// no widget per row. The stage/unstage button of a change and the bulk button
// of a header are drawn here and hit-tested through actionRect().
class GitChangeDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit GitChangeDelegate(std::function<bool()> isBusy, QObject* parent = nullptr);

    // Where the row's button lies within the row's rectangle; empty for the clean state.
    static QRect actionRect(const QModelIndex& index, const QRect& rowRect);
    // The row's content area, without the gap above it.
    static QRect contentRect(const QModelIndex& index, const QRect& rowRect);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    void paintHeader(QPainter* painter, const QRect& rowRect, const QModelIndex& index) const;
    void paintChange(
        QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect, const QModelIndex& index) const;
    void paintClean(QPainter* painter, const QRect& rect) const;
    // The keyboard's place: a ring in the accent colour.
    void paintFocus(QPainter* painter, const QRect& rect) const;

    std::function<bool()> m_isBusy;
};
