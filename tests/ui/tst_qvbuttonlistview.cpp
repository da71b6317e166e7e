/*
 * Drives a button list with mouse, keyboard and accessibility input and checks which rows it
 * reports as activated. The fixture joins a model, a view and a spy on the activation signal; the
 * test slots build a fresh one per run, so recorded activations do not carry over. One test sends
 * a single kind of input to one row, one tabs into the list from a neighbouring field, and one
 * changes the model while reading the accessible tree. Rows are addressed by number: 0 is the
 * header, 1 and 2 are the controls.
 */
#include "ui/components/qvbuttonlistview.h"

#include <QAccessible>
#include <QLineEdit>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

// "Group" is a header (not a control), "Alpha" and "Beta" are rows.
struct Fixture {
    // Members are destroyed in reverse order: the spy goes first, then the view, and the model
    // last, after the view that shows it.
    QStandardItemModel model;
    QVButtonListView view;
    QSignalSpy spy { &view, &QVButtonListView::rowActivated };

    Fixture()
    {
        auto* header = new QStandardItem(u"Group"_s);
        // Replaces the whole default flag set, so the item is enabled but not selectable. Apart
        // from its text, this is what sets the header apart from the two rows below it.
        header->setFlags(Qt::ItemIsEnabled);
        model.appendRow(header);
        model.appendRow(new QStandardItem(u"Alpha"_s));
        model.appendRow(new QStandardItem(u"Beta"_s));
        view.setModel(&model);
        view.setSelectionMode(QAbstractItemView::NoSelection);
        view.resize(200, 200);
        view.show();
    }
    // Asks the list anew on each call, so the result fits the model as it is now. It is null when
    // the row does not exist.
    QAccessibleInterface* row(int r) { return QAccessible::queryAccessibleInterface(&view)->child(r); }
    // Gives one entry per emission, in order. A row that ran twice on a double click would give
    // {2, 2} and fail against the expected {2}.
    QList<int> activated() const
    {
        QList<int> rows;
        for (const QList<QVariant>& args : spy)
            rows << args.first().toModelIndex().row();
        return rows;
    }
};

} // namespace

