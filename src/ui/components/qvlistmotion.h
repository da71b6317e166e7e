#pragma once

#include "ui/theme/qvmotion.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>

class QAbstractItemView;
class QPainter;
class QStyleOptionViewItem;
class QVAnimatedValue;
class QWidget;

// Rows of a list that move to their new places, arrive and leave along one
// animation when the order of their keys changes (rows added, removed or
// reordered); a change that keeps the order starts nothing.
//
// Item views (follow()): the delegate paints each row where offset() and
// opacity() say, so the rows themselves move; rows that left are painted from
// a picture of the view taken before the change, fading out where they stood.
// A delegate that asks paintRow() has each row drawn from a picture of it
// taken the first time it is painted, so a frame costs a few copies instead
// of painting every cell again.
// Lists of widgets (the other constructor): the caller captures the rows
// before a change and starts the motion after it, and every row is painted
// from its picture over the list's ground while the live widgets wait beneath
// in their places (clicks reach them).
//
// Nothing is drawn, and nothing ticks, once the motion has settled. Under
// Reduce Motion the rows are in their places at once.
class QVListMotion final : public QObject {
    Q_OBJECT
public:
    struct Row {
        QString key;
        QRect rect; // in the host's coordinates
        QPixmap picture {};
        // Where the picture lies in `rect`, when it shows only part of the row.
        QPoint pictureAt {};
    };

    // A list of widgets laid out in `host`, painted over `ground` while moving.
    QVListMotion(QWidget* host, const QColor& ground, const QVAnimationSpec& spec = QVMotion::navigation());

    // The rows of `view`, each known by the value of `keyRole` in its first
    // column, follow the motion whenever its model changes their order.
    static QVListMotion* follow(
        QAbstractItemView* view, int keyRole, const QVAnimationSpec& spec = QVMotion::navigation());
    // The motion that follow() gave the view (or its viewport), or null.
    static QVListMotion* of(const QWidget* view);

    // The rows where they stand before a change.
    void capture(const QList<Row>& rows);
    // The rows after the change. True when a motion started.
    bool start(const QList<Row>& rows);

    bool running() const;
    // 0 when a motion starts, 1 once it has settled.
    qreal progress() const;
    // Where a row is painted now, relative to its place.
    QPointF offset(const QString& key) const;
    // 0 to 1: rows that have just arrived fade in.
    qreal opacity(const QString& key) const;
    QPointF offset(const QModelIndex& index) const;
    qreal opacity(const QModelIndex& index) const;
    // For a delegate, while the motion runs: draws the row of `index` from its
    // picture on its way (once, with its first column) and says whether it
    // did; the cell then needs no painting of its own.
    bool paintRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    // The keys of the rows that are leaving, while they fade out.
    QStringList leavingKeys() const;

    // For the overlay: the rows to paint from pictures, where and how strongly.
    struct Painted {
        QRectF rect;
        qreal opacity;
        QPixmap picture;
    };
    QList<Painted> paintedRows() const;
    QRect area() const;

Q_SIGNALS:
    void finished();

private:
    QVListMotion(QObject* parent, QWidget* host, const QColor& ground, bool picturesOnly, const QVAnimationSpec& spec);
    QList<Row> itemViewRows() const;
    int lastColumn() const;
    QPixmap pictureOf(const QStyleOptionViewItem& option, const QModelIndex& index, const QRect& place) const;
    void onProgress(qreal progress);
    void settle();

    QWidget* m_host;
    QColor m_ground;
    bool m_picturesOnly;
    QVAnimationSpec m_spec;
    QPointer<QAbstractItemView> m_view;
    int m_keyRole = -1;
    bool m_armed = false;
    mutable bool m_picturing = false; // a row is painted in its place, for its picture
    QList<Row> m_before;
    QPixmap m_viewPicture; // item views: the rows as they stood, for those that leave
    QHash<QString, QRect> m_from; // staying rows: where they stood
    QHash<QString, Row> m_rows; // rows after the change
    mutable QHash<QString, QPixmap> m_rowPictures; // item views: rows painted so far
    mutable int m_picturedThisFrame = 0;
    QStringList m_order; // their keys, in order
    QList<Row> m_leaving;
    QVAnimatedValue* m_progress;
    QWidget* m_overlay = nullptr;
};
