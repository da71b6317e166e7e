#include "ui/chat/chatsystemdialogs.h"

#include "ui/theme/qvpalette.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

// The choosers open where the user lives, in the app's own dark look.
class TestChatSystemDialogs final : public QObject {
    Q_OBJECT

    struct Seen {
        QString directory;
        bool native = true;
        QColor window;
        QColor listBase;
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
            seen.window = dialog->palette().color(QPalette::Window);
            if (auto* list = dialog->findChild<QAbstractItemView*>())
                seen.listBase = list->palette().color(QPalette::Base);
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
        QApplication::setPalette(light, "QAbstractItemView");
        QApplication::setPalette(light, "QFileDialog");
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
        QCOMPARE(seen.window, QApplication::palette().color(QPalette::Window));
        QCOMPARE(seen.listBase, QApplication::palette().color(QPalette::Base));
        QVERIFY(seen.listBase.lightnessF() < 0.3);
    }
};

QTEST_MAIN(TestChatSystemDialogs)
#include "tst_chatsystemdialogs.moc"
