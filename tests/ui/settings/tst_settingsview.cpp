/*
 * Drives a real settings window against a store, an account and settings built anew for each test,
 * with fakes for the keyring and notifier and a temporary folder for files. The tests click or
 * toggle controls, then check both sides: what the window shows, and what reached the settings or
 * the login entry on disk. Changes also run the other way, from a stored value or an existing
 * entry to the control. Animation tests switch motion on by an environment variable and freeze the
 * shared motion clock to look at a first frame. Both are process-wide, so they are put back after
 * each test.
 */
#include "store/appstore.h"
#include "support/fakenotifier.h"
#include "support/fakesecretstore.h"
#include "support/settings.h"
#include "sync/cloudaccount.h"
#include "ui/components/qvpagetransition.h"
#include "ui/components/qvpressbutton.h"
#include "ui/components/qvsettingsrow.h"
#include "ui/components/qvstepper.h"
#include "ui/components/qvswitch.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/settings/settingsview.h"
#include "ui/settings/syncsettingsview.h"
#include "ui/theme/qvmotion.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <limits>

using namespace Qt::StringLiterals;

// Holds the objects a view is built on. Qt Test calls init before and cleanup after each test
// function, and does so again for each data row, so rows do not see each other's changes.
class TestSettingsView final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Members are destroyed in reverse order of declaration, so the store goes before the account,
    // notifier and settings it was built on. Keep this order when adding a member.
    std::unique_ptr<Settings> m_settings;
    FakeSecretStore m_keyring;
    FakeNotifier m_notifier;
    std::unique_ptr<CloudAccount> m_account;
    std::unique_ptr<AppStore> m_store;
    // Counts how often the store asks for agents. It shows whether a refresh ran without looking
    // into the store's timers.
    int m_agentRefreshes = 0;

    // Lies inside the temporary folder, so tests that write or delete entries leave the user's own
    // autostart folder alone.
    QString autostartFolder() const { return m_dir.filePath(u"autostart"_s); }
    // The entry counts only when the program it starts is there.
    QString program() const
    {
        // An empty file with the owner's execute bit stands in for the program. The first call
        // creates it and later calls find it there, so the path stays the same for the whole run.
        const QString path = m_dir.filePath(u"vantrel"_s);
        QFile binary(path);
        if (!binary.exists() && binary.open(QIODevice::WriteOnly)) {
            binary.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
            binary.close();
        }
        return path;
    }

    // Builds a view on the current fixture objects and shows it, since isVisible is false for a
    // child of a window that is not shown. The caller owns the view and must let it go before
    // cleanup resets the store; a local variable does so.
    std::unique_ptr<SettingsView> makeView()
    {
        auto view = std::make_unique<SettingsView>(
            *m_settings, *m_store, *m_account, AutostartEntry(autostartFolder(), program()));
        view->show();
        return view;
    }

