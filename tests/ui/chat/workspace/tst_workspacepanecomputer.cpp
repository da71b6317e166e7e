#include "chat/chatworkspaceevent.h"
#include "chat/workspace/chatcomputermodel.h"
#include "support/fakefilemanager.h"
#include "ui/chat/workspace/workspacepanes.h"

#include <QAbstractButton>
#include <QDBusConnection>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

class TestWorkspacePaneComputer final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // "Show in File Manager" selects the capture in its folder, as the other
    // panes' reveal does, instead of opening the bare folder.
    void showInFileManagerSelectsTheCapture()
    {
        if (!QDBusConnection::sessionBus().isConnected())
            QSKIP("No session bus.");
        FakeFileManager fileManager;
        QVERIFY(fileManager.registered);
        QTemporaryDir folder;
        const QString capture = QDir(folder.path()).filePath(u"Display-2026-03-01-090000.png"_s);
        QImage image(64, 40, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QVERIFY(image.save(capture));

        ChatComputerModel model;
        model.setCaptureFolder(folder.path());
        QCOMPARE(model.captures(), QList<QUrl> { QUrl::fromLocalFile(capture) });
        std::unique_ptr<QWidget> pane(WorkspacePanes::createComputerPane(model, {}, nullptr));
        pane->resize(500, 700);
        pane->show();
        QAbstractButton* reveal = nullptr;
        for (QAbstractButton* button : pane->findChildren<QAbstractButton*>())
            if (button->text() == u"Show in File Manager"_s)
                reveal = button;
        QVERIFY(reveal);
        reveal->click();
        QTRY_COMPARE(fileManager.calls, QStringList { u"items "_s + QUrl::fromLocalFile(capture).toString() });
    }
};

QTEST_MAIN(TestWorkspacePaneComputer)
#include "tst_workspacepanecomputer.moc"
