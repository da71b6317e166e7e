/*
 * Checks the desktop entry and icon in the source tree: one test runs the external validator on
 * the entry, the other reads its lines and looks for the icon file. The validator test is skipped
 * where the tool is not installed.
 */
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

// The desktop entry and icon that installation puts in place.
class InstalledDesktopEntryTest : public QObject {
    Q_OBJECT

    static QString entryPath() { return QStringLiteral(VANTREL_SOURCE_DIR "/resources/desktop/vantrel.desktop"); }

private Q_SLOTS:
    void entryIsValid()
    {
        const QString validator = QStandardPaths::findExecutable(QStringLiteral("desktop-file-validate"));
        if (validator.isEmpty())
            QSKIP("desktop-file-validate is not installed (scripts/install-deps.sh installs it)");
        QProcess process;
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(validator, { entryPath() });
        QVERIFY(process.waitForFinished(30000));
        const QByteArray output = process.readAll();
        // Warnings can come with exit code 0, so any output fails the test as well; the merged
        // channels bring in what is written to stderr.
        QVERIFY2(process.exitCode() == 0 && output.trimmed().isEmpty(), output.constData());
    }

    // The entry starts the installed binary by name and names the icon that
    // is installed beside it.
    void entryNamesTheInstalledBinaryAndIcon()
    {
        QFile file(entryPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = file.readAll().split('\n');
        // Whole lines are compared, so an added argument such as "Exec=vantrel %F" would fail too.
        QVERIFY(lines.contains("Exec=vantrel"));
        QVERIFY(lines.contains("Icon=vantrel"));
        QVERIFY(QFile::exists(QStringLiteral(VANTREL_SOURCE_DIR "/resources/desktop/vantrel.svg")));
    }
};

QTEST_GUILESS_MAIN(InstalledDesktopEntryTest)
#include "tst_installeddesktopentry.moc"
