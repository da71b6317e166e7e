/*
 * Exercises the folder chooser, file chooser and confirmation of ChatSystemDialogs, and checks
 * what reaches the caller's callback. Each test is data-driven: a _data slot fills the rows and
 * the slot of the same name runs once per row. The chooser is tested against Qt's own dialog, read
 * and cancelled from a timer, and against a fake portal whose recorded request is inspected.
 * Callbacks write into locals, so the tests spin the event loop until an answer lands.
 */
#include "ui/chat/chatsystemdialogs.h"

#include "support/fakeportal.h"
#include "ui/components/qvconfirmsheet.h"
#include "ui/theme/qvpalette.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;

// The choosers open where the user lives, in the app's own dark look.
class TestChatSystemDialogs final : public QObject {
    Q_OBJECT

    struct Seen {
        QString directory;
        // Starts true so that a dialog that was never read fails the check for a non-native one.
        bool native = true;
        QColor window;
        QColor listBase;
    };

    // Reads the dialog once it shows, then cancels it.
    static void readAndCancel(Seen& seen)
    {
        // Runs from the event loop, since the dialog appears only after this is called. Until a
        // QFileDialog is the active modal widget it queues itself again. The result is held by
        // reference, so it must outlive the reading.
        QTimer::singleShot(0, qApp, [&seen] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return readAndCancel(seen);
            // Canonical on both sides of the later comparison, so a home folder reached through a
            // symlink still matches.
            seen.directory = QDir(dialog->directory()).canonicalPath();
            seen.native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
            seen.window = dialog->palette().color(QPalette::Window);
            // Without a list view the colour stays invalid and the palette comparison fails.
            if (auto* list = dialog->findChild<QAbstractItemView*>())
                seen.listBase = list->palette().color(QPalette::Base);
            // Cancelling yields an empty list for files and no value for a folder, so both rows
            // end with false.
            dialog->reject();
        });
    }

