/*
 * Animates a list from its old rows to its new ones, matching them by key. capture() records where
 * the rows stand before a change, and start() compares that with the new rows and runs one
 * progress value from 0 to 1, from which offset(), opacity() and paintedRows() work out each row's
 * look. For an item view, model signals call both steps, paintRow() draws the rows that stay or
 * arrive and an overlay draws those that leave; in pictures-only mode the overlay draws them all.
 * settle() drops everything held for the motion.
 */
#include "ui/components/qvlistmotion.h"

#include "ui/components/qvpagetransition.h"
#include "ui/theme/qvanimatedvalue.h"

#include <QAbstractItemView>
#include <QPainter>
#include <QStyleOptionViewItem>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace {

constexpr auto kObjectName = "qvListMotion";
constexpr int kOverflow = 2;
// Limits how many rows paintRow() turns into pictures between two progress steps.
constexpr int kPicturesPerFrame = 6;

// Paints the rows the motion draws from pictures; clicks pass through.
class ListMotionOverlay final : public QWidget {
public:
    ListMotionOverlay(QWidget* host, const QVListMotion& motion, const QColor& ground)
        : QWidget(host)
        , m_motion(motion)
        , m_ground(ground)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        // The attribute promises Qt that every pixel gets painted, which holds only when the
        // ground is fully opaque.
        if (m_ground.isValid() && m_ground.alpha() == 255)
            setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (m_ground.isValid())
            painter.fillRect(rect(), m_ground);
        // Rows are in the host's coordinates while the overlay covers just part of the host: with
        // the overlay at y 40, a row at y 60 is drawn at 20.
        painter.translate(-pos());
        for (const QVListMotion::Painted& row : m_motion.paintedRows()) {
            if (row.picture.isNull() || row.opacity <= 0)
                continue;
            painter.setOpacity(std::min<qreal>(row.opacity, 1));
            painter.drawPixmap(row.rect.topLeft(), row.picture);
        }
    }

private:
    const QVListMotion& m_motion;
    QColor m_ground;
};

QStringList keysOf(const QList<QVListMotion::Row>& rows)
{
    QStringList keys;
    keys.reserve(rows.size());
    for (const QVListMotion::Row& row : rows)
        keys.append(row.key);
    return keys;
}

QRectF pictureRect(const QVListMotion::Row& row)
{
    // The size comes from the picture and not from the row, so a picture may reach beyond its
    // row's rectangle.
    return { QPointF(row.rect.topLeft() + row.pictureAt), row.picture.deviceIndependentSize() };
}

} // namespace

QVListMotion::QVListMotion(QWidget* host, const QColor& ground, const QVAnimationSpec& spec)
    : QVListMotion(host, host, ground, true, spec)
{
}

QVListMotion::QVListMotion(
    QObject* parent, QWidget* host, const QColor& ground, bool picturesOnly, const QVAnimationSpec& spec)
    : QObject(parent)
    , m_host(host)
    , m_ground(ground)
    , m_picturesOnly(picturesOnly)
    , m_spec(spec)
    , m_progress(new QVAnimatedValue(1, this))
{
    // of() looks the motion up by this name among a widget's direct children.
    setObjectName(QLatin1String(kObjectName));
    connect(m_progress, &QVAnimatedValue::valueChanged, this, &QVListMotion::onProgress);
}

QVListMotion* QVListMotion::follow(QAbstractItemView* view, int keyRole, const QVAnimationSpec& spec)
{
    if (!view || !view->model())
        return nullptr;
    // The motion is owned by the view but works in the viewport's coordinates, the ones
    // visualRect() answers in.
    auto* motion = new QVListMotion(view, view->viewport(), QColor(), false, spec);
    motion->m_view = view;
    motion->m_keyRole = keyRole;
    QAbstractItemModel* model = view->model();
    // Runs before the model changes, while its indexes and the view's rectangles still describe
    // the old rows.
    const auto capture = [motion] {
        motion->capture(motion->itemViewRows());
        // One picture of the view; the rows that turn out to leave are cut from it.
        if (motion->m_armed && !motion->m_before.isEmpty())
            motion->m_viewPicture = QVPageTransition::snapshot(motion->m_host, motion->m_host).picture;
    };
    const auto start = [motion] { motion->start(motion->itemViewRows()); };
    connect(model, &QAbstractItemModel::modelAboutToBeReset, motion, capture);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, motion, capture);
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, motion, capture);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, motion, capture);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, motion, capture);
    // The view connected itself to these signals when it was given the model, and slots run in the
    // order they were connected, so the view has taken in the change before start() asks it for
    // the new rows.
    connect(model, &QAbstractItemModel::modelReset, motion, start);
    connect(model, &QAbstractItemModel::layoutChanged, motion, start);
    connect(model, &QAbstractItemModel::rowsInserted, motion, start);
    connect(model, &QAbstractItemModel::rowsRemoved, motion, start);
    connect(model, &QAbstractItemModel::rowsMoved, motion, start);
    return motion;
}

