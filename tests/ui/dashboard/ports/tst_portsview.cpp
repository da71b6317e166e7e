/*
 * Drives the ports page from the scan to its widgets, with scans, stop requests and desktop
 * hand-offs answered by the test itself. A test puts the wanted result in m_scan; AppStore fetches
 * it through the scanPorts source, PortsView turns it into projects, cards and rows, and the test
 * reads those back or presses their buttons. To change the picture, set m_scan before calling
 * refreshPorts, then wait with a QTRY macro, as the answer comes through a future. init gives each
 * test a new store and empty recordings, and cleanup answers held scans before the store goes.
 */
#include "platform/desktopservices.h"
#include "store/appstore.h"
#include "support/fakenotifier.h"
#include "support/fakesecretstore.h"
#include "support/settings.h"
#include "sync/cloudaccount.h"
#include "ui/components/errorbanner.h"
#include "ui/components/qvlistmotion.h"
#include "ui/components/qvnumerictext.h"
#include "ui/components/qvsectionheader.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/components/stateview.h"
#include "ui/dashboard/ports/portcontrolbutton.h"
#include "ui/dashboard/ports/portendpointrow.h"
#include "ui/dashboard/ports/portprojectcard.h"
#include "ui/dashboard/ports/portscopecontrol.h"
#include "ui/dashboard/ports/portstopdialog.h"
#include "ui/dashboard/ports/portsview.h"
#include "ui/theme/qvmotion.h"

#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// Answers for the desktop without reaching it: lookups find nothing, launches do nothing, and the
// paths and URLs handed over are kept for the tests to compare. One object serves the whole test
// class, so init has to empty it between tests.
class RecordingDesktop final : public DesktopServices {
public:
    // Written by both reveal methods, so a test sees the path whichever of the two the page calls.
    QStringList revealed;
    bool activateRunning(const QString&) override { return false; }
    std::optional<DesktopEntry> installedEntry(const QString&) override { return std::nullopt; }
    std::optional<DesktopEntry> entryNamed(const QString&) override { return std::nullopt; }
    void launch(const DesktopEntry&) override { }
    void revealInFileManager(const QString& path) override { revealed << path; }
    // Set: every hand-off fails with it.
    std::optional<QString> refusal;
    QList<QUrl> opened;
    void openUrlReporting(const QUrl& url, QObject*, Done done) override
    {
        // Recorded before it is answered, so a refused hand-off is listed too. done runs before
        // this method returns, with a failure carrying the text of refusal when that is set and
        // with success otherwise.
        opened << url;
        done(refusal ? Status::failure(*refusal) : Status::success());
    }
    void revealReporting(const QString& path, QObject*, Done done) override
    {
        revealed << path;
        done(refusal ? Status::failure(*refusal) : Status::success());
    }
};

LocalPort listener(qint64 port, qint32 pid, const QString& command, const QString& cwd = {})
{
    // An empty cwd becomes nullopt rather than an empty path. That is how the postgres listener of
    // the fixture comes to have no folder.
    return LocalPort { port, pid, command, u"127.0.0.1"_s, cwd.isEmpty() ? std::nullopt : std::optional<QString>(cwd) };
}

// shop: a Vite server with a second port and an inspector on an ephemeral port;
// api: one Python server; and a database that is not a development server.
QList<LocalPort> fixturePorts()
{
    // The folders give two projects with 4 ports: shop with 3000, 3001 and 55000, and api with
    // 8000. Port 5432 counts only when all listeners are shown, which makes 5 listeners on 3
    // cards. Tests pick entries by position (0 is port 3000, 1 is 3001, 2 is 8000), so a new entry
    // belongs at the end.
    return { listener(3000, 42, u"node"_s, u"/home/ana/shop"_s), listener(3001, 42, u"node"_s, u"/home/ana/shop"_s),
        listener(8000, 77, u"python3"_s, u"/home/ana/api"_s), listener(5432, 90, u"postgres"_s),
        listener(55000, 42, u"node"_s, u"/home/ana/shop"_s) };
}

// Looks through the cards and rows that exist as widgets. Null therefore has two meanings: the
// search or scope leaves the port out, or its row is too far from the view to have been made. The
// row belongs to its card and may go with a rescan or a scroll, so keep it in a QPointer across
// those.
PortEndpointRow* rowFor(PortsView& view, qint64 port)
{
    for (PortProjectCard* card : view.cards()) {
        for (PortEndpointRow* row : card->rows()) {
            if (row->listener().port == port)
                return row;
        }
    }
    return nullptr;
}

void triggerMenuItem(PortEndpointRow* row, const QString& title)
{
    // Without a parent the menu belongs to this function, and the unique_ptr deletes it on both
    // ways out. Directly connected slots run inside trigger(), while the menu is still alive.
    std::unique_ptr<QMenu> menu(row->createActionMenu(nullptr));
    for (QAction* action : menu->actions()) {
        if (action->text() == title) {
            action->trigger();
            return;
        }
    }
    // QFAIL returns from this helper, not from the test that called it: the failure is recorded
    // and the test goes on with its next line.
    QFAIL(qPrintable(u"no menu item "_s + title));
}

} // namespace