private Q_SLOTS:
    // Builds from the bottom up: the account needs the settings, and the store needs both.
    void init()
    {
        m_settings = std::make_unique<Settings>(m_dir.filePath(u"s.conf"_s), nullptr);
        // The settings file has the same path in each test, so values written by an earlier one
        // would otherwise be read back here.
        m_settings->raw().clear();
        m_account = std::make_unique<CloudAccount>(*m_settings, m_keyring);
        m_agentRefreshes = 0;
        AppStore::Sources sources;
        // Answers with an empty collection in a future that is already finished, so a refresh
        // needs no outside work and leaves only the count behind.
        sources.collectAgents = [this] {
            ++m_agentRefreshes;
            return QtFuture::makeReadyFuture(AppStore::AgentCollection {});
        };
        AppStore::Timing timing;
        timing.quitWaitMs = 50;
        m_store = std::make_unique<AppStore>(*m_settings, *m_account, m_notifier, sources, timing);
        // The order matters: rmdir removes only an empty folder, so the entry goes first. The
        // second call is for a plain file at the folder's path, which the failed-write test leaves
        // there. Results are ignored because in most cases some of these do not exist.
        QFile::remove(autostartFolder() + u"/vantrel.desktop"_s);
        QFile::remove(autostartFolder());
        QDir().rmdir(autostartFolder());
    }
    // Runs after a failed test too, so a test that stops halfway does not leave a frozen clock or
    // enabled motion to the next one.
    void cleanup()
    {
        // The store goes first, before the next init replaces the settings and account it refers
        // to.
        m_store.reset();
        QVMotion::stopClockAt(std::nullopt);
        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", "1"));
    }

    void opensOnGeneralWithDefaults()
    {
        auto view = makeView();
        QCOMPARE(view->size(), QSize(760, 540));
        QCOMPARE(view->selection(), SettingsSection::General);
        QVERIFY(view->sidebarButton(SettingsSection::General)->isChecked());
        QVERIFY(!view->launchAtLoginSwitch()->isChecked());
        for (const char* key : { "showInDock", "menuBarCountVisible", "notifyOnAgentFinish" })
            QVERIFY2(view->switchFor(QString::fromLatin1(key))->isChecked(), key);
        // Showing the page wrote nothing; the account keeps its own records.
        for (const QString& key : m_settings->raw().allKeys())
            QVERIFY2(key == u"deviceId"_s || key == u"accessTokenSaved"_s, qPrintable(key));

        view->switchFor(u"menuBarCountVisible"_s)->click();
        QCOMPARE(m_settings->value(u"menuBarCountVisible"_s).toBool(), false);
        // The reverse direction: a value written straight to the settings must reach the switch of
        // a view that is already open.
        m_settings->setValue(u"notifyOnAgentFinish"_s, false);
        QVERIFY(!view->switchFor(u"notifyOnAgentFinish"_s)->isChecked());
    }

    // Without a tray the window must stay findable: the taskbar switch shows
    // on and cannot be turned off. The count it names is the tray's.
    void taskbarSwitchFollowsTheTray_data()
    {
        QTest::addColumn<bool>("tray");
        QTest::newRow("tray") << true;
        QTest::newRow("no tray") << false;
    }
    void taskbarSwitchFollowsTheTray()
    {
        QFETCH(bool, tray);
        m_settings->setValue(u"showInDock"_s, false);
        auto view = makeView();
        view->setTrayAvailable(tray);
        QVSwitch* taskbar = view->switchFor(u"showInDock"_s);
        QCOMPARE(taskbar->isChecked(), !tray);
        QCOMPARE(taskbar->isEnabled(), tray);
        // With a tray the click turns the stored false into true. Without one the switch is
        // disabled and ignores the click, so the stored value stays false although the switch
        // shows on. The forced look must never be written over the user's choice.
        taskbar->click();
        QCOMPARE(m_settings->value(u"showInDock"_s).toBool(), tray);
        QVERIFY(taskbar->isChecked());
        QCOMPARE(view->switchFor(u"menuBarCountVisible"_s)->accessibleName(), u"Tray count"_s);
    }

    void launchAtLoginWritesAndRemovesTheEntry()
    {
        auto view = makeView();
        QVSwitch* control = view->launchAtLoginSwitch();
        control->click();
        QVERIFY(QFile::exists(autostartFolder() + u"/vantrel.desktop"_s));
        QVERIFY(control->isChecked());
        QCOMPARE(m_settings->value(SettingsView::launchAtLoginKey()).toBool(), true);

        // The switch shows the entry, not the stored choice.
        m_settings->setValue(SettingsView::launchAtLoginKey(), false);
        // A second view reads the entry afresh when it is built. The entry still exists while the
        // setting now says false, so the two sources disagree and the check shows which one wins.
        auto again = makeView();
        QVERIFY(again->launchAtLoginSwitch()->isChecked());
        again->launchAtLoginSwitch()->click();
        QVERIFY(!QFile::exists(autostartFolder() + u"/vantrel.desktop"_s));
        QVERIFY(!again->launchAtLoginSwitch()->isChecked());
    }

    // An entry left by a deleted build starts nothing of this app: the switch
    // reads off and the page offers to mend the entry, which then starts this
    // program.
    void anEntryForAnotherProgramIsOfferedForMending()
    {
        // Writing an entry does not require its program to exist, which is how this stale entry
        // can be made.
        QVERIFY(AutostartEntry(autostartFolder(), u"/gone/build/src/vantrel"_s).setEnabled(true));
        SettingsView view(*m_settings, *m_store, *m_account, AutostartEntry(autostartFolder(), program()));
        view.show();
        QVERIFY(!view.launchAtLoginSwitch()->isChecked());
        QVERIFY(view.launchAtLoginMend());
        QVERIFY(view.launchAtLoginMend()->isVisible());
        QVERIFY2(view.launchAtLoginError()->text().contains(u"/gone/build/src/vantrel"_s),
            qPrintable(view.launchAtLoginError()->text()));
        view.launchAtLoginMend()->click();
        QVERIFY(view.launchAtLoginSwitch()->isChecked());
        QVERIFY(!view.launchAtLoginMend()->isVisible());
        QVERIFY(view.launchAtLoginError()->isHidden());
        // A separate AutostartEntry looks at the disk, so this proves that the file itself was
        // mended and not just the view's display.
        QCOMPARE(AutostartEntry(autostartFolder(), program()).state(), AutostartEntry::State::ThisProgram);
    }

    // The note under the switch names what keeps the entry from starting
    // this program.
    void theLoginEntryNoteSaysWhatIsWrong_data()
    {
        QTest::addColumn<QByteArray>("lines"); // "@" stands for this program's path
        QTest::addColumn<QString>("note");
        // Looked up at run time because the place of env differs between systems, and the expected
        // note quotes its full path.
        const QString env = QStandardPaths::findExecutable(u"env"_s);
        QTest::newRow("turned off") << QByteArray("Exec=\"@\"\nX-GNOME-Autostart-enabled=false\n")
                                    << u"The login entry is turned off in the desktop's startup applications."_s;
        QTest::newRow("hidden") << QByteArray("Exec=\"@\"\nHidden=true\n")
                                << u"The login entry is hidden (Hidden=true), so the desktop starts nothing from it."_s;
        // Here this program's path is only an argument to env. The note goes by the first word of
        // the command, so the entry does not count as starting this copy.
        QTest::newRow("env from PATH") << QByteArray("Exec=env VANTREL_TRACE=1 \"@\"\n")
                                       << u"The login entry starts \u201cenv\u201d, the program found on PATH ("_s + env
                + u"), not this copy of Vantrel by its path."_s;
        QTest::newRow("a name PATH does not have")
            << QByteArray("Exec=vantrel-nowhere-on-path\n")
            << u"The login entry starts \u201cvantrel-nowhere-on-path\u201d, a program looked up on PATH that is not "
               u"found there."_s;
        QTest::newRow("a path that is gone")
            << QByteArray("Exec=/gone/build/src/vantrel\n")
            << u"The login entry starts /gone/build/src/vantrel, which is not there."_s;
        QTest::newRow("no program") << QByteArray("Name=Vantrel\n") << u"The login entry names no program to start."_s;
    }
    // Writes the entry file by hand, because these rows need contents that switching the entry on
    // would not produce. Each of them must read as off, show its own note and offer the mend
    // button.
    void theLoginEntryNoteSaysWhatIsWrong()
    {
        QFETCH(QByteArray, lines);
        QFETCH(QString, note);
        QVERIFY(QDir().mkpath(autostartFolder()));
        QFile file(autostartFolder() + u"/vantrel.desktop"_s);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Puts the real path in place of the mark, so that Exec="@" names the file in the
        // temporary folder. Calling program() also creates that file, so a row fails for the
        // reason it names and not because the program is absent.
        file.write("[Desktop Entry]\nType=Application\n" + lines.replace("@", QFile::encodeName(program())));
        file.close();
        auto view = makeView();
        QVERIFY(!view->launchAtLoginSwitch()->isChecked());
        QVERIFY(view->launchAtLoginError()->isVisible());
        QCOMPARE(view->launchAtLoginError()->text(), note);
        QVERIFY(view->launchAtLoginMend()->isVisible());
    }

    void failedLaunchAtLoginIsShownAndUndone()
    {
        // A plain file where the folder should be makes it impossible to create the folder, so
        // writing the entry fails. The switch must then fall back to off, and the error must name
        // the path.
        QFile blocker(autostartFolder());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        auto view = makeView();
        view->launchAtLoginSwitch()->click();
        QVERIFY(!view->launchAtLoginSwitch()->isChecked());
        QVERIFY(!view->launchAtLoginError()->isHidden());
        QVERIFY(view->launchAtLoginError()->text().contains(autostartFolder()));
        QCOMPARE(m_settings->value(SettingsView::launchAtLoginKey()).toBool(), false);
    }

    // Only the agent interval varies; the other two labels stay at their defaults of 20 and 300
    // seconds. An unusable value gives the default and is not moved to the nearest limit: 0.01
    // shows as 2s, not as the minimum of 1s.
    void intervalsShowDefaultsForBadValues_data()
    {
        QTest::addColumn<QVariant>("agents");
        QTest::addColumn<QStringList>("labels");
        QTest::newRow("absent") << QVariant() << QStringList { u"2s"_s, u"20s"_s, u"300s"_s };
        QTest::newRow("stored") << QVariant(7) << QStringList { u"7s"_s, u"20s"_s, u"300s"_s };
        QTest::newRow("not finite") << QVariant(std::numeric_limits<double>::infinity())
                                    << QStringList { u"2s"_s, u"20s"_s, u"300s"_s };
        QTest::newRow("out of range") << QVariant(0.01) << QStringList { u"2s"_s, u"20s"_s, u"300s"_s };
    }
    void intervalsShowDefaultsForBadValues()
    {
        QFETCH(QVariant, agents);
        QFETCH(QStringList, labels);
        // The "absent" row carries an invalid QVariant, which leaves the key unwritten, so the
        // view has to find its own default.
        if (agents.isValid())
            m_settings->setValue(u"agentPollInterval"_s, agents);
        auto view = makeView();
        view->select(SettingsSection::Data);
        QStringList shown;
        for (const char* key : { "agentPollInterval", "usagePollInterval", "syncPollInterval" })
            shown << view->intervalLabelFor(QString::fromLatin1(key))->text();
        QCOMPARE(shown, labels);
    }

    // Steps start from the defaults 2, 20 and 300. Usage up three times gives 20 + 3 * 5 = 35.
    // Sync reaches 1800 after 25 steps of 60, and the other 15 clicks change nothing. Agents reach
    // 1 after one step down, and 30 after 28 steps up.
    void steppersStayInRange_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("steps");
        QTest::addColumn<double>("expected");
        QTest::newRow("agents down to 1") << u"agentPollInterval"_s << -5 << 1.0;
        QTest::newRow("agents up to 30") << u"agentPollInterval"_s << 40 << 30.0;
        QTest::newRow("usage by 5") << u"usagePollInterval"_s << 3 << 35.0;
        QTest::newRow("usage down to 10") << u"usagePollInterval"_s << -9 << 10.0;
        QTest::newRow("sync by 60 up to 1800") << u"syncPollInterval"_s << 40 << 1800.0;
        QTest::newRow("sync down to 60") << u"syncPollInterval"_s << -9 << 60.0;
    }
    // Clicks the real buttons, so the path from button to stepper to settings and label is tested
    // as a whole. More clicks than there is room for check that the limit holds.
    void steppersStayInRange()
    {
        QFETCH(QString, key);
        QFETCH(int, steps);
        QFETCH(double, expected);
        auto view = makeView();
        view->select(SettingsSection::Data);
        QVStepper* stepper = view->stepperFor(key);
        for (int i = 0; i < std::abs(steps); ++i)
            (steps > 0 ? stepper->incrementButton() : stepper->decrementButton())->click();
        QCOMPARE(m_settings->value(key).toDouble(), expected);
        QCOMPARE(view->intervalLabelFor(key)->text(), QString::number(int(expected)) + u's');
        // A button is disabled exactly when its limit is reached. At 35 for usage both stay
        // enabled; at 1800 for sync only the decrement button does.
        QCOMPARE(stepper->incrementButton()->isEnabled(), expected < stepper->maximum());
        QCOMPARE(stepper->decrementButton()->isEnabled(), expected > stepper->minimum());
        // A screen reader reads the value and its range.
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(stepper);
        QVERIFY(accessible && accessible->valueInterface());
        QCOMPARE(accessible->role(), QAccessible::SpinBox);
        QCOMPARE(accessible->valueInterface()->currentValue().toDouble(), expected);
        QCOMPARE(accessible->valueInterface()->maximumValue().toDouble(), stepper->maximum());
        QCOMPARE(accessible->valueInterface()->minimumValue().toDouble(), stepper->minimum());
        QCOMPARE(accessible->text(QAccessible::Value), QString::number(expected));
    }

    // An edit reschedules the timers, but only once the store runs.
    void intervalEditRestartsTheTimers()
    {
        // Stored before the view is built, so the stepper starts at 30 and one click down gives
        // 29.
        m_settings->setValue(u"agentPollInterval"_s, 30);
        auto view = makeView();
        view->select(SettingsSection::Data);
        QVStepper* stepper = view->stepperFor(u"agentPollInterval"_s);
        stepper->decrementButton()->click();
        QCOMPARE(m_settings->value(u"agentPollInterval"_s).toDouble(), 29.0);
        QTest::qWait(1200);
        QCOMPARE(m_agentRefreshes, 0); // not started: no timer

        m_store->start();
        QTRY_COMPARE(m_agentRefreshes, 1); // the start's own refresh; the timer runs every 29 s
        // Going from 2 down to 1 second makes the next refresh due well inside the 5 second limit.
        // The earlier 29 second timer would still be waiting then, so a second refresh shows that
        // the new interval took hold.
        stepper->setValue(2);
        stepper->decrementButton()->click(); // 1 s
        QTRY_VERIFY_WITH_TIMEOUT(m_agentRefreshes >= 2, 5000);
    }

    // The selection has to follow the button's checked state and not only its click, or the lit
    // row and the page would drift apart for a screen reader's user.
    void sectionFollowsTheAccessibleToggle()
    {
        // Screen readers offer a checkable button's toggle action, which checks it without a click.
        auto view = makeView();
        QAccessibleInterface* data = QAccessible::queryAccessibleInterface(view->sidebarButton(SettingsSection::Data));
        QVERIFY(data && data->actionInterface());
        QVERIFY(data->actionInterface()->actionNames().contains(QAccessibleActionInterface::toggleAction()));
        data->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(view->selection(), SettingsSection::Data);
        QVERIFY(view->sidebarButton(SettingsSection::Data)->isChecked());
        QVERIFY(!view->sidebarButton(SettingsSection::General)->isChecked());
        QPointer<QWidget> page = view->page();
        // Toggling the row that is already chosen must neither uncheck it nor rebuild the page.
        // The QPointer would turn null if the page were deleted, so a new page cannot pass for the
        // old one.
        data->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        QCOMPARE(view->selection(), SettingsSection::Data);
        QCOMPARE(view->page(), page.data());
    }

    void pageChangeFadesInFromBelow_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("motion") << false;
        QTest::newRow("reduce motion") << true;
    }
    void pageChangeFadesInFromBelow()
    {
        QFETCH(bool, reduce);
        // Set before the view is built and before any page change, so the whole test runs under
        // one motion setting.
        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", reduce ? "1" : "0"));
        auto view = makeView();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QVERIFY(view->findChildren<QVPageTransition*>().isEmpty());
        // The clock is stopped only around the click. A transition that begins while it is stopped
        // keeps its first frame even after the clock is released, which lets the checks below read
        // fixed values.
        QVMotion::stopClockAt(0);
        view->sidebarButton(SettingsSection::Data)->click();
        QVMotion::stopClockAt(std::nullopt);
        QCOMPARE(view->selection(), SettingsSection::Data);
        QPointer<QVPageTransition> held = view->findChild<QVPageTransition*>();
        QCOMPARE(held.isNull(), reduce);
        if (!reduce) {
            // Its first frame: the new page 5 points below its place, not yet shown.
            QCOMPARE(held->incoming(), view->page());
            QCOMPARE(held->progress(), 0.0);
            QCOMPARE(held->incomingOffset(), 5.0);
        }
        view->sidebarButton(SettingsSection::General)->click();
        // The pointer must be null straight after the click, without a turn of the event loop, so
        // two transitions never overlap.
        QVERIFY(!held); // a later change takes over
        QPointer<QVPageTransition> running = view->findChild<QVPageTransition*>();
        QCOMPARE(running.isNull(), reduce);
        // This transition began with the clock running, so it ends by itself and is deleted. The
        // page must then carry no graphics effect left over from the fade.
        QTRY_VERIFY(!running);
        QVERIFY(!view->page()->graphicsEffect());
    }

    // A sidebar row's selection fades with the state animation: held at its
    // first frame, the newly chosen row is not lit yet while the one left
    // still is; then they swap. Under Reduce Motion they swap at once.
    void sidebarSelectionFades_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("motion") << false;
        QTest::newRow("reduce motion") << true;
    }
    void sidebarSelectionFades()
    {
        QFETCH(bool, reduce);
        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", reduce ? "1" : "0"));
        auto view = makeView();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        // The fill at the row's leading edge, where neither symbol nor title lies.
        const auto lit = [&view](SettingsSection section) {
            QWidget* row = view->sidebarButton(section);
            return qGray(row->grab().toImage().pixel(4, row->height() / 2));
        };
        QVERIFY(lit(SettingsSection::General) > lit(SettingsSection::Data));

        // Frozen before the click, so the fade that the click starts stays at its first frame
        // while the rows are compared.
        QVMotion::stopClockAt(0);
        view->sidebarButton(SettingsSection::Data)->click();
        if (reduce)
            QVERIFY(lit(SettingsSection::Data) > lit(SettingsSection::General));
        else
            QVERIFY(lit(SettingsSection::General) > lit(SettingsSection::Data));

        // A held frame stays held; once the clock runs, changes run to their end.
        QVMotion::stopClockAt(std::nullopt);
        // Going away and back starts new fades under the running clock; the held one would not
        // move on by itself.
        view->sidebarButton(SettingsSection::General)->click();
        view->sidebarButton(SettingsSection::Data)->click();
        QTRY_VERIFY(lit(SettingsSection::Data) > lit(SettingsSection::General));
        // The Sync row is not chosen at any point in this test, so it shows how an unlit row
        // looks. Equality means that the fade out has finished, not merely that General has become
        // darker than Data.
        QTRY_COMPARE(lit(SettingsSection::General), lit(SettingsSection::Sync));
    }

    // At the window's size a page taller than its room says that it scrolls;
    // the Cloud sync page's last rows are reached so.
    void aPageThatScrollsSaysSo_data()
    {
        QTest::addColumn<SettingsSection>("section");
        QTest::newRow("General") << SettingsSection::General;
        QTest::newRow("Data & refresh") << SettingsSection::Data;
        QTest::newRow("Cloud sync") << SettingsSection::Sync;
    }
    // Checks the rule in both directions: the scroll bar is visible when the content is taller
    // than its viewport and hidden when it fits. The sizes settle in the event loop, hence the
    // retrying checks.
    void aPageThatScrollsSaysSo()
    {
        QFETCH(SettingsSection, section);
        auto view = makeView();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        view->sidebarButton(section)->click();
        QTRY_COMPARE(view->selection(), section);
        // A page added to the shown window is shown from the event loop.
        QTRY_VERIFY(view->page()->isVisible());
        QList<QScrollArea*> areas = view->page()->findChildren<QScrollArea*>();
        // findChildren looks only below the page, so a page that is itself a scroll area has to be
        // added by hand.
        if (auto* page = qobject_cast<QScrollArea*>(view->page()))
            areas.prepend(page);
        QVERIFY(!areas.isEmpty());
        for (QScrollArea* area : areas) {
            // Areas that are hidden or have no content widget have no meaningful height to
            // compare.
            if (!area->isVisible() || !area->widget())
                continue;
            QTRY_VERIFY(area->widget()->height() > 0);
            QTRY_COMPARE(area->verticalScrollBar()->isVisible(), area->widget()->height() > area->viewport()->height());
        }
        if (section != SettingsSection::Sync)
            return;
        auto* sync = view->page()->findChild<SyncSettingsView*>();
        QVERIFY(sync);
        QWidget* row = sync->syncNowRow();
        QScrollArea* area = nullptr;
        // Climbs from the row to the nearest scroll area around it. If there is none, the loop
        // ends at the top with a null pointer, which the check below reports.
        for (QWidget* up = row->parentWidget(); up && !area; up = up->parentWidget())
            area = qobject_cast<QScrollArea*>(up);
        QVERIFY(area);
        // Gives the row's rectangle in viewport coordinates. It is worked out anew on each call,
        // because the row may still move while the layout settles.
        const auto shownOf = [row, area] { return QRect(row->mapTo(area->viewport(), QPoint()), row->size()); };
        QTRY_VERIFY(area->viewport()->rect().contains(shownOf()) || area->verticalScrollBar()->isVisible());
        const QRect shown = shownOf();
        QVERIFY2(area->viewport()->rect().contains(shown) || area->verticalScrollBar()->isVisible(),
            qPrintable(u"Sync now at %1,%2 %3x%4 in a viewport %5x%6 inside a window %7x%8; the page is %9 high"_s
                           .arg(shown.x())
                           .arg(shown.y())
                           .arg(shown.width())
                           .arg(shown.height())
                           .arg(area->viewport()->width())
                           .arg(area->viewport()->height())
                           .arg(view->width())
                           .arg(view->height())
                           .arg(area->widget()->height())));
    }

    // Leaving the Cloud sync page and coming back must give a new SyncSettingsView, not the
    // earlier one kept and shown again.
    void syncPageIsBuiltAnew()
    {
        auto view = makeView();
        view->sidebarButton(SettingsSection::Sync)->click();
        QCOMPARE(view->selection(), SettingsSection::Sync);
        QPointer<SyncSettingsView> first = view->page()->findChild<SyncSettingsView*>();
        QVERIFY(first);
        view->sidebarButton(SettingsSection::General)->click();
        QVERIFY(view->sidebarButton(SettingsSection::General)->isChecked());
        view->sidebarButton(SettingsSection::Sync)->click();
        SyncSettingsView* second = view->page()->findChild<SyncSettingsView*>();
        QVERIFY(second);
        // The old page need not be gone as soon as the click returns, so its deletion is waited
        // for. The QPointer turns null when that happens.
        QTRY_VERIFY(!first);
        QCOMPARE(SettingsView::sectionFromRawValue(u"data"_s), SettingsSection::Data);
        // An unknown name gives no section at all instead of a default one, so the caller has to
        // decide what to show.
        QCOMPARE(SettingsView::sectionFromRawValue(u"advanced"_s), std::nullopt);
    }
};

QTEST_MAIN(TestSettingsView)
#include "tst_settingsview.moc"