QVListMotion* QVListMotion::of(const QWidget* view)
{
    // Given a viewport, the search goes one step up to its view; it stops where the parent is not
    // an item view, so an enclosing widget's motion is not picked up by mistake.
    for (const QWidget* widget = view; widget; widget = widget->parentWidget()) {
        if (auto* motion = widget->findChild<QVListMotion*>(QLatin1String(kObjectName), Qt::FindDirectChildrenOnly))
            return motion;
        if (!qobject_cast<const QAbstractItemView*>(widget->parentWidget()))
            break;
    }
    return nullptr;
}

QList<QVListMotion::Row> QVListMotion::itemViewRows() const
{
    QList<Row> rows;
    if (!m_view || !m_view->model() || !m_host->isVisible() || QVMotion::reduceMotion())
        return rows;
    // Only the rows directly under the view's root index are listed; the children of a tree's rows
    // are not.
    const QAbstractItemModel* model = m_view->model();
    const int count = model->rowCount(m_view->rootIndex());
    const int last = lastColumn();
    rows.reserve(count);
    for (int r = 0; r < count; ++r) {
        const QModelIndex first = model->index(r, 0, m_view->rootIndex());
        // The first and last cells together span the row, since visualRect() answers for one cell.
        const QRect rect
            = m_view->visualRect(first).united(m_view->visualRect(model->index(r, last, m_view->rootIndex())));
        rows.append({ first.data(m_keyRole).toString(), rect });
    }
    return rows;
}

// With no columns this gives 0 and not -1, so it can still be used as a column number.
int QVListMotion::lastColumn() const { return std::max(0, m_view->model()->columnCount(m_view->rootIndex()) - 1); }

void QVListMotion::capture(const QList<Row>& rows)
{
    m_before = rows;
    // A motion under way: the rows stand where they are painted now.
    if (running()) {
        // A row going from y 0 to y 100 has an offset of -75 at progress 0.25, so it is captured
        // at 25 and the next motion carries on from there.
        for (Row& row : m_before)
            row.rect.translate(offset(row.key).toPoint());
    }
    m_armed = m_host->isVisible() && !QVMotion::reduceMotion();
}

