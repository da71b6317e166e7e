#include "ui/chat/chatsystemdialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

// The choosers open where the user lives, in the app's own look.
class TestChatSystemDialogs final : public QObject {
    Q_OBJECT

    struct Seen {
        QString directory;
        bool native = true;
    };

    // Reads the dialog once it shows, then cancels it.
    static void readAndCancel(Seen& seen)
    {
        QTimer::singleShot(0, qApp, [&seen] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return readAndCancel(seen);
            seen.directory = QDir(dialog->directory()).canonicalPath();
            seen.native = !dialog->testOption(QFileDialog::DontUseNativeDialog);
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
        QVERIFY(QDir::setCurrent(QDir::tempPath()));
        QVERIFY(QDir::currentPath() != QDir::homePath());
        ChatSystemDialogs dialogs;
        Seen seen;
        readAndCancel(seen);
        if (files)
            QVERIFY(dialogs.chooseFiles(nullptr, { QStringLiteral("Attach"), QStringLiteral("Attach"), {} }).isEmpty());
        else
            QVERIFY(!dialogs.chooseFolder(nullptr, { QStringLiteral("Open"), QStringLiteral("Open"), {} }));
        QCOMPARE(seen.directory, QDir(QDir::homePath()).canonicalPath());
        QVERIFY(!seen.native);
    }
};

QTEST_MAIN(TestChatSystemDialogs)
#include "tst_chatsystemdialogs.moc"