// Qt Test runs init and cleanup around each row of a data table as well as around each plain test,
// so no row sees the store of the one before. A slot ending in _data fills the table for the slot
// it is named after.
class TestPortsView final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Members are destroyed in reverse order, so the store goes before the account, and the
    // account before the keyring and the settings they were built on. A member that either of them
    // takes by reference in its constructor belongs above it.
    std::unique_ptr<Settings> m_settings;
    FakeSecretStore m_keyring;
    FakeNotifier m_notifier;
    std::unique_ptr<CloudAccount> m_account;
    std::unique_ptr<AppStore> m_store;
    RecordingDesktop m_desktop;
    // Scans answer from here unless held back.
    LocalPortScan m_scan;
    // While this is true, a scan gets a future that stays open until releaseScans answers it. That
    // lets a test look at the page before its first result.
    bool m_holdScans = false;
    // A QPromise can be moved but not copied, so the list shares it through a pointer.
    QList<std::shared_ptr<QPromise<LocalPortScan>>> m_heldScans;
    // The listeners passed to the two stop sources, kept in separate lists so that a test can tell
    // a graceful stop from a forced one.
    QList<LocalPort> m_stopped;
    QList<LocalPort> m_forced;
    // Read when stopListener is called, so set it before the dialog's stop button is pressed.
    // Empty means that the request went through, not that the port is gone: that depends on what
    // m_scan lists afterwards.
    std::optional<LocalPortError> m_stopFailure;

    std::unique_ptr<PortsView> makeView()
    {
        // The home folder given here is what shortens /home/ana/shop to ~/shop on the card. The
        // size below matters too, since the number of cards and rows made depends on how much is
        // in view. The window may not be exposed or active yet on return; tests that need focus or
        // motion wait for that themselves.
        auto view = std::make_unique<PortsView>(*m_store, *m_settings, m_desktop, u"/home/ana"_s);
        view->resize(900, 700);
        view->show();
        return view;
    }

    void releaseScans()
    {
        // m_scan is read now, not when the scan was asked for, so scans held for a while answer
        // with its latest value. m_holdScans is left as it is: while it stays true, a later scan
        // is held again.
        for (const auto& promise : std::as_const(m_heldScans)) {
            promise->addResult(m_scan);
            promise->finish();
        }
        m_heldScans.clear();
    }