bool QVListMotion::start(const QList<Row>& rows)
{
    const bool armed = m_armed;
    // Used up at once: each start() needs a capture() of its own.
    m_armed = false;
    const QList<Row> before = std::exchange(m_before, {});
    // The same keys in the same order mean no motion, even where the rectangles differ, so the
    // picture of the view is not kept.
    if (!armed || keysOf(before) == keysOf(rows))
        m_viewPicture = QPixmap();
    if (!armed || !m_host->isVisible() || QVMotion::reduceMotion() || m_spec.durationMs <= 0
        || keysOf(before) == keysOf(rows)) {
        // A motion still under way would go on towards rows that are now out of date, so it is
        // ended at once.
        if (running())
            settle();
        return false;
    }
    const std::optional<int> stopped = QVMotion::stoppedClock();
    if (stopped && *stopped >= m_spec.durationMs) {
        settle();
        return false;
    }
    // Keys need to be unique within a list: insert() replaces, so of two rows sharing a key the
    // last one's place counts.
    QHash<QString, QRect> from;
    for (const Row& row : before)
        from.insert(row.key, row.rect);
    // Going from a, b, c to b, d leaves b in m_from, puts b and d in m_rows and a and c in
    // m_leaving. A key in m_rows but not in m_from, here d, is an arriving row.
    m_from.clear();
    m_rows.clear();
    m_order = keysOf(rows);
    for (const Row& row : rows) {
        m_rows.insert(row.key, row);
        if (const auto it = from.constFind(row.key); it != from.constEnd())
            m_from.insert(row.key, *it);
    }
    m_leaving.clear();
    m_rowPictures.clear();
    const QPixmap view = std::exchange(m_viewPicture, {});
    const qreal ratio = view.devicePixelRatio();
    for (Row row : before) {
        if (m_rows.contains(row.key))
            continue;
        // A row that came with its own picture keeps it; one without is cut from the picture of
        // the view.
        if (row.picture.isNull() && !view.isNull()) {
            row.rect &= m_host->rect();
            if (row.rect.isEmpty())
                continue; // it left from out of sight
            // copy() counts in device pixels: at ratio 2, a row at y 30 and 20 high is cut from y
            // 60, 40 high. Setting the ratio on the piece makes it 20 high again when drawn.
            row.picture = view.copy(QRect((QPointF(row.rect.topLeft()) * ratio).toPoint(), row.rect.size() * ratio));
            row.picture.setDevicePixelRatio(ratio);
        }
        m_leaving.append(row);
    }

    // Without pictures-only mode the overlay has just the leaving rows to draw, so it is not
    // needed when none leave.
    if (m_picturesOnly || !m_leaving.isEmpty()) {
        if (!m_overlay)
            m_overlay = new ListMotionOverlay(m_host, *this, m_picturesOnly ? m_ground : QColor());
        // Set anew for each motion, because the overlay is kept and reused while the rows it must
        // cover change.
        m_overlay->setGeometry(area().intersected(m_host->rect()));
        m_overlay->raise();
        m_overlay->show();
    }
    // Comes last, because progress steps lead to repaints that read the rows, the places and the
    // overlay set up above.
    m_progress->jumpTo(0);
    m_progress->animateTo(1, m_spec);
    return true;
}

// Reports no motion while pictureOf() is at work, so a delegate that asks paintRow() during that
// time is refused and paints its cell normally, instead of picturing the row again without end.
bool QVListMotion::running() const { return !m_picturing && m_progress->value() != 1.0; }

qreal QVListMotion::progress() const { return m_progress->value(); }

QPointF QVListMotion::offset(const QString& key) const
{
    if (!running())
        return {};
    const auto from = m_from.constFind(key);
    const auto to = m_rows.constFind(key);
    if (from == m_from.constEnd() || to == m_rows.constEnd())
        return {};
    // From y 120 to y 40, progress 0.75 puts the row 80 * 0.25 = 20 below its new place. The
    // progress is not clamped here, so a value above 1 carries the row past its place.
    return QPointF(from->topLeft() - to->rect.topLeft()) * (1 - m_progress->value());
}

qreal QVListMotion::opacity(const QString& key) const
{
    // Only arriving rows fade in. Rows that stay, and keys the motion does not know, are fully
    // opaque.
    if (!running() || m_from.contains(key) || !m_rows.contains(key))
        return 1;
    return std::clamp<qreal>(m_progress->value(), 0, 1);
}

QPointF QVListMotion::offset(const QModelIndex& index) const
{
    return running() ? offset(index.siblingAtColumn(0).data(m_keyRole).toString()) : QPointF();
}

qreal QVListMotion::opacity(const QModelIndex& index) const
{
    return running() ? opacity(index.siblingAtColumn(0).data(m_keyRole).toString()) : 1;
}

// Returns true when the motion has taken care of the cell, and false when the caller has to paint
// it as usual.
bool QVListMotion::paintRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (!running() || m_picturesOnly || !m_view)
        return false;
    const QString key = index.siblingAtColumn(0).data(m_keyRole).toString();
    if (!m_rows.contains(key))
        return false;
    // For the later columns, a picture found here means the first cell has already drawn the whole
    // row. This relies on column 0 being painted before the others.
    auto picture = m_rowPictures.find(key);
    // The whole row is drawn with its first cell; the others have nothing to add.
    if (index.column() != 0)
        return picture != m_rowPictures.end();
    // The row's place now, whatever the view has scrolled since, with the
    // room its delegate paints beyond its cells (a divider below the row).
    const QRect place = option.rect.united(m_view->visualRect(index.siblingAtColumn(lastColumn())))
                            .adjusted(-kOverflow, -kOverflow, kOverflow, kOverflow);
    if (picture == m_rowPictures.end()) {
        // A frame takes a few pictures; the other rows are painted cell by cell
        // until a later frame pictures them, so no frame pays for them all.
        if (m_picturedThisFrame >= kPicturesPerFrame)
            return false;
        // onProgress() sets the count back to zero, so 20 rows are pictured over four steps: 6, 6,
        // 6 and 2.
        ++m_picturedThisFrame;
        picture = m_rowPictures.insert(key, pictureOf(option, index, place));
    }
    painter->save();
    // Multiplied into the opacity the painter already has, not put in its place; save() and
    // restore() keep the change from reaching the next cell.
    painter->setOpacity(painter->opacity() * opacity(key));
    painter->drawPixmap(QPointF(place.topLeft()) + offset(key), *picture);
    painter->restore();
    return true;
}