class TestQVButtonListView final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each case names the input, the row it goes to and the row numbers the spy must hold
    // afterwards. An empty list means the input must do nothing.
    void rowsActLikeButtons_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("row");
        QTest::addColumn<QList<int>>("activated");
        const QList<int> none;
        QTest::newRow("click") << u"click"_s << 1 << QList<int> { 1 };
        QTest::newRow("double click runs once") << u"double"_s << 2 << QList<int> { 2 };
        QTest::newRow("right click") << u"right"_s << 1 << none;
        QTest::newRow("Return") << u"return"_s << 2 << QList<int> { 2 };
        QTest::newRow("Enter") << u"enter"_s << 1 << QList<int> { 1 };
        QTest::newRow("Space") << u"space"_s << 1 << QList<int> { 1 };
        QTest::newRow("Ctrl+Return") << u"ctrl-return"_s << 1 << none;
        QTest::newRow("accessible press") << u"press"_s << 2 << QList<int> { 2 };
        QTest::newRow("header click") << u"click"_s << 0 << none;
        QTest::newRow("header Return") << u"return"_s << 0 << none;
        QTest::newRow("header press") << u"press"_s << 0 << none;
    }
    void rowsActLikeButtons()
    {
        QFETCH(QString, how);
        QFETCH(int, row);
        QFETCH(QList<int>, activated);
        Fixture f;
        QVERIFY(QTest::qWaitForWindowExposed(&f.view));
        const QModelIndex index = f.model.index(row, 0);
        // visualRect() answers in viewport coordinates, which is why the mouse events go to the
        // viewport while the keys go to the view itself.
        const QPoint at = f.view.visualRect(index).center();
        // Keys act on the current row. The header is made current too, so its Return case shows
        // that the header refuses the key, not that there was no row to act on.
        f.view.setCurrentIndex(index);
        if (how == u"click") {
            QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, at);
        } else if (how == u"double") {
            // What a double click delivers: press, release, double click, release.
            QTest::mouseClick(f.view.viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(f.view.viewport(), Qt::LeftButton, {}, at);
        } else if (how == u"right") {
            QTest::mouseClick(f.view.viewport(), Qt::RightButton, {}, at);
        } else if (how == u"return") {
            QTest::keyClick(&f.view, Qt::Key_Return);
        } else if (how == u"enter") {
            // The keypad key arrives with a modifier of its own, so the view has to let this one
            // through while Ctrl+Return stays without effect.
            QTest::keyClick(&f.view, Qt::Key_Enter, Qt::KeypadModifier);
        } else if (how == u"space") {
            QTest::keyClick(&f.view, Qt::Key_Space);
        } else if (how == u"ctrl-return") {
            QTest::keyClick(&f.view, Qt::Key_Return, Qt::ControlModifier);
        } else if (how == u"press") {
            QAccessibleActionInterface* actions = f.row(row)->actionInterface();
            QVERIFY(actions);
            const QStringList names = actions->actionNames();
            // A row that cannot be activated must offer no action at all: for the header both
            // sides are true, for row 2 with {2} expected both are false.
            QCOMPARE(names.isEmpty(), activated.isEmpty());
            if (!names.isEmpty()) {
                QCOMPARE(names.first(), QAccessibleActionInterface::pressAction());
                actions->doAction(names.first());
            }
        }
        QCOMPARE(f.activated(), activated);
    }

    // Taken with the keyboard, the list puts the keys on a row at once: the
    // row they were on, or the first control (not a header) when there was
    // none; assistive tools read that row as the focused one.
    void takingTheFocusPutsTheKeysOnARow_data()
    {
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("backwards");
        QTest::addColumn<QString>("focused");
        QTest::newRow("no current row, Tab") << -1 << false << u"Alpha"_s;
        // Going backwards does not start at the end of the list: the first control is expected
        // here as well.
        QTest::newRow("no current row, Shift+Tab") << -1 << true << u"Alpha"_s;
        QTest::newRow("back on the row the keys left") << 2 << false << u"Beta"_s;
        // A header is passed over only when the list picks the starting row itself; one that is
        // already current keeps its place.
        QTest::newRow("back on a header the keys left") << 0 << true << u"Group"_s;
    }
    void takingTheFocusPutsTheKeysOnARow()
    {
        QFETCH(int, current);
        QFETCH(bool, backwards);
        QFETCH(QString, focused);
        Fixture f;
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        auto* before = new QLineEdit(&window);
        layout->addWidget(before);
        f.view.setParent(&window);
        layout->addWidget(&f.view);
        auto* after = new QLineEdit(&window);
        layout->addWidget(after);
        // The view is a member of the fixture, yet here it is a child of the window, which is
        // destroyed first and would delete it. The guard takes it out before that, also when a
        // check returns early.
        const auto release = qScopeGuard([&f] { f.view.setParent(nullptr); });
        // setParent() hides a widget, so the view the fixture has shown must be shown again.
        f.view.show();
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        if (current >= 0)
            f.view.setCurrentIndex(f.model.index(current, 0));

        QWidget* from = backwards ? after : before;
        from->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(from->hasFocus());
        QTest::keyClick(from, Qt::Key_Tab, backwards ? Qt::ShiftModifier : Qt::NoModifier);
        QTRY_VERIFY(f.view.hasFocus());
        QCOMPARE(f.view.currentIndex().data().toString(), focused);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&f.view);
        QAccessibleInterface* row = list->focusChild();
        QVERIFY(row);
        QCOMPARE(row->text(QAccessible::Name), focused);
        QVERIFY(row->state().focused);
    }

    // The accessible rows name the items they stand for after the model changes.
    void accessibleRowsFollowTheModel()
    {
        Fixture f;
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&f.view);
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), 3);
        QAccessibleInterface* beta = f.row(2);
        QCOMPARE(beta->role(), QAccessible::ListItem);
        QCOMPARE(beta->text(QAccessible::Name), u"Beta"_s);
        QCOMPARE(list->indexOfChild(beta), 2);
        // rect() and childAt() both use screen coordinates. The comparison is by pointer, so the
        // list must hand out the same interface for the same row.
        QCOMPARE(list->childAt(beta->rect().center().x(), beta->rect().center().y()), beta);

        // Beta moves from row 2 to row 1 here, and back to row 2 once "Zero" is inserted at the
        // top.
        f.model.removeRow(1);
        QCOMPARE(list->childCount(), 2);
        QCOMPARE(f.row(1)->text(QAccessible::Name), u"Beta"_s);
        f.model.insertRow(0, new QStandardItem(u"Zero"_s));
        QCOMPARE(f.row(0)->text(QAccessible::Name), u"Zero"_s);
        QCOMPARE(f.row(2)->text(QAccessible::Name), u"Beta"_s);
        f.row(2)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QCOMPARE(f.activated(), QList<int> { 2 });

        f.model.clear();
        QCOMPARE(list->childCount(), 0);
        QVERIFY(!f.row(0));
    }
};

QTEST_MAIN(TestQVButtonListView)
#include "tst_qvbuttonlistview.moc"
