/*
 * Checks how Paths turns environment variables into folders, which names and paths it accepts, and
 * how a tool can be swapped for another program. The cases change a variable and expect the very
 * next call to follow it, so a result must not be kept from an earlier call. The environment
 * belongs to the whole process: what one case leaves set, the next one sees, so a new case must
 * set or unset whatever it depends on.
 */
#include "platform/paths.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class TestPaths final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void locationsFollowTheEnvironment()
    {
        QTemporaryDir dir;
        qputenv("HOME", dir.path().toUtf8());
        // Unset first, since a value inherited from the caller's session would win over the
        // default below HOME.
        qunsetenv("XDG_DATA_HOME");
        QCOMPARE(Paths::appData(), dir.path() + QStringLiteral("/.local/share/Vantrel"));
        qputenv("XDG_DATA_HOME", QByteArray(dir.path().toUtf8() + "/d"));
        QCOMPARE(Paths::appData(), dir.path() + QStringLiteral("/d/Vantrel"));
        // The XDG rules have relative paths ignored, so the expected folder falls back to .config
        // under HOME.
        qputenv("XDG_CONFIG_HOME", "relative/ignored");
        QCOMPARE(Paths::agentAppData(QStringLiteral("Claude")), dir.path() + QStringLiteral("/.config/Claude"));
        QCOMPARE(Paths::dotFolder(QStringLiteral(".claude")), dir.path() + QStringLiteral("/.claude"));
    }

    // The agents' own variables move their folders; a value the agent could
    // not mean from here (relative) leaves the usual folder.
    void agentHomes_data()
    {
        QTest::addColumn<QByteArray>("claudeConfigDir");
        QTest::addColumn<QByteArray>("zevevHome");
        QTest::addColumn<QString>("claude"); // relative to HOME when it starts with "~"
        QTest::addColumn<QString>("zevev");
        // On Unix qputenv stores an empty value here and does not remove the variable, so empty
        // has to count as unset.
        QTest::newRow("unset") << QByteArray() << QByteArray() << QStringLiteral("~/.claude")
                               << QStringLiteral("~/.zevev");
        // The first value ends in a slash and the expected path does not: the result is cleaned.
        QTest::newRow("absolute") << QByteArray("/srv/agents/claude/") << QByteArray("/srv/agents/zevev")
                                  << QStringLiteral("/srv/agents/claude") << QStringLiteral("/srv/agents/zevev");
        // No shell has expanded this ~, so Paths has to put HOME in its place.
        QTest::newRow("from home") << QByteArray("~/cfg/claude") << QByteArray("~/cfg/zevev")
                                   << QStringLiteral("~/cfg/claude") << QStringLiteral("~/cfg/zevev");
        QTest::newRow("relative") << QByteArray("cfg") << QByteArray("cfg") << QStringLiteral("~/.claude")
                                  << QStringLiteral("~/.zevev");
    }
    void agentHomes()
    {
        QFETCH(QByteArray, claudeConfigDir);
        QFETCH(QByteArray, zevevHome);
        QFETCH(QString, claude);
        QFETCH(QString, zevev);
        QTemporaryDir dir;
        qputenv("HOME", dir.path().toUtf8());
        qputenv("CLAUDE_CONFIG_DIR", claudeConfigDir);
        qputenv("ZEVEV_HOME", zevevHome);
        // With a home of /tmp/x, "~/cfg/claude" becomes "/tmp/x/cfg/claude"; a row without ~
        // passes unchanged.
        const auto expanded = [&dir](QString path) { return path.replace(u'~', dir.path()); };
        QCOMPARE(Paths::claudeHome(), expanded(claude));
        QCOMPARE(Paths::zevevHome(), expanded(zevev));
        qunsetenv("CLAUDE_CONFIG_DIR");
        qunsetenv("ZEVEV_HOME");
    }

    void plainFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("uuid") << QStringLiteral("3f2a-bc.jsonl") << true;
        QTest::newRow("dotdot") << QStringLiteral("..") << false;
        // Two dots are refused anywhere in the name, even where they do not lead upwards.
        QTest::newRow("embedded dotdot") << QStringLiteral("a..b") << false;
        QTest::newRow("slash") << QStringLiteral("a/b") << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("space") << QStringLiteral("a b") << false;
        QTest::newRow("dot") << QStringLiteral(".") << false;
    }
    void plainFileNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(Paths::isPlainFileName(name), plain);
    }

    void insideFolderFollowsLinks()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkpath(QStringLiteral("a/b"));
        // Shares its first letter with "a" on purpose: a bare prefix comparison would take
        // ".../ab" for something inside ".../a".
        QDir(dir.path()).mkpath(QStringLiteral("ab"));
        // The target comes first: a/escape points to the sibling ab, so its text lies inside a but
        // its content does not.
        QFile::link(dir.path() + QStringLiteral("/ab"), dir.path() + QStringLiteral("/a/escape"));
        const QString a = dir.path() + QStringLiteral("/a");
        QVERIFY(Paths::isInside(a, a + QStringLiteral("/b")));
        // A file that does not exist yet still counts by where it would be. QFileInfo's canonical
        // path is empty for such a file, so that alone cannot decide it.
        QVERIFY(Paths::isInside(a, a + QStringLiteral("/missing.txt")));
        QVERIFY(!Paths::isInside(a, a));
        QVERIFY(!Paths::isInside(a, dir.path() + QStringLiteral("/ab")));
        QVERIFY(!Paths::isInside(a, a + QStringLiteral("/../ab")));
        QVERIFY(!Paths::isInside(a, a + QStringLiteral("/escape")));
    }

    void toolOverride()
    {
        qputenv("VANTREL_TOOL_LSOF", "/tmp/fake-lsof");
        // This case creates no such file: the override is returned as given.
        QCOMPARE(Paths::tool(QStringLiteral("lsof")), QStringLiteral("/tmp/fake-lsof"));
        qunsetenv("VANTREL_TOOL_LSOF");
        QCOMPARE(Paths::tool(QStringLiteral("no-such-tool-here"), QStringLiteral("/x")), QStringLiteral("/x"));
    }
};

QTEST_GUILESS_MAIN(TestPaths)
#include "tst_paths.moc"