QPixmap QVListMotion::pictureOf(const QStyleOptionViewItem& option, const QModelIndex& index, const QRect& place) const
{
    const qreal ratio = m_view->devicePixelRatioF();
    // Sized in device pixels: a place of 300 by 24 at ratio 2 needs 600 by 48.
    QPixmap picture(place.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    // A new pixmap's contents are undefined, so it is cleared before cells that may not cover it
    // are painted.
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    // Cells are painted at their viewport coordinates; the shift brings the corner of `place` to
    // the picture's own corner.
    painter.translate(-place.topLeft());
    // Every cell as the view paints it when nothing moves.
    m_picturing = true;
    for (int column = 0; column <= lastColumn(); ++column) {
        const QModelIndex cell = index.siblingAtColumn(column);
        const QRect rect = m_view->visualRect(cell);
        if (!rect.intersects(place))
            continue; // hidden
        // Everything but the rectangle and the index is taken over from the option the first cell
        // was given.
        QStyleOptionViewItem cellOption = option;
        cellOption.rect = rect;
        cellOption.index = cell;
        if (QAbstractItemDelegate* delegate = m_view->itemDelegateForIndex(cell))
            delegate->paint(&painter, cellOption, cell);
    }
    m_picturing = false;
    return picture;
}

QStringList QVListMotion::leavingKeys() const { return running() ? keysOf(m_leaving) : QStringList(); }

QList<QVListMotion::Painted> QVListMotion::paintedRows() const
{
    QList<Painted> painted;
    if (!running())
        return painted;
    const qreal t = std::clamp<qreal>(m_progress->value(), 0, 1);
    // Leaving rows come first in the list and are therefore painted beneath the rest. They stay
    // where they were and only fade out.
    for (const Row& row : m_leaving)
        painted.append({ pictureRect(row), 1 - t, row.picture });
    if (m_picturesOnly) {
        // Rows arriving first, so rows on their way pass over them.
        for (const bool arriving : { true, false }) {
            // m_order gives the rows their order on screen, which the hash m_rows does not keep.
            for (const QString& key : m_order) {
                if (m_from.contains(key) == arriving)
                    continue;
                const Row row = m_rows.value(key);
                painted.append({ pictureRect(row).translated(offset(key)), opacity(key), row.picture });
            }
        }
    }
    return painted;
}

// In pictures-only mode this joins both ends of each row's path, so the places in between lie
// inside it too. Leaving rows do not move, so their old rectangles are enough.
QRect QVListMotion::area() const
{
    QRect area;
    for (const Row& row : m_leaving)
        area |= row.rect;
    if (m_picturesOnly) {
        for (const Row& row : std::as_const(m_rows))
            area |= row.rect;
        for (const QRect& rect : std::as_const(m_from))
            area |= rect;
    }
    return area;
}

void QVListMotion::onProgress(qreal progress)
{
    m_picturedThisFrame = 0;
    if (m_overlay && m_overlay->isVisible())
        m_overlay->update();
    // Moving rows are drawn in the view's own painting, so the viewport has to repaint for each
    // step.
    if (m_view)
        m_view->viewport()->update();
    if (progress == 1.0)
        settle();
}

void QVListMotion::settle()
{
    // Set to 1 first, so that running() is already false while the rows are being cleared.
    m_progress->jumpTo(1);
    m_leaving.clear();
    m_rowPictures.clear();
    m_rows.clear();
    m_order.clear();
    m_from.clear();
    if (m_overlay)
        m_overlay->hide();
    if (m_view)
        m_view->viewport()->update();
    // Sent after everything is cleared, so a receiver finds the motion at rest. It also follows
    // when start() ends a motion early, not just when the progress reaches 1.
    Q_EMIT finished();
}
