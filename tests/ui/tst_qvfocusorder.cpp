/*
 * Builds one window of nested containers whose controls are created in another order than they are
 * shown, and checks that Tab walks them as laid out. The layout order is read and chained first;
 * then the window is activated, the first control gets the focus, and the object name of the
 * focused widget is recorded after each Tab.
 */
#include "ui/components/qvfocusorder.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

class TestQVFocusOrder final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Controls made in any order, some inside a scroll area's row, a splitter
    // and a stack, are reached with Tab as the layouts show them; a field's
    // own insides stay with it, and the scroll area is no stop.
    void tabFollowsTheLayouts()
    {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        auto* scroll = new QScrollArea(&window);
        scroll->setFocusPolicy(Qt::NoFocus);
        auto* row = new QWidget;
        auto* rowLayout = new QHBoxLayout(row);
        auto* split = new QSplitter(&window);
        auto* stack = new QStackedWidget(split);
        // Made from the bottom up.
        auto* last = new QPushButton(u"last"_s, &window);
        auto* page = new QLineEdit(stack);
        auto* right = new QPushButton(u"right"_s, split);
        auto* second = new QPushButton(u"second"_s, row);
        auto* first = new QPushButton(u"first"_s, row);
        auto* field = new QLineEdit(&window);
        // A child of the field that is in no layout: it must come right after the field, before
        // the splitter's controls.
        auto* inside = new QPushButton(u"inside"_s, field);
        first->setObjectName(u"first"_s);
        second->setObjectName(u"second"_s);
        field->setObjectName(u"field"_s);
        inside->setObjectName(u"inside"_s);
        page->setObjectName(u"page"_s);
        right->setObjectName(u"right"_s);
        last->setObjectName(u"last"_s);
        rowLayout->addWidget(first);
        rowLayout->addWidget(second);
        scroll->setWidget(row);
        stack->addWidget(page);
        split->addWidget(stack);
        split->addWidget(right);
        column->addWidget(scroll);
        column->addWidget(field);
        column->addWidget(split);
        column->addWidget(last);

        // Has to follow the filling of the layouts, since the order is taken from them. Qt's
        // default tab order goes by creation, so without this call Tab would take another path.
        QVFocusOrder::chain(QVFocusOrder::layoutOrder(&window));
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        first->setFocus();
        QTRY_VERIFY(first->hasFocus());
        QStringList reached { QApplication::focusWidget()->objectName() };
        // Seven controls with the first already recorded leave six steps. Each key goes to the
        // widget that has the focus at that moment, because every press moves it on.
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            reached << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(reached,
            (QStringList { u"first"_s, u"second"_s, u"field"_s, u"inside"_s, u"page"_s, u"right"_s, u"last"_s }));
    }
};

QTEST_MAIN(TestQVFocusOrder)
#include "tst_qvfocusorder.moc"
