/*
 * Checks how the rows of an item view, or of a column of widgets, travel to new places after a
 * change. An item view is followed through its model: new data starts the motion, and the
 * delegates ask it for the offset and opacity of each index as they paint. For widgets, the caller
 * hands over the rows with their pictures before and after the change. The tests read the motion's
 * state and grabbed pixels, either with the clock stopped, so that a frame holds still, or after
 * waiting for the finished signal.
 */
#include "support/motiontesting.h"
#include "ui/components/qvlistmotion.h"
#include "ui/theme/qvmotion.h"

#include <QAbstractAnimation>
#include <QListView>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// Row r of an unscrolled list starts at r * 20, so the third of three rows starts at 40.
constexpr int kRowHeight = 20;
// Only the top 4 of a row's 20 pixels are painted. The tests sample the middle of that line: row 1
// is read at 20 + 2 = 22.
constexpr int kLine = 4;

// A key outside the table gives black, which none of the listed keys uses.
QColor colourOf(const QString& key)
{
    static const QHash<QString, QColor> colours { { u"a"_s, Qt::red }, { u"b"_s, Qt::green }, { u"c"_s, Qt::blue },
        { u"d"_s, Qt::magenta } };
    return colours.value(key, Qt::black);
}

// Paints each row as a line of its own colour along its top, where the
// motion says, so rows on their way do not cover each other.
class BlockDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // The view uses one painter for its rows, so a shift or opacity not undone by restore()
        // would carry over to the next row.
        painter->save();
        if (const QVListMotion* motion = QVListMotion::of(option.widget); motion && motion->running()) {
            // The offset counts from the row's new place: a row now at the top with an offset of
            // 40 is painted where the third row stands.
            painter->translate(motion->offset(index));
            painter->setOpacity(motion->opacity(index));
        }
        painter->fillRect(
            QRect(option.rect.topLeft(), QSize(option.rect.width(), kLine)), colourOf(index.data().toString()));
        painter->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return { 100, kRowHeight }; }
};

// A list on screen with the motion attached. The model is declared before the view and so outlives
// it.
struct ListFixture {
    QStringListModel model;
    QListView view;
    QVListMotion* motion = nullptr;

    explicit ListFixture(const QStringList& rows)
        : model(rows)
    {
        view.setModel(&model);
        view.setItemDelegate(new BlockDelegate(&view));
        view.setFrameShape(QFrame::NoFrame);
        view.setUniformItemSizes(true);
        // The role gives each row its key: the display text is what offset(), opacity() and
        // leavingKeys() work with in these tests.
        motion = QVListMotion::follow(&view, Qt::DisplayRole);
        // Room for six rows of 20, so the three rows used at most are all in sight without
        // scrolling.
        view.resize(100, 120);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }
    // Grabs the viewport anew on each call, so the colour is what the delegate paints at that
    // moment, taken at half the width.
    QColor shownAt(int y) { return view.viewport()->grab().toImage().pixelColor(50, y); }
};

// Paints each cell of a table as a block of a colour of its own, and a
// divider under it; with
// `pictures` set, rows on their way are drawn from the motion's pictures.
class CellDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    bool pictures = false;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QVListMotion* motion = QVListMotion::of(option.widget);
        // When paintRow() returns false the row has not been drawn, and the ordinary painting
        // below takes over.
        if (pictures && motion && motion->paintRow(painter, option, index))
            return;
        painter->save();
        if (motion && motion->running()) {
            painter->translate(motion->offset(index));
            painter->setOpacity(motion->opacity(index));
        }
        // The hue comes from the number in the first column and from the column itself, so a row
        // keeps its colours wherever it is sorted to. Row value 2 in column 1 gives (2 * 37 + 101)
        // % 360 = 175.
        const int hue = (index.siblingAtColumn(0).data().toInt() * 37 + index.column() * 101) % 360;
        // As a QRectF, bottom() is top plus height; a QRect would answer one less. For a cell at
        // 20 with height 30 the divider is thus painted at 50, the first line below the cell, not
        // at 49.
        const QRectF cell = option.rect;
        painter->fillRect(cell.adjusted(2, 3, -5, -2), QColor::fromHsv(hue, 200, 220));
        // A divider just below the row, outside its cell, as delegates draw them.
        painter->fillRect(QRectF(cell.left(), cell.bottom(), cell.width(), 1), Qt::white);
        painter->restore();
    }
};