private Q_SLOTS:
    void choosersStartAtHomeInTheAppsLook_data()
    {
        QTest::addColumn<bool>("files");
        QTest::newRow("folder") << false;
        QTest::newRow("files") << true;
    }
    void choosersStartAtHomeInTheAppsLook()
    {
        QFETCH(bool, files);
        // The app is dark; a desktop theme gives lists and dialogs light palettes of their own.
        QVPalette::install();
        QPalette light;
        light.setColor(QPalette::Base, Qt::white);
        light.setColor(QPalette::Window, QColor(0xef, 0xef, 0xef));
        // A palette set for a class name takes precedence over the application's for that class,
        // so the dialog must win against these two.
        QApplication::setPalette(light, "QAbstractItemView");
        QApplication::setPalette(light, "QFileDialog");
        // Moves the working directory away from home, so a dialog that merely opened in the
        // current directory could not pass.
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
        QVERIFY(QDir::currentPath() != QDir::homePath());
        ChatSystemDialogs dialogs;
        Seen seen;
        readAndCancel(seen);
        QObject context;
        // Empty means the callback has not run; false means it ran with nothing chosen.
        std::optional<bool> chose;
        if (files)
            dialogs.chooseFiles(nullptr, { QStringLiteral("Attach"), QStringLiteral("Attach"), {} }, &context,
                [&chose](const QList<QUrl>& chosen) { chose = !chosen.isEmpty(); });
        else
            dialogs.chooseFolder(nullptr, { QStringLiteral("Open"), QStringLiteral("Open"), {} }, &context,
                [&chose](const std::optional<QUrl>& chosen) { chose = chosen.has_value(); });
        QTRY_COMPARE(chose, std::optional<bool>(false));
        QCOMPARE(seen.directory, QDir(QDir::homePath()).canonicalPath());
        QVERIFY(!seen.native);
        QCOMPARE(seen.window, QApplication::palette().color(QPalette::Window));
        QCOMPARE(seen.listBase, QApplication::palette().color(QPalette::Base));
        // Equal palettes alone would also pass if the app's were light. White has lightness 1.0
        // and 0xef about 0.94, so neither gets under 0.3.
        QVERIFY(seen.listBase.lightnessF() < 0.3);
    }

    // Where the desktop's portal offers its file chooser, that chooser asks,
    // in the desktop's own look, and Qt's dialog never shows.
    // A confirmation gets one answer, whatever meets at once: the user's
    // keys, the work it asks about ending before or as it is answered.
    // Return and Escape on a destructive one keep what is there.
    void aConfirmationIsAnsweredOnce_data()
    {
        QTest::addColumn<QString>("way");
        // The whole list is compared, so a missing answer fails as surely as a second one. Work
        // that ends by itself counts as true, a refusal as false.
        QTest::addColumn<QList<bool>>("answers");
        QTest::newRow("ended before it showed, then said so") << u"ended early"_s << QList<bool> { true };
        QTest::newRow("ends, then a cancel arrives") << u"ends, cancel"_s << QList<bool> { true };
        QTest::newRow("cancelled, then it ends") << u"cancel, ends"_s << QList<bool> { false };
        QTest::newRow("Return") << u"Return"_s << QList<bool> { false };
        QTest::newRow("Escape") << u"Escape"_s << QList<bool> { false };
    }
    void aConfirmationIsAnsweredOnce()
    {
        QFETCH(QString, way);
        QFETCH(QList<bool>, answers);
        QObject context;
        QObject work; // its name changing stands for the work changing
        // In this row the work is already over when the question is asked, but its change signal
        // comes only later.
        bool running = way != u"ended early"_s;
        ChatDialogs::Confirmation question { u"Stop downloads?"_s, u"a.zip has not finished downloading."_s,
            u"Stop Downloads"_s, true };
        question.watch = [&work, &context](std::function<void()> changed) {
            return connect(&work, &QObject::objectNameChanged, &context, std::move(changed));
        };
        // Gives the text while the question still stands, and nothing once the work is over.
        question.current = [&running]() -> std::optional<QString> {
            return running ? std::optional<QString>(u"a.zip has not finished downloading."_s) : std::nullopt;
        };
        ChatSystemDialogs dialogs;
        QList<bool> answered;
        dialogs.confirm(nullptr, question, &context, [&answered](bool yes) { answered.append(yes); });
        // Becomes null when the sheet is deleted, which is how the test later sees that it is
        // gone.
        QPointer<QVConfirmSheet> sheet;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* shown = qobject_cast<QVConfirmSheet*>(widget))
                sheet = shown;
        }
        QVERIFY(sheet);
        // The flag drops before the rename, because the signal is emitted inside setObjectName and
        // a listener may ask for the current state at once.
        const auto ends = [&running, &work] {
            running = false;
            work.setObjectName(u"ended"_s);
        };
        if (way == u"ended early"_s)
            work.setObjectName(u"ended"_s);
        else if (way == u"ends, cancel"_s) {
            // Both events happen with no return to the event loop between them, so the second
            // meets a sheet that has just been settled.
            ends();
            sheet->reject();
        } else if (way == u"cancel, ends"_s) {
            sheet->reject();
            ends();
        } else if (way == u"Return"_s)
            QTest::keyClick(sheet, Qt::Key_Return);
        else if (way == u"Escape"_s)
            QTest::keyClick(sheet, Qt::Key_Escape);
        QTRY_VERIFY(!sheet);
        // Gives a queued second answer the chance to arrive before the count is checked.
        QCoreApplication::processEvents();
        QCOMPARE(answered, answers);
    }

    void theDesktopsChooserAsksWhereThereIsOne_data()
    {
        QTest::addColumn<bool>("files");
        QTest::addColumn<uint>("response");
        QTest::newRow("folder chosen") << false << 0u;
        // The fake is given the same URI here too, so only the response code 1 can make the answer
        // empty.
        QTest::newRow("folder chooser cancelled") << false << 1u;
        QTest::newRow("files chosen") << true << 0u;
    }
    void theDesktopsChooserAsksWhereThereIsOne()
    {
        QFETCH(bool, files);
        QFETCH(uint, response);
        FakePortal portal;
        QVERIFY(portal.registered);
        portal.response = response;
        const QUrl chosen = QUrl::fromLocalFile(QDir::tempPath());
        portal.uris = { chosen.toString(QUrl::FullyEncoded) };
        bool qtDialogShown = false;
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&qtDialogShown] {
            // Sampled every 10 ms while events run; the |= keeps one sighting even after the
            // dialog has closed.
            qtDialogShown |= qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr;
        });
        watch.start(10);
        ChatSystemDialogs dialogs;
        QObject context;
        if (files) {
            std::optional<QList<QUrl>> answer;
            dialogs.chooseFiles(nullptr, { QStringLiteral("Attach"), QStringLiteral("Attach"), {} }, &context,
                [&answer](const QList<QUrl>& urls) { answer = urls; });
            QTRY_COMPARE(answer, std::optional<QList<QUrl>>(QList<QUrl> { chosen }));
        } else {
            // The outer optional tells whether the callback ran, the inner one whether a folder
            // was chosen. A cancel fills the outer and leaves the inner empty.
            std::optional<std::optional<QUrl>> answer;
            dialogs.chooseFolder(nullptr, { QStringLiteral("Open"), QStringLiteral("Open"), {} }, &context,
                [&answer](const std::optional<QUrl>& folder) { answer = folder; });
            QTRY_VERIFY(answer);
            QCOMPARE(*answer, response == 0 ? std::optional<QUrl>(chosen) : std::nullopt);
        }
        QVERIFY(!qtDialogShown);
        QCOMPARE(portal.asked.size(), 1);
        // A missing option also reads as false, so the files row accepts either. The folder path
        // below is compared as bytes, including its closing NUL.
        QCOMPARE(portal.asked.first().options.value(u"directory"_s).toBool(), !files);
        // Without a place to start, the home folder.
        QCOMPARE(portal.asked.first().options.value(u"current_folder"_s).toByteArray(),
            QFile::encodeName(QDir::homePath()) + '\0');
    }
};

QTEST_MAIN(TestChatSystemDialogs)
#include "tst_chatsystemdialogs.moc"
