/*
 * Checks the menu's four button types by what a user meets: tooltip and size, clicks, and painted
 * pixels. The tests build their own buttons on the stack, so no state passes from one test to the
 * next. The hover and busy tests take a picture at rest, change the state, and compare pictures.
 * They read the result right after the change, so they hold only while hover changes without a
 * fade.
 */
#include "ui/menubar/menuchipbutton.h"
#include "ui/menubar/menuiconbutton.h"
#include "ui/menubar/menumorebutton.h"
#include "ui/menubar/menuprimarybutton.h"
#include "ui/theme/qvtheme.h"

#include <QEnterEvent>
#include <QTest>

namespace {

// Sends the enter or leave event straight to the widget, so the result does not hang on where the
// real pointer is. sendEvent delivers before it returns, so the caller can check the widget on the
// next line.
void hover(QWidget* w, bool inside)
{
    if (inside) {
        QEnterEvent e(QPointF(2, 2), w->mapToGlobal(QPointF(2, 2)), w->mapToGlobal(QPointF(2, 2)));
        QCoreApplication::sendEvent(w, &e);
    } else {
        QEvent e(QEvent::Leave);
        QCoreApplication::sendEvent(w, &e);
    }
}

// Renders the widget into an image. The fixed format gives both sides of a comparison the same
// pixel layout, so a difference means different paint.
QImage picture(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

} // namespace

class TestMenuControls final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void tooltipsAndNames()
    {
        MenuIconButton refresh(QStringLiteral("Refresh activity"), QStringLiteral("arrow.clockwise"));
        QCOMPARE(refresh.toolTip(), QStringLiteral("Refresh activity"));
        QCOMPARE(refresh.accessibleName(), QStringLiteral("Refresh activity"));
        QCOMPARE(refresh.size(), QSize(28, 28));

        MenuChipButton viewAll(QStringLiteral("View all"), QStringLiteral("arrow.right"), QVTheme::accent());
        QCOMPARE(viewAll.toolTip(), QStringLiteral("View all"));
        MenuChipButton freePort(QStringLiteral("Free :3000"), QStringLiteral("doc.on.doc"), QVTheme::idle(),
            QStringLiteral("Copy PORT=3000"));
        QCOMPARE(freePort.toolTip(), QStringLiteral("Copy PORT=3000"));
        QCOMPARE(freePort.sizeHint().height(), 24);
        // The chip hugs its title: a longer one is wider.
        const int narrow = freePort.sizeHint().width();
        // A new title leaves an explicit help text in place. Once that text is cleared, the
        // tooltip falls back to the current title, not to the one given at construction.
        freePort.setTitle(QStringLiteral("Free :30000 and more"));
        QVERIFY(freePort.sizeHint().width() > narrow);
        QCOMPARE(freePort.toolTip(), QStringLiteral("Copy PORT=3000"));
        freePort.setHelpText(std::nullopt);
        QCOMPARE(freePort.toolTip(), QStringLiteral("Free :30000 and more"));

        MenuPrimaryButton open(QStringLiteral("Open dashboard"), QStringLiteral("rectangle.split.2x1"));
        QCOMPARE(open.toolTip(), QStringLiteral("Open dashboard"));
        QCOMPARE(open.height(), 31);

        MenuMoreButton more(QStringLiteral("+2 more working"));
        QVERIFY(more.toolTip().isEmpty());
        QCOMPARE(more.height(), 27);
    }

    void eachClickRunsTheActionOnce()
    {
        MenuIconButton quit(QStringLiteral("Quit Vantrel"), QStringLiteral("power"));
        MenuChipButton chip(QStringLiteral("Manage"), QStringLiteral("slider.horizontal.3"), QVTheme::accent());
        MenuPrimaryButton primary(QStringLiteral("Open dashboard"), QStringLiteral("rectangle.split.2x1"));
        MenuMoreButton more(QStringLiteral("+3 more servers"));
        // The list type is spelled out because the four pointers have different types, from which
        // bare braces could not deduce a common one.
        for (QVPressButton* b : std::initializer_list<QVPressButton*> { &quit, &chip, &primary, &more }) {
            b->resize(b->sizeHint().expandedTo(QSize(60, 24)));
            b->show();
            int runs = 0;
            // The counter lives for one pass of the loop while the connection lasts as long as the
            // button, so a button must not be clicked after its own pass.
            connect(b, &QAbstractButton::clicked, this, [&runs] { ++runs; });
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
            QCOMPARE(runs, 1);
            QCOMPARE(b->pressedScale(), 0.975);
            QCOMPARE(b->pressedOpacity(), 0.82);
        }
    }

    void hoverChangesTheLookAtOnce()
    {
        MenuPrimaryButton primary(QStringLiteral("Open dashboard"), QStringLiteral("rectangle.split.2x1"));
        MenuIconButton icon(QStringLiteral("Open dashboard"), QStringLiteral("rectangle.split.2x1"));
        MenuMoreButton more(QStringLiteral("+2 more servers"));
        for (QVPressButton* b : std::initializer_list<QVPressButton*> { &primary, &icon, &more }) {
            b->resize(b->sizeHint().expandedTo(QSize(120, 27)));
            b->show();
            // Taken after the resize and show, because a later change of size would alter the
            // picture by itself.
            const QImage rest = picture(b);
            hover(b, true);
            QCOMPARE(b->hoverProgress(), 1.0); // Reduce Motion: no fade
            QVERIFY(picture(b) != rest);
            hover(b, false);
            QCOMPARE(b->hoverProgress(), 0.0);
            QCOMPARE(picture(b), rest);
        }
    }

    void busyIconShowsTheSpinnerInstead()
    {
        MenuIconButton refresh(QStringLiteral("Refresh activity"), QStringLiteral("arrow.clockwise"));
        refresh.show();
        const QImage arrow = picture(&refresh);
        refresh.setBusy(true);
        QVERIFY(picture(&refresh) != arrow);
        refresh.setBusy(false);
        // Clearing busy must bring back the very same pixels, so nothing of the spinner may stay
        // behind.
        QCOMPARE(picture(&refresh), arrow);
    }
};

QTEST_MAIN(TestMenuControls)
#include "tst_menucontrols.moc"