// Knows the overlay by its traits: a visible direct child of the host that lets mouse events
// through. The host is the viewport for an item view and the parent widget for a column of
// widgets.
bool overlayShown(QWidget* host)
{
    for (QWidget* child : host->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (child->isVisible() && child->testAttribute(Qt::WA_TransparentForMouseEvents))
            return true;
    return false;
}

} // namespace

class TestQVListMotion final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() before and cleanup() after each test function, and again for each data
    // row, so each case gets its own start and end.
    void init() { QVERIFY(startMotion()); }
    void cleanup() { QVERIFY(endMotion()); }

    void itemViewRowsMoveArriveAndLeave_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QStringList>("after");
        QTest::addColumn<bool>("moves");
        QTest::addColumn<QString>("key"); // a row to look at
        // Measured from the new place, with positive values further down. In the reversed list "c"
        // goes from row 2 to row 0, so it starts at 2 * 20 = 40.
        QTest::addColumn<QPointF>("startOffset"); // where it starts, from its new place
        QTest::addColumn<qreal>("startOpacity");
        QTest::addColumn<QStringList>("leaving");

        const QStringList abc { u"a"_s, u"b"_s, u"c"_s };
        QTest::newRow("reversed: the last row comes up from the bottom")
            << abc << QStringList { u"c"_s, u"b"_s, u"a"_s } << true << u"c"_s << QPointF(0, 2 * kRowHeight) << 1.0
            << QStringList();
        QTest::newRow("reversed: the middle row stays")
            << abc << QStringList { u"c"_s, u"b"_s, u"a"_s } << true << u"b"_s << QPointF() << 1.0 << QStringList();
        // A new row has no old place to come from, so it starts without an offset and fully
        // transparent.
        QTest::newRow("inserted: the new row fades in at its place")
            << QStringList { u"a"_s, u"c"_s } << abc << true << u"b"_s << QPointF() << 0.0 << QStringList();
        // "c" goes from row 1 to row 2 and so starts one row height above its new place.
        QTest::newRow("inserted: the row below gives way") << QStringList { u"a"_s, u"c"_s } << abc << true << u"c"_s
                                                           << QPointF(0, -kRowHeight) << 1.0 << QStringList();
        QTest::newRow("removed: the row below moves up") << abc << QStringList { u"a"_s, u"c"_s } << true << u"c"_s
                                                         << QPointF(0, kRowHeight) << 1.0 << QStringList { u"b"_s };
        // setStringList() resets the model even when the strings are equal, so a reset by itself
        // must not start a motion.
        QTest::newRow("same order: nothing moves")
            << abc << abc << false << u"c"_s << QPointF() << 1.0 << QStringList();
    }
    void itemViewRowsMoveArriveAndLeave()
    {
        QFETCH(QStringList, before);
        QFETCH(QStringList, after);
        QFETCH(bool, moves);
        QFETCH(QString, key);
        ListFixture list(before);
        QVERIFY(list.motion);
        QSignalSpy finished(list.motion, &QVListMotion::finished);

        list.model.setStringList(after);
        // No event loop has run since the change, so the offset and opacity below are expected to
        // be exactly the starting ones.
        QCOMPARE(list.motion->running(), moves);
        QTEST(list.motion->offset(key), "startOffset");
        QTEST(list.motion->opacity(key), "startOpacity");
        QTEST(list.motion->leavingKeys(), "leaving");
        // In an item view the overlay is expected only while rows are leaving. Moving and arriving
        // rows are still in the model, and the delegate paints them.
        QCOMPARE(overlayShown(list.view.viewport()), !list.motion->leavingKeys().isEmpty());
        // Without a motion there is no finished signal, and the wait below would time out.
        if (!moves)
            return;
        QVERIFY(anyAnimationRuns(list.motion));
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!list.motion->running());
        QCOMPARE(list.motion->offset(key), QPointF());
        QCOMPARE(list.motion->opacity(key), 1.0);
        QVERIFY(list.motion->leavingKeys().isEmpty());
        QVERIFY(!overlayShown(list.view.viewport()));
        QVERIFY(!anyAnimationRuns(list.motion));
        // Every row is painted in its place.
        for (int row = 0; row < after.size(); ++row)
            QCOMPARE(list.shownAt(row * kRowHeight + kLine / 2), colourOf(after.at(row)));
    }

    // The delegate paints a moving row on its way: caught in the middle, the
    // row that goes from the bottom to the top stands between the two places.
    void aMiddleFrameShowsRowsOnTheirWay()
    {
        ListFixture list({ u"a"_s, u"b"_s, u"c"_s });
        // Stopped before the change, so the motion is held at one point and the grabs below all
        // show the same frame.
        QVMotion::stopClockAt(60);
        list.model.setStringList({ u"c"_s, u"a"_s, u"b"_s });
        QVERIFY(list.motion->running());
        // With the clock stopped the motion counts as running, yet no animation drives it.
        QVERIFY(!anyAnimationRuns(list.motion));
        // "c" goes from row 2 to row 0, so its offset falls from 40 to 0. Anything between 2 and
        // 38 counts as on its way.
        const qreal y = list.motion->offset(u"c"_s).y();
        QVERIFY2(y > 2 && y < 2 * kRowHeight - 2, qPrintable(QString::number(y)));
        // The new place of "c" is at 0, so its offset is also its position in the viewport. An
        // offset of 15.6 rounds to 16 and is sampled at 18, inside the 4 pixel line.
        QCOMPARE(list.shownAt(int(std::round(y)) + kLine / 2), colourOf(u"c"_s));
        // Neither its old place nor its new one shows it.
        QVERIFY(list.shownAt(kLine / 2) != colourOf(u"c"_s));
        QVERIFY(list.shownAt(2 * kRowHeight + kLine / 2) != colourOf(u"c"_s));
    }

    // Rows drawn from their pictures look as the delegate paints them on
    // their way: at their places now (also once the view has scrolled since
    // the pictures were taken), every column, faded as much.
    void rowPicturesLookAsThePaintedRows_data()
    {
        QTest::addColumn<int>("scrollBy");
        QTest::newRow("in place") << 0;
        QTest::newRow("scrolled after the pictures were taken") << 37;
    }
    void rowPicturesLookAsThePaintedRows()
    {
        QFETCH(int, scrollBy);
        QStandardItemModel model(0, 3);
        for (int row = 0; row < 30; ++row) {
            QList<QStandardItem*> cells;
            for (int column = 0; column < 3; ++column)
                cells.append(new QStandardItem(QString::number(row)));
            model.appendRow(cells);
        }
        QTableView view;
        view.setModel(&model);
        auto* delegate = new CellDelegate(&view);
        view.setItemDelegate(delegate);
        view.setShowGrid(false);
        // Scroll values then count pixels, so 37 is a shift of 37 pixels; when scrolling by item
        // it would count rows.
        view.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        QVListMotion* motion = QVListMotion::follow(&view, Qt::DisplayRole);
        view.resize(300, 200);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        QVMotion::stopClockAt(90);
        // Every row moves: the table turns upside down, and a row arrives.
        model.sort(0, Qt::DescendingOrder);
        QVERIFY(motion->running());
        // A second change while the first motion is still held, so the new row joins rows that are
        // already on their way.
        model.insertRow(2, { new QStandardItem(u"99"_s), new QStandardItem(u"99"_s), new QStandardItem(u"99"_s) });
        QVERIFY(motion->running());
        // This grab comes before the scrolling, so the rows have already been drawn from their
        // pictures once when the view moves.
        delegate->pictures = true;
        const QImage first = view.viewport()->grab().toImage();
        view.verticalScrollBar()->setValue(scrollBy);

        // The same frame is now drawn both ways. The clock stands still between the two grabs, so
        // the images can be compared pixel by pixel.
        delegate->pictures = false;
        const QImage painted = view.viewport()->grab().toImage();
        delegate->pictures = true;
        const QImage pictured = view.viewport()->grab().toImage();
        QCOMPARE(pictured, painted);
        // Makes sure the scrolled case did scroll: its image must differ from the first one, while
        // a scroll by 0 must leave it the same.
        QCOMPARE(first == pictured, scrollBy == 0);
    }

    void reduceMotionOrAHiddenViewPutRowsInPlace_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("reduce motion") << true << false;
        QTest::newRow("hidden view") << false << true;
    }
    void reduceMotionOrAHiddenViewPutRowsInPlace()
    {
        QFETCH(bool, reduce);
        QFETCH(bool, hidden);
        ListFixture list({ u"a"_s, u"b"_s, u"c"_s });
        // Set after the motion was attached to the view, so a value read only at that time would
        // miss it.
        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", reduce ? "1" : "0"));
        if (hidden)
            list.view.hide();
        // This change moves two rows and removes one, so with motion allowed and the view in sight
        // there would be both a motion and an overlay.
        list.model.setStringList({ u"c"_s, u"a"_s });
        QVERIFY(!list.motion->running());
        QVERIFY(!anyAnimationRuns(list.motion));
        QVERIFY(!overlayShown(list.view.viewport()));
    }

    // A list of widgets: every row is painted from its picture over the
    // ground while it moves; the live widgets wait in their places.
    void widgetRowsArePaintedFromPicturesUntilTheySettle()
    {
        QWidget host;
        auto* column = new QVBoxLayout(&host);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        QHash<QString, QWidget*> rows;
        for (const QString& key : { u"a"_s, u"b"_s, u"c"_s }) {
            auto* row = new QWidget;
            row->setFixedHeight(kRowHeight);
            row->setAutoFillBackground(true);
            QPalette palette = row->palette();
            palette.setColor(QPalette::Window, colourOf(key));
            row->setPalette(palette);
            column->addWidget(row);
            rows.insert(key, row);
        }
        // Takes up the 40 pixels the three rows leave in the 100 high host, which keeps the rows
        // together at the top.
        column->addStretch(1);
        host.resize(100, 100);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        QVListMotion motion(&host, Qt::white);
        // Records the rows as they stand at the time of the call: key, place in the host and
        // picture. It must therefore run before the layout changes for the old state, and after
        // activate() for the new one.
        const auto capture = [&](const QStringList& keys) {
            QList<QVListMotion::Row> captured;
            for (const QString& key : keys)
                captured.append({ key, rows.value(key)->geometry(), rows.value(key)->grab() });
            return captured;
        };

        motion.capture(capture({ u"a"_s, u"b"_s, u"c"_s }));
        column->removeWidget(rows.value(u"c"_s));
        column->insertWidget(0, rows.value(u"c"_s));
        // Lays the widgets out at once. Otherwise the layout would wait for the event loop, and
        // geometry() would still give the old places to the capture below.
        column->activate();
        QVMotion::stopClockAt(0);
        QVERIFY(motion.start(capture({ u"c"_s, u"a"_s, u"b"_s })));
        // At its first frame the picture shows the old order, though the widgets have moved.
        const QImage first = host.grab().toImage();
        // Samples the middle of the first and third rows, at 10 and 50. The widget now at 10 is
        // "c", so finding "a" there shows that the pictures cover the live widgets.
        QCOMPARE(first.pixelColor(50, kRowHeight / 2), colourOf(u"a"_s));
        QCOMPARE(first.pixelColor(50, 2 * kRowHeight + kRowHeight / 2), colourOf(u"c"_s));

        QVMotion::stopClockAt(std::nullopt);
        // Created after the first start(), so it counts only what finishes from here on.
        QSignalSpy finished(&motion, &QVListMotion::finished);
        // Taken without waiting for the first motion to end, so the second change comes while the
        // first is still under way.
        motion.capture(capture({ u"c"_s, u"a"_s, u"b"_s }));
        column->removeWidget(rows.value(u"c"_s));
        column->insertWidget(2, rows.value(u"c"_s));
        column->activate();
        QVERIFY(motion.start(capture({ u"a"_s, u"b"_s, u"c"_s })));
        QTRY_COMPARE(finished.count(), 1);
        QVERIFY(!overlayShown(&host));
        QVERIFY(!anyAnimationRuns(&motion));
        // With the overlay gone, the grab shows the live widgets: "a" is back in the first row.
        QCOMPARE(host.grab().toImage().pixelColor(50, kRowHeight / 2), colourOf(u"a"_s));
    }
};

QTEST_MAIN(TestQVListMotion)
#include "tst_qvlistmotion.moc"