private Q_SLOTS:
    void init()
    {
        // The file is the same for each test, so what an earlier one stored, such as the scope
        // that scopeControl writes, is cleared before the store and the page read it.
        m_settings = std::make_unique<Settings>(m_dir.filePath(u"s.conf"_s), nullptr);
        m_settings->raw().clear();
        m_account = std::make_unique<CloudAccount>(*m_settings, m_keyring);
        m_scan = LocalPortScan { fixturePorts(), std::nullopt };
        m_holdScans = false;
        m_heldScans.clear();
        m_stopped.clear();
        m_forced.clear();
        m_stopFailure.reset();
        m_desktop.revealed.clear();
        m_desktop.refusal.reset();
        m_desktop.opened.clear();
        AppStore::Sources sources;
        sources.scanPorts = [this] {
            // m_scan is copied into a finished future here, so changing it later has no effect
            // until the next refresh.
            if (!m_holdScans)
                return QtFuture::makeReadyFuture(m_scan);
            auto promise = std::make_shared<QPromise<LocalPortScan>>();
            promise->start();
            m_heldScans.append(promise);
            return promise->future();
        };
        sources.stopListener = [this](const LocalPort& port) {
            m_stopped << port;
            return QtFuture::makeReadyFuture(m_stopFailure);
        };
        sources.forceStopListener = [this](const LocalPort& port) {
            m_forced << port;
            return QtFuture::makeReadyFuture(std::optional<LocalPortError>());
        };
        AppStore::Timing timing;
        timing.stopSettleMs = 10;
        timing.quitWaitMs = 50;
        m_store = std::make_unique<AppStore>(*m_settings, *m_account, m_notifier, sources, timing);
        // The clipboard outlives the store and the views. Text left by one test could otherwise
        // satisfy the copy checks of the next.
        QGuiApplication::clipboard()->clear();
    }
    void cleanup()
    {
        // This also runs after a failed check, when a test has returned early with scans still
        // held. They are answered while the store exists; the view, a local of the test, is
        // already gone.
        releaseScans();
        m_store.reset();
    }

    void firstShowingThenTheScan()
    {
        // Set before makeView, because showing the page is what starts the scan.
        m_holdScans = true;
        auto view = makeView();
        QCOMPARE(m_heldScans.size(), 1); // the page scans when shown
        QVERIFY(view->placeholder());
        QCOMPARE(view->placeholder()->state(), QVState::loading(u"Finding local projects\u2026"_s));
        QCOMPARE(view->nextFreeMessage()->text(), u"Finding a free port\u2026"_s);
        QCOMPARE(view->scanStatusLabel()->text(), u"Scanning"_s);
        QVERIFY(!view->scanButton()->isEnabled());

        releaseScans();
        // The future is finished, but the page may hear of it on a later turn of the event loop,
        // hence the wait. The labels compared after it belong to the same update and need no wait
        // of their own.
        QTRY_COMPARE(view->cards().size(), 2);
        QCOMPARE(view->summaryLabel()->text(), u"2 projects running"_s);
        // The four are 3000, 3001, 55000 and 8000: the hidden inspector port is counted, the
        // database is not.
        QCOMPARE(view->portsLabel()->text(), u"\u00b7 4 ports"_s);
        QVERIFY(view->scanStatusLabel()->text().startsWith(u"Updated "_s));
        // 3000 and 3001 are taken in the fixture, which leaves 3002 as the next one free.
        QCOMPARE(view->nextFreePortLabel()->text(), u":3002"_s);
        QVERIFY(view->scanButton()->isEnabled());
        // Development groups in port order; the ephemeral inspector is internal and hidden.
        QCOMPARE(view->cards().at(0)->group().id, u"/home/ana/shop"_s);
        QCOMPARE(view->cards().at(0)->subtitle(), u"~/shop"_s);
        // rows() includes the internal 55000 although it is folded away, so the size is 3 and not
        // 2.
        QCOMPARE(view->cards().at(0)->rows().size(), 3);
        QVERIFY(!view->cards().at(0)->internalPortsShown());
        QCOMPARE(view->cards().at(0)->openButton()->text(), u"Open :3000"_s);
    }

    // Listeners of other projects come and go while the keyboard is in a
    // card: the card and its rows stay the same widgets, only what changed
    // is added or removed.
    void cardsAndRowsKeepTheirPlace_data()
    {
        // shopPorts lists the rows expected on the shop card, in order, and cards the number of
        // cards on the page. Port 3000 has to stay in each row of the table, since the test keeps
        // the keyboard there.
        QTest::addColumn<QList<LocalPort>>("next");
        QTest::addColumn<QList<qint64>>("shopPorts");
        QTest::addColumn<int>("cards");
        const QList<LocalPort> base = fixturePorts();
        QList<LocalPort> withoutApi = base;
        // Position 2 is port 8000, the only listener of api, so that project disappears. Position
        // 1, removed further down, is port 3001, which leaves shop with 3000 and 55000.
        withoutApi.removeAt(2);
        QList<LocalPort> withoutSecond = base;
        withoutSecond.removeAt(1);
        QTest::newRow("unchanged") << base << QList<qint64> { 3000, 3001, 55000 } << 2;
        QTest::newRow("another project starts")
            << base + QList<LocalPort> { listener(5173, 300, u"node"_s, u"/home/bo/blog"_s) }
            << QList<qint64> { 3000, 3001, 55000 } << 3;
        QTest::newRow("another project stops") << withoutApi << QList<qint64> { 3000, 3001, 55000 } << 1;
        // Pid 43 is a new process, but it runs in the folder of shop. Its port 3002 therefore
        // joins that card, between 3001 and 55000, and the number of cards stays at 2.
        QTest::newRow("an endpoint joins")
            << base + QList<LocalPort> { listener(3002, 43, u"node"_s, u"/home/ana/shop"_s) }
            << QList<qint64> { 3000, 3001, 3002, 55000 } << 2;
        QTest::newRow("another endpoint leaves") << withoutSecond << QList<qint64> { 3000, 55000 } << 2;
    }
    void cardsAndRowsKeepTheirPlace()
    {
        QFETCH(QList<LocalPort>, next);
        QFETCH(QList<qint64>, shopPorts);
        QFETCH(int, cards);
        auto view = makeView();
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QTRY_COMPARE(view->cards().size(), 2);
        // A QPointer turns null when its widget is deleted, so the checks after the rescan can
        // tell the kept card and row from new ones made in their place.
        const QPointer<PortProjectCard> shop = view->cards().at(0);
        const QPointer<PortEndpointRow> row = rowFor(*view, 3000);
        QVERIFY(row);
        row->copyButton()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), row->copyButton());

        // Gives an empty list once the card is gone, so that the polling below fails cleanly
        // instead of reading a deleted widget.
        const auto shopRows = [&shop] {
            QList<qint64> ports;
            for (PortEndpointRow* each : shop ? shop->rows() : QList<PortEndpointRow*> {})
                ports << each->listener().port;
            return ports;
        };
        m_scan = LocalPortScan { next, std::nullopt };
        m_store->refreshPorts(true);
        QTRY_COMPARE(view->cards().size(), cards);
        QTRY_COMPARE(shopRows(), shopPorts);
        // Widgets let go with deleteLater live on until the event loop reaches them. Delivering
        // those deletions now makes a replaced card or row show up as a null pointer in the next
        // check.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(shop && row);
        QCOMPARE(view->cards().at(0), shop.data());
        QCOMPARE(rowFor(*view, 3000), row.data());
        QCOMPARE(QApplication::focusWidget(), row->copyButton());
        // findChildren also finds rows that have left rows() but still hang in the card, so a
        // leftover would make this count too high.
        QCOMPARE(shop->findChildren<PortEndpointRow*>().size(), shopPorts.size());
    }

    // One process listening on thousands of ports: the card makes widgets
    // only for the rows near what is shown, typing in the search keeps the
    // rows that still match and makes none afresh, and scrolling brings the
    // far rows.
    void thousandsOfPortsKeepFewWidgets()
    {
        QList<LocalPort> many;
        // Ports 10000 to 12999 share one pid and one folder, so they all land on a single card.
        for (int i = 0; i < 3000; ++i)
            many << listener(10000 + i, 77, u"node"_s, u"/home/ana/big"_s);
        m_scan = LocalPortScan { many, std::nullopt };
        auto view = makeView();
        QTRY_COMPARE(view->cards().size(), 1);
        PortProjectCard* card = view->cards().at(0);
        QTRY_VERIFY(rowFor(*view, 10002));
        const auto widgets = [card] { return card->findChildren<QWidget*>().size(); };
        // One widget per port would already make 3000, so a smaller number shows that some rows
        // have none.
        QVERIFY2(widgets() < 3000, qPrintable(QString::number(widgets())));
        const QPointer<PortEndpointRow> matching = rowFor(*view, 10002);

        // 10002 contains both "2" and "1000", and an empty query matches everything. Its row
        // matches throughout, and the widget held in matching should come through all three.
        for (const QString& query : { u"2"_s, u"1000"_s, QString() }) {
            view->setQuery(query);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY2(widgets() < 3000, qPrintable(query + u": "_s + QString::number(widgets())));
        }
        view->setQuery(u"2"_s);
        QCOMPARE(view->listHeader()->subtitle(), u"1542 matches"_s);
        QCOMPARE(rowFor(*view, 10002), matching.data());
        QVERIFY(!rowFor(*view, 10000));

        auto* scroll = view->findChild<QScrollArea*>();
        QVERIFY(scroll);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        // The query is still "2", and 12999 is its last match, so its row is at the very end of
        // the scroll range. The row of 10002 is then far above the view and is let go, which the
        // null pointer below confirms.
        QTRY_VERIFY(rowFor(*view, 12999));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!matching);
        QVERIFY2(widgets() < 3000, qPrintable(QString::number(widgets())));
    }

    // A project starting between two others: caught early, its card fades in
    // while the one below slides down from where it stood, and the counts
    // roll up to their new figures; afterwards nothing moves or ticks. Under
    // Reduce Motion all of it is in place at once.
    void aNewProjectMovesTheCardsAndCountsUp_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("motion") << false;
        QTest::newRow("reduce motion") << true;
    }
    void aNewProjectMovesTheCardsAndCountsUp()
    {
        QFETCH(bool, reduce);
        auto view = makeView();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTRY_COMPARE(view->cards().size(), 2);
        // Motion is switched on only once the first two cards are in place, so their own arrival
        // does not mix with the movement measured here.
        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", reduce ? "1" : "0"));
        // A failing check returns from the test at once, so the clock and the variable are put
        // back by a guard. Otherwise a stopped clock would carry over into the tests that follow.
        const auto restore = qScopeGuard([] {
            QVMotion::stopClockAt(std::nullopt);
            qputenv("VANTREL_REDUCE_MOTION", "1");
        });
        const QString api = u"/home/ana/api"_s;
        const int apiBefore = view->cards().at(1)->geometry().top();

        // Holding the clock keeps the motion at an early stage, however long the polling below
        // takes. It is held before the refresh so that the motion starts under it.
        QVMotion::stopClockAt(40);
        m_scan
            = LocalPortScan { fixturePorts() + QList<LocalPort> { listener(5173, 300, u"node"_s, u"/home/ana/blog"_s) },
                  std::nullopt };
        m_store->refreshPorts(true);
        QTRY_COMPARE(view->cards().size(), 3);
        // Cards stand in the order of their ports, 3000, 5173 and 8000, so blog comes between shop
        // and api and pushes api down.
        QCOMPARE(view->cards().at(1)->group().id, u"/home/ana/blog"_s);
        QVListMotion* motion = view->cardMotion();
        QVNumericText* summary = QVNumericText::of(view->summaryLabel());
        QVERIFY(summary);
        QCOMPARE(view->summaryLabel()->text(), u"3 projects running"_s);
        QCOMPARE(motion->running(), !reduce);
        QCOMPARE(summary->running(), !reduce);
        // Everything is in place at once, so there is no midway state left to measure.
        if (reduce)
            return;
        QCOMPARE(summary->previousText(), u"2 projects running"_s);
        QVERIFY(QVNumericText::of(view->portsLabel())->running());
        const qreal arriving = motion->opacity(u"/home/ana/blog"_s);
        QVERIFY2(arriving > 0 && arriving < 0.8, qPrintable(QString::number(arriving)));
        // api is painted near where it stood, above its new place.
        const int apiAfter = view->cards().at(2)->geometry().top();
        QVERIFY(apiAfter > apiBefore);
        // The offset is added to the final place to get where the card is painted. If api moved
        // from 200 to 300 with an offset of -95, it would be painted at 205, below the limit of
        // 200 + 100 / 2 = 250.
        const qreal shown = apiAfter + motion->offset(api).y();
        QVERIFY2(shown < apiBefore + (apiAfter - apiBefore) / 2.0, qPrintable(QString::number(shown)));

        // Let the clock run: the next change settles everything.
        QVMotion::stopClockAt(std::nullopt);
        // Connected before the refresh, so that the end of the motion cannot be missed.
        QSignalSpy finished(motion, &QVListMotion::finished);
        m_scan = LocalPortScan { fixturePorts(), std::nullopt };
        m_store->refreshPorts(true);
        QTRY_COMPARE(view->cards().size(), 2);
        QTRY_COMPARE(finished.count(), 1);
        QTRY_VERIFY(!summary->running());
        QCOMPARE(view->summaryLabel()->text(), u"2 projects running"_s);
        QCOMPARE(motion->offset(api), QPointF());
    }

    // A project listening on hundreds of ports makes a card many screens
    // tall. When a new project moves it, it is pictured for the motion only
    // where it can be seen on its way, not whole, and what is seen of it
    // mid-way is in its picture.
    void aTallCardIsPicturedOnlyWhereItIsSeen()
    {
        const QString big = u"/home/ana/big"_s;
        QList<LocalPort> ports = fixturePorts();
        // Ports from 20000 up sort after 3000 and 8000, which makes this the third card, at index
        // 2. It is the last one, so the new project at 5173 has to move it.
        for (int i = 0; i < 400; ++i)
            ports << listener(20000 + i, 78, u"node"_s, big);
        m_scan = LocalPortScan { ports, std::nullopt };
        auto view = makeView();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTRY_COMPARE(view->cards().size(), 3);
        PortProjectCard* card = view->cards().at(2);
        QCOMPARE(card->group().id, big);
        auto* scroll = view->findChild<QScrollArea*>();
        QVERIFY(scroll);
        QWidget* viewport = scroll->viewport();
        QVERIFY2(card->height() > 10 * viewport->height(), qPrintable(QString::number(card->height())));
        // Into the middle of the tall card.
        const int middle = card->geometry().top() + card->height() / 2;
        scroll->verticalScrollBar()->setValue(middle);
        // A scroll bar clamps its value to its range. This confirms that the view really is in the
        // middle of the card and not stopped short of it.
        QCOMPARE(scroll->verticalScrollBar()->value(), middle);

        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", "0"));
        const auto restore = qScopeGuard([] {
            QVMotion::stopClockAt(std::nullopt);
            qputenv("VANTREL_REDUCE_MOTION", "1");
        });
        QVMotion::stopClockAt(40);
        m_scan = LocalPortScan { ports + QList<LocalPort> { listener(5173, 300, u"node"_s, u"/home/ana/blog"_s) },
            std::nullopt };
        m_store->refreshPorts(true);
        // Waits on the projects and not on the cards: a project scrolled far out of view need not
        // have a card, so the number of cards may stay below 4.
        QTRY_COMPARE(view->projects().size(), 4);
        QCOMPARE(view->projects().at(3).id, big);
        QCOMPARE(view->cards().constLast(), card);
        QVListMotion* motion = view->cardMotion();
        QVERIFY(motion->running());
        QVERIFY(!motion->offset(big).isNull());

        // The visible area in the coordinates of the scrolled content, the ones that the card's
        // geometry and the painted rectangles are compared in.
        const QRect seen(scroll->widget()->mapFrom(viewport, QPoint(0, 0)), viewport->size());
        const QRectF onItsWay = QRectF(card->geometry()).translated(motion->offset(big));
        QRectF pictured;
        for (const QVListMotion::Painted& row : motion->paintedRows()) {
            // Measured in device-independent pixels, so the limit of two viewport heights holds at
            // whatever scale the screen has.
            QVERIFY2(row.picture.deviceIndependentSize().height() <= 2 * viewport->height(),
                qPrintable(QString::number(row.picture.deviceIndependentSize().height())));
            if (!row.picture.isNull() && onItsWay.contains(row.rect))
                pictured = row.rect;
        }
        // The part of the moving card that falls inside the view. If no picture lay within the
        // card, pictured is still empty and cannot contain it, so the check below fails then as
        // well.
        const QRectF shown = onItsWay & QRectF(seen);
        QVERIFY(!shown.isEmpty());
        QVERIFY2(pictured.contains(shown),
            qPrintable(u"pictured %1,%2 %3x%4"_s.arg(pictured.x())
                           .arg(pictured.y())
                           .arg(pictured.width())
                           .arg(pictured.height())));
    }

    void copyAcknowledgements()
    {
        auto view = makeView();
        QTRY_COMPARE(view->cards().size(), 2);
        PortEndpointRow* row = rowFor(*view, 3000);
        QVERIFY(row);
        row->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), u"http://localhost:3000"_s);
        QVERIFY(row->isCopied());
        QCOMPARE(row->copyButton()->toolTip(), u"Copied"_s);
        QVERIFY(!rowFor(*view, 3001)->isCopied());

        // A copy from the menu marks the row only when it copies the row's own value.
        triggerMenuItem(rowFor(*view, 3001), u"Copy PORT=3001"_s);
        QCOMPARE(QGuiApplication::clipboard()->text(), u"PORT=3001"_s);
        // The clipboard now holds PORT=3001, so the row of 3000 loses its mark, and the row of
        // 3001 gets none because its own value is the URL.
        QVERIFY(!row->isCopied());
        QVERIFY(!rowFor(*view, 3001)->isCopied());

        view->nextFreeCopyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), u"PORT=3002"_s);
        QCOMPARE(view->nextFreeCopyButton()->text(), u"Copied"_s);
        QCOMPARE(view->nextFreeCopyButton()->tone(), PortControlButton::Tone::Success);
        // The button goes back to its usual text by itself after a while, and the page forgets the
        // copied value with it.
        QTRY_COMPARE_WITH_TIMEOUT(view->nextFreeCopyButton()->text(), u"Copy"_s, 5000);
        QCOMPARE(view->copiedValue(), std::nullopt);
    }

    // Tab walks a row's controls as they stand, left to right, and on to the next row.
    void tabFollowsTheRowsControlsAsTheyStand()
    {
        auto view = makeView();
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QTRY_COMPARE(view->cards().size(), 2);
        PortEndpointRow* row = rowFor(*view, 3000);
        QVERIFY(row && row->openButton());
        const QList<QWidget*> controls { row->openButton(), row->copyButton(), row->menuButton() };
        // Positions are mapped to the row because buttons may sit in different containers, where
        // their own x() values could not be compared.
        for (qsizetype i = 1; i < controls.size(); ++i)
            QVERIFY(controls.at(i - 1)->mapTo(row, QPoint()).x() < controls.at(i)->mapTo(row, QPoint()).x());
        controls.first()->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), controls.first());
        for (qsizetype i = 1; i < controls.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), controls.at(i));
        }
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // The menu button is the last stop in the row, so one more Tab has to leave it.
        QVERIFY(!row->isAncestorOf(QApplication::focusWidget()));
    }

    void menuRevealsTheProjectFolder()
    {
        auto view = makeView();
        QTRY_COMPARE(view->cards().size(), 2);
        triggerMenuItem(rowFor(*view, 8000), u"Show project in File Manager"_s);
        QCOMPARE(m_desktop.revealed, QStringList { u"/home/ana/api"_s });
    }

    // A hand-off the desktop cannot make is said in the window.
    void aFailedHandOffIsSaidHere()
    {
        auto view = makeView();
        QTRY_COMPARE(view->cards().size(), 2);
        m_desktop.refusal = u"No file manager could show /home/ana/api."_s;
        triggerMenuItem(rowFor(*view, 8000), u"Show project in File Manager"_s);
        QTRY_VERIFY(view->handOffBanner());
        QCOMPARE(view->handOffBanner()->message(), *m_desktop.refusal);
        view->handOffBanner()->dismissButton()->click();
        QTRY_VERIFY(!view->handOffBanner());
        m_desktop.refusal.reset();
    }

    void scopeControl()
    {
        auto view = makeView();
        QTRY_COMPARE(view->cards().size(), 2);
        QCOMPARE(view->listHeader()->title(), u"Running projects"_s);
        view->scopeControl()->allButton()->click();
        QCOMPARE(m_settings->value(PortsView::showAllListenersKey()).toBool(), true);
        QCOMPARE(view->listHeader()->title(), u"All listeners"_s);
        QCOMPARE(view->listHeader()->subtitle(), u"5 user-owned TCP listeners"_s);
        // The third card is for postgres on port 5432, which the project scope leaves out.
        QCOMPARE(view->cards().size(), 3);
        // The project summary ignores the scope.
        QCOMPARE(view->summaryLabel()->text(), u"2 projects running"_s);
        // Pressing the selected segment changes nothing.
        view->scopeControl()->allButton()->click();
        QVERIFY(view->scopeControl()->showAllListeners());

        // A new page starts in the stored scope.
        auto again = makeView();
        QTRY_COMPARE(again->cards().size(), 3);
        QVERIFY(again->scopeControl()->showAllListeners());
        again->scopeControl()->projectsButton()->click();
        // The page whose button was pressed changes at once. The other one hears of it through the
        // shared setting, so it gets a wait.
        QCOMPARE(again->cards().size(), 2);
        QTRY_COMPARE(view->cards().size(), 2); // the other page follows the setting
    }

    void searchForcesExpansion()
    {
        auto view = makeView();
        QTRY_COMPARE(view->cards().size(), 2);
        // A query of nothing but spaces counts as no search: both cards stay and the internal
        // ports stay folded.
        view->setQuery(u"   "_s);
        QCOMPARE(view->cards().size(), 2);
        QVERIFY(!view->cards().at(0)->internalPortsShown());

        // Spaces at the ends and letter case are ignored, so this finds the command node on 3000,
        // 3001 and 55000. The match on 55000 has to be visible, so the internal ports are unfolded
        // and the button that would fold them is disabled.
        view->setQuery(u" NODE "_s);
        QCOMPARE(view->cards().size(), 1);
        QCOMPARE(view->listHeader()->subtitle(), u"3 matches"_s);
        QVERIFY(view->cards().at(0)->internalPortsShown());
        QVERIFY(!view->cards().at(0)->disclosureButton()->isEnabled());

        view->setQuery(u"zzz"_s);
        QVERIFY(view->placeholder());
        QCOMPARE(view->placeholder()->state().title, u"No matching ports"_s);
        QCOMPARE(view->listHeader()->subtitle(), u"0 matches"_s);

        view->setQuery(QString());
        QCOMPARE(view->cards().size(), 2);
        view->cards().at(0)->disclosureButton()->click();
        QTRY_VERIFY(view->cards().at(0)->internalPortsShown());
        view->setQuery(u"shop"_s);
        view->setQuery(QString());
        // The group's own expansion comes back after the search.
        QVERIFY(view->cards().at(0)->internalPortsShown());
    }

    // A search hides cards; erasing it (a BackSpace) shows the same cards
    // again, made once, also after a search that matched nothing. A project
    // that stops while its card is hidden takes its card with it.
    void erasingTheSearchBringsTheSameCardsBack()
    {
        auto view = makeView();
        QTRY_COMPARE(view->cards().size(), 2);
        const QPointer<PortProjectCard> shop = view->cards().at(0);
        const QPointer<PortProjectCard> api = view->cards().at(1);
        view->searchField()->setFocus();
        // "shop" hides one card, "zzz" hides both, so the second round covers coming back from an
        // empty page.
        for (const QString& typed : { u"shop"_s, u"zzz"_s }) {
            view->setQuery(typed);
            QTest::keyClick(view->searchField(), Qt::Key_Backspace);
            view->setQuery(QString());
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QVERIFY(shop && api);
            QCOMPARE(view->cards(), (QList<PortProjectCard*> { shop.data(), api.data() }));
            QVERIFY(api->isVisible());
        }

        view->setQuery(u"shop"_s);
        QCOMPARE(view->cards(), QList<PortProjectCard*> { shop.data() });
        QList<LocalPort> withoutApi = fixturePorts();
        withoutApi.removeAt(2);
        m_scan = LocalPortScan { withoutApi, std::nullopt };
        m_store->refreshPorts(true);
        // With the search still on, the list of cards is the same before and after the rescan. The
        // store's own flag is what tells that the scan is over.
        QTRY_VERIFY(!m_store->isRefreshingPorts());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!api);
        view->setQuery(QString());
        QCOMPARE(view->cards(), QList<PortProjectCard*> { shop.data() });
    }

    // Hundreds of projects: only the cards in and near the view exist, so a
    // visit to the page makes a screenful or two, not hundreds. Scrolling
    // makes the cards it reaches, in their places, with their projects, and
    // lets go of those far behind; a new scan updates the card in view.
    void onlyTheCardsInViewAreMade()
    {
        // Each project has three port numbers to itself and uses two: project 2 gets 10006 and
        // 10007. The project named by extraPortsOf also takes its third, here 10008, so it gains a
        // listener without clashing with its neighbour or changing the order. The default of -1
        // picks none.
        const auto scanOf = [](int projects, int extraPortsOf = -1) {
            QList<LocalPort> ports;
            for (int project = 0; project < projects; ++project) {
                for (int i = 0; i < (project == extraPortsOf ? 3 : 2); ++i)
                    ports << listener(
                        10000 + project * 3 + i, 1000 + project, u"node"_s, u"/home/ana/project-%1"_s.arg(project));
            }
            return LocalPortScan { ports, std::nullopt };
        };
        m_scan = scanOf(300);
        auto view = makeView();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QTRY_VERIFY(!view->cards().isEmpty());
        QTRY_COMPARE(view->summaryLabel()->text(), u"300 projects running"_s);
        // Counts the card widgets that exist under the page, whether or not cards() lists them.
        // Pending deletions are carried out first, so cards already let go are not counted.
        const auto made = [&view] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return view->findChildren<PortProjectCard*>();
        };
        QVERIFY2(made().size() < 30, qPrintable(QString::number(made().size())));
        QCOMPARE(view->cards().constFirst()->group().id, u"/home/ana/project-0"_s);

        auto* scroll = view->findChild<QScrollArea*>();
        QVERIFY(scroll);
        QWidget* viewport = scroll->viewport();
        const int firstTop = view->cards().at(0)->geometry().top();
        // The distance from one card's top to the next, gap included. It holds for the whole
        // column because each project has two ports and so a card of the same height.
        const int pitch = view->cards().at(1)->geometry().top() - firstTop;
        QVERIFY(pitch > view->cards().at(0)->height());
        // The card at the middle of the view (or just above, the middle in the
        // gap under it), and the project that belongs there.
        const auto middle = [&] {
            const QPoint centre = scroll->widget()->mapFrom(viewport, viewport->rect().center());
            PortProjectCard* under = nullptr;
            for (PortProjectCard* card : made()) {
                const QRect place = card->geometry();
                if (card->isVisible() && centre.y() >= place.top() && centre.y() < place.top() + pitch)
                    under = card;
            }
            // With the first card at 0 and a pitch of 150, a centre at 1000 gives 1000 / 150 = 6,
            // so project-6 belongs there. The number comes from the position alone and can be
            // checked against the card actually found.
            return std::pair { under, (centre.y() - firstTop) / pitch };
        };
        QScrollBar* bar = scroll->verticalScrollBar();
        for (const int at : { bar->maximum() / 2, bar->maximum() / 3, bar->maximum() }) {
            bar->setValue(at);
            QTRY_VERIFY(middle().first);
            const auto [card, project] = middle();
            QCOMPARE(card->group().id, u"/home/ana/project-%1"_s.arg(project));
            QCOMPARE(card->rows().size(), 2);
            QCOMPARE(card->rows().at(0)->listener().port, 10000 + project * 3);
            QVERIFY2(made().size() < 30, qPrintable(QString::number(made().size())));
        }
        QCOMPARE(view->cards().constLast()->group().id, u"/home/ana/project-299"_s);

        // Back in the middle, the project in view gains a listener: its card shows it.
        bar->setValue(bar->maximum() / 2);
        QTRY_VERIFY(middle().first);
        const auto [card, project] = middle();
        const QPointer<PortProjectCard> kept = card;
        m_scan = scanOf(300, project);
        m_store->refreshPorts(true);
        // The pointer is tested on each poll: a card that was replaced counts as 0 rows and fails
        // the check instead of being read after deletion.
        QTRY_COMPARE(kept ? kept->rows().size() : 0, 3);
        QCOMPARE(kept->rows().at(2)->listener().port, 10000 + project * 3 + 2);
        QVERIFY(kept->isVisible());
        QVERIFY2(made().size() < 30, qPrintable(QString::number(made().size())));
    }

    // Hundreds of projects: the cards far from the view are not made, and
    // those that are stand in their places in the column. A search and its
    // erasing bring the same cards back; scrolling makes the ones it reaches,
    // with their actions; Tab walks on from card to card past the first
    // screenfuls; and the card that holds the keyboard stays wherever the
    // page scrolls.
    void cardsFarFromTheViewAreNotMade()
    {
        QList<LocalPort> ports;
        for (int project = 0; project < 120; ++project) {
            for (int i = 0; i < 3; ++i)
                ports << listener(
                    10000 + project * 3 + i, 1000 + project, u"node"_s, u"/home/ana/project-%1"_s.arg(project));
        }
        m_scan = LocalPortScan { ports, std::nullopt };
        auto view = makeView();
        view->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(view.get()));
        QTRY_COMPARE(view->projects().size(), 120);
        // Searches the cards that exist, so null means that the project has no card at the moment,
        // not that it is unknown to the page.
        const auto cardOf = [&view](int project) -> PortProjectCard* {
            for (PortProjectCard* card : view->cards()) {
                if (card->group().id == u"/home/ana/project-%1"_s.arg(project))
                    return card;
            }
            return nullptr;
        };
        const auto made = [&view] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return view->findChildren<PortProjectCard*>().size();
        };
        // The cards that exist stand one under the other, each where its
        // project's place in the list puts it.
        const auto placedInOrder = [&view] {
            const QList<PortProjectCard*> cards = view->cards();
            const QList<PortProjectGroup>& projects = view->projects();
            const auto indexOf = [&projects](const PortProjectCard* card) {
                for (qsizetype i = 0; i < projects.size(); ++i) {
                    if (projects.at(i).id == card->group().id)
                        return i;
                }
                return qsizetype(-1);
            };
            for (qsizetype i = 1; i < cards.size(); ++i) {
                // The distance between two neighbours in cards() must match the number of projects
                // between them. Cards 0 and 119 side by side in the list have to stand 119 pitches
                // apart, as if those in between were there. A distance below 1 means that they are
                // out of order.
                const qsizetype apart = indexOf(cards.at(i)) - indexOf(cards.at(i - 1));
                const int pitch = cards.at(0)->height() + 12;
                if (apart < 1 || cards.at(i)->geometry().top() - cards.at(i - 1)->geometry().top() != apart * pitch
                    || cards.at(i)->height() != cards.at(0)->height())
                    return false;
            }
            return true;
        };
        QTRY_VERIFY(cardOf(0) && cardOf(0)->isVisible());
        const QPointer<PortProjectCard> first = cardOf(0);
        QVERIFY(!cardOf(119));
        QVERIFY2(made() < 30, qPrintable(QString::number(made())));
        QVERIFY(placedInOrder());

        // A search that leaves a card part of its rows gives the same rows back when erased.
        const QPointer<PortEndpointRow> firstRow = rowFor(*view, 10000);
        QVERIFY(firstRow);
        // Ports run from 10000 to 10359, and 10001 is the only one containing this text. It is the
        // second port of project 0, so one card with one row is left.
        view->setQuery(u"10001"_s);
        QCOMPARE(view->cards(), QList<PortProjectCard*> { first.data() });
        QCOMPARE(first->rows().size(), 1);
        view->setQuery(QString());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(firstRow);
        QCOMPARE(rowFor(*view, 10000), firstRow.data());
        QCOMPARE(first->rows().size(), 3);

        view->searchField()->setFocus();
        QTest::keyClicks(view->searchField(), u"project-11"_s);
        // Matches project-11 and project-110 to project-119, so 1 + 10 = 11. Without the last
        // digit, "project-1" matches 1, 10 to 19 and 100 to 119, so 1 + 10 + 20 = 31.
        QCOMPARE(view->projects().size(), 11);
        QTest::keyClick(view->searchField(), Qt::Key_Backspace);
        QCOMPARE(view->projects().size(), 31);
        view->setQuery(QString());
        QCOMPARE(view->projects().size(), 120);
        QCOMPARE(cardOf(0), first.data());
        QVERIFY(first->isVisible());
        QVERIFY(!cardOf(119));
        QVERIFY2(made() < 30, qPrintable(QString::number(made())));
        QVERIFY(placedInOrder());

        auto* scroll = view->findChild<QScrollArea*>();
        QVERIFY(scroll);
        QScrollBar* bar = scroll->verticalScrollBar();
        bar->setValue(bar->maximum());
        QTRY_VERIFY(cardOf(119) && cardOf(119)->isVisible());
        QVERIFY(!cardOf(0));
        QVERIFY(placedInOrder());
        // The third port of the last project: 10000 + 119 * 3 + 2 = 10359, the number expected in
        // the copied URL below.
        PortEndpointRow* last = rowFor(*view, 10000 + 119 * 3 + 2);
        QVERIFY(last && last->isVisible());
        last->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), u"http://localhost:10359"_s);

        // The keyboard in the last card; back at the top, that card stays.
        const QPointer<PortProjectCard> lastCard = cardOf(119);
        last->menuButton()->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), last->menuButton());
        bar->setValue(0);
        QTRY_VERIFY(cardOf(0) && cardOf(0)->isVisible());
        // The list now has a gap: cards near the top and the focused one at the end, but none
        // halfway. placedInOrder below checks that the last card keeps its distance across it.
        QVERIFY(!cardOf(60));
        QCOMPARE(cardOf(119), lastCard.data());
        QVERIFY(lastCard->isVisible());
        QCOMPARE(QApplication::focusWidget(), last->menuButton());
        QVERIFY(placedInOrder());

        // Tab from the first card's first row on, well past the cards made at first.
        const auto projectOf = [&view](const QWidget* widget) {
            for (const PortProjectCard* card : view->cards()) {
                // The number after the last dash of the group id is the project:
                // "/home/ana/project-17" gives 17. A widget outside the cards gives -1, so the
                // loop below also fails when Tab leaves them.
                if (card->isAncestorOf(widget))
                    return card->group().id.section(u'-', -1).toInt();
            }
            return -1;
        };
        PortEndpointRow* firstOpen = rowFor(*view, 10000);
        firstOpen->openButton()->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(QApplication::focusWidget(), firstOpen->openButton());
        int project = 0;
        for (int press = 0; press < 150; ++press) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            const int now = projectOf(QApplication::focusWidget());
            // Focus may stay in a card for several presses, as its rows hold several controls, but
            // it must not go back to an earlier project.
            QVERIFY2(now >= project, qPrintable(u"Tab %1 went from card %2 to %3"_s.arg(press).arg(project).arg(now)));
            project = now;
        }
        QVERIFY2(project > 12, qPrintable(QString::number(project)));
    }

    void stopConfirmation()
    {
        auto view = makeView();
        QTRY_COMPARE(view->cards().size(), 2);
        PortEndpointRow* row = rowFor(*view, 3000);
        // A copy of what the row showed before the rescan, still with the command node. Passing
        // this outdated listener to requestStop is the point of the test.
        const LocalPort shown = row->listener();
        // A rescan finds another command behind the same pid and port; the
        // dialog names what the latest scan knows, and that is what is stopped.
        m_scan.ports[0].command = u"bun"_s;
        m_store->refreshPorts(false);
        QTRY_COMPARE(m_store->localPorts().at(0).command, u"bun"_s);

        view->requestStop(shown);
        PortStopDialog* dialog = view->stopDialog();
        QVERIFY(dialog);
        QCOMPARE(dialog->title(), u"Stop shop?"_s);
        QCOMPARE(dialog->stopButton()->text(), u"Stop process 42"_s);
        // The other ports named are those of pid 42, 3001 and the internal 55000. The command is
        // the one from the rescan, not the one in the listener passed in.
        QCOMPARE(dialog->message(),
            u"Vantrel will send a graceful stop signal to bun, which owns localhost:3000. This process also owns "
            ":3001, :55000. Unsaved server work may be lost."_s);
        QCOMPARE(view->pendingStop()->command, u"bun"_s);

        // Escape dismisses without stopping.
        QTest::keyClick(dialog, Qt::Key_Escape);
        QCOMPARE(view->pendingStop(), std::nullopt);
        QVERIFY(m_stopped.isEmpty());

        view->requestStop(shown);
        QVERIFY(view->stopDialog());
        view->stopDialog()->stopButton()->click();
        QCOMPARE(view->pendingStop(), std::nullopt);
        QCOMPARE(m_stopped.size(), 1);
        QCOMPARE(m_stopped.at(0).pid, 42);
        QCOMPARE(m_stopped.at(0).command, u"bun"_s);
        QCOMPARE(m_stopped.at(0).port, 3000);
    }

    void stopFailureBanner()
    {
        auto view = makeView();
        QTRY_COMPARE(view->cards().size(), 2);
        // Set before the stop is confirmed, because the source hands back the value it has at that
        // moment.
        m_stopFailure = LocalPortError::listenerChanged();
        triggerMenuItem(rowFor(*view, 8000), u"Stop process\u2026"_s);
        QVERIFY(view->stopDialog());
        view->stopDialog()->stopButton()->click();
        QTRY_VERIFY(view->stopErrorBanner());
        QCOMPARE(view->stopErrorBanner()->message(), LocalPortError::listenerChanged().description());
        view->stopErrorBanner()->dismissButton()->click();
        // Dismissing clears the error in the store itself, not just the banner on this page.
        QCOMPARE(m_store->portActionError(), std::nullopt);
        QTRY_VERIFY(!view->stopErrorBanner());
    }

    // A process that ignores the request keeps its row: the page says so and
    // offers to force it.
    void aProcessThatIgnoresTheStopCanBeForced()
    {
        auto view = makeView();
        QTRY_COMPARE(view->cards().size(), 2);
        triggerMenuItem(rowFor(*view, 8000), u"Stop process\u2026"_s);
        // The request reports no error, yet m_scan goes on listing port 8000. That combination is
        // what the page shows as a process that did not stop.
        view->stopDialog()->stopButton()->click();
        QTRY_VERIFY(view->stopErrorBanner());
        QVERIFY2(view->stopErrorBanner()->message().contains(u"did not stop"_s),
            qPrintable(view->stopErrorBanner()->message()));
        QVERIFY(view->stopErrorBanner()->actionButton());
        QCOMPARE(view->stopErrorBanner()->actionButton()->text(), u"Force Stop"_s);
        // Port 8000 is taken out of the scan before the button is pressed, so that a scan made
        // after the forced stop finds it gone and the banner can go away.
        QList<LocalPort> remaining;
        for (const LocalPort& port : std::as_const(m_scan.ports)) {
            if (port.port != 8000)
                remaining << port;
        }
        m_scan.ports = remaining;
        view->stopErrorBanner()->actionButton()->click();
        QCOMPARE(m_forced.size(), 1);
        QCOMPARE(m_forced.constFirst().port, 8000);
        QTRY_VERIFY(!view->stopErrorBanner());
    }

    void dismissedScanErrorReturnsAfterASuccessfulScan()
    {
        // A failed scan has no ports and carries an error text, so there is no basis for
        // suggesting a free port either.
        m_scan = LocalPortScan { {}, u"lsof failed"_s };
        auto view = makeView();
        QTRY_VERIFY(view->scanErrorBanner());
        QCOMPARE(view->nextFreeMessage()->text(), u"Next port unavailable"_s);
        view->scanErrorBanner()->dismissButton()->click();
        QVERIFY(!view->scanErrorBanner());
        // The same failure again stays silent.
        m_store->refreshPorts(true);
        QTRY_VERIFY(!m_store->isRefreshingPorts());
        QVERIFY(!view->scanErrorBanner());
        // A scan that works ends the dismissal.
        m_scan = LocalPortScan { fixturePorts(), std::nullopt };
        m_store->refreshPorts(true);
        QTRY_COMPARE(view->cards().size(), 2);
        m_scan = LocalPortScan { {}, u"lsof failed"_s };
        m_store->refreshPorts(true);
        // The text is the same as the one dismissed earlier, so the banner shows that the good
        // scan in between has ended the dismissal.
        QTRY_VERIFY(view->scanErrorBanner());
    }
};

QTEST_MAIN(TestPortsView)
#include "tst_portsview.moc"
