/*
 * Checks how installed applications are found and how their desktop entries are parsed, using real
 * files below a temporary root. The XDG variables point the lookup at that root, so applications
 * installed on the machine do not affect the result. Each lookup row describes its files as short
 * strings; platformLookup turns them into entries through app() and writeEntry(), then compares
 * the path and id that were found. The remaining tests cover the parser by itself and the folders
 * used when XDG_DATA_DIRS is unset.
 */
#include "platform/desktopentries.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// "home:cursor.desktop" → $XDG_DATA_HOME/applications/cursor.desktop,
// "sys:..." → the second $XDG_DATA_DIRS entry (the first one stays empty).
void writeEntry(const QString& root, const QString& spec, const QByteArray& body)
{
    const QString where = spec.section(QLatin1Char(':'), 0, 0);
    const QString file = spec.section(QLatin1Char(':'), 1);
    const QString dir = root + QLatin1Char('/') + where + QStringLiteral("/applications");
    QDir().mkpath(dir);
    QFile f(dir + QLatin1Char('/') + file);
    // On failure QVERIFY returns from the enclosing function, which is why this helper returns
    // void; it ends the helper, not the test that called it.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(body);
}

QByteArray app(const QByteArray& name, const QByteArray& extra = {})
{
    // The extra lines go last, still inside the main group, so they can add keys or repeat one
    // that is already there.
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/opt/x\nIcon=x\n" + extra;
}

} // namespace

class TestDesktopEntries final : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_root;

    void useFreshFolders()
    {
        // Entries left by an earlier row could win the lookup of the next one. The removal takes
        // the root itself away too, so it is created again.
        QDir(m_root.path()).removeRecursively();
        QDir().mkpath(m_root.path());
        qputenv("XDG_DATA_HOME", (m_root.path() + QStringLiteral("/home")).toUtf8());
        // Nothing is written below "empty", so each lookup also has to get past a data folder that
        // does not exist.
        qputenv("XDG_DATA_DIRS",
            (m_root.path() + QStringLiteral("/empty:") + m_root.path() + QStringLiteral("/sys")).toUtf8());
    }

private Q_SLOTS:
    void platformLookup_data()
    {
        QTest::addColumn<AgentPlatform>("platform");
        QTest::addColumn<QStringList>("files"); // "where:file=Name[;extra line]"
        QTest::addColumn<QString>("expected"); // "where:file", empty for none

        // The user's folder normally comes first, yet the system entry wins here: a file named by
        // identifier beats one that matches by the app's name, wherever they lie.
        QTest::newRow("identifier before any name") << AgentPlatform::Claude
                                                    << QStringList { QStringLiteral("home:Claude.desktop=Claude"),
                                                           QStringLiteral("sys:com.anthropic.claude.desktop=Claude") }
                                                    << QStringLiteral("sys:com.anthropic.claude.desktop");
        // Both files match by identifier, and the order of the identifiers outranks the order of
        // the folders: the entry in sys is taken over the one in home.
        QTest::newRow("first identifier before second")
            << AgentPlatform::Claude
            << QStringList { QStringLiteral("home:com.anthropic.claude.desktop=Claude"),
                   QStringLiteral("sys:com.anthropic.claudefordesktop.desktop=Claude") }
            << QStringLiteral("sys:com.anthropic.claudefordesktop.desktop");
        QTest::newRow("identifier differing in case")
            << AgentPlatform::Cursor << QStringList { QStringLiteral("sys:com.cursor.cursor.desktop=Cursor Editor") }
            << QStringLiteral("sys:com.cursor.cursor.desktop");
        // The Name is unrelated, so the file name alone has to produce the match.
        QTest::newRow("file named after the app")
            << AgentPlatform::Cursor << QStringList { QStringLiteral("sys:cursor.desktop=Something") }
            << QStringLiteral("sys:cursor.desktop");
        // The reverse case: the file name says nothing, and the match comes from the Name key.
        QTest::newRow("entry whose Name is the app")
            << AgentPlatform::Zevev << QStringList { QStringLiteral("sys:openai-chat.desktop=ChatGPT") }
            << QStringLiteral("sys:openai-chat.desktop");
        QTest::newRow("names in order before folders")
            << AgentPlatform::Zevev
            << QStringList { QStringLiteral("sys:chatgpt.desktop=ChatGPT"), QStringLiteral("home:zv.desktop=Zevev") }
            << QStringLiteral("home:zv.desktop");
        // The system file is written first, so the result cannot come from the order of creation.
        QTest::newRow("user entry overrides system")
            << AgentPlatform::Cursor
            << QStringList { QStringLiteral("sys:cursor.desktop=Cursor"), QStringLiteral("home:cursor.desktop=Cursor") }
            << QStringLiteral("home:cursor.desktop");
        // A hidden entry does not end the search: the file of the same name in the system folder
        // is still found.
        QTest::newRow("hidden entry passed over")
            << AgentPlatform::Cursor
            << QStringList { QStringLiteral("home:cursor.desktop=Cursor;Hidden=true"),
                   QStringLiteral("sys:cursor.desktop=Cursor") }
            << QStringLiteral("sys:cursor.desktop");
        // The entry ends up with Type=Application followed by Type=Link; the later line counts, so
        // no entry is found although the file name fits.
        QTest::newRow("link entry is no application")
            << AgentPlatform::Cursor << QStringList { QStringLiteral("sys:cursor.desktop=Cursor;Type=Link") }
            << QString();
        QTest::newRow("another app's name inside its file only")
            << AgentPlatform::Claude << QStringList { QStringLiteral("sys:notes.desktop=Notes;Comment=Claude") }
            << QString();
        QTest::newRow("nothing installed") << AgentPlatform::Zevev << QStringList() << QString();
    }
    void platformLookup()
    {
        QFETCH(AgentPlatform, platform);
        QFETCH(QStringList, files);
        QFETCH(QString, expected);
        useFreshFolders();
        for (const QString& f : files) {
            const QString spec = f.section(QLatin1Char('='), 0, 0);
            // For "home:cursor.desktop=Cursor;Hidden=true" the spec is "home:cursor.desktop" and
            // the rest splits into "Cursor" and "Hidden=true". Taking everything after the first
            // equals sign keeps the one inside the extra line.
            const QStringList rest = f.section(QLatin1Char('='), 1).split(QLatin1Char(';'));
            QByteArray extra;
            for (qsizetype i = 1; i < rest.size(); ++i)
                extra += rest[i].toUtf8() + '\n';
            // A later Type line overrides the one app() writes.
            writeEntry(m_root.path(), spec, app(rest[0].toUtf8(), extra));
        }
        const auto entry = DesktopEntries::findForPlatform(platform);
        if (expected.isEmpty()) {
            // The message names the unwanted match; the conditional keeps an empty result from
            // being dereferenced while the message is built.
            QVERIFY2(!entry, qPrintable(entry ? entry->path : QString()));
            return;
        }
        QVERIFY(entry);
        const QString where = expected.section(QLatin1Char(':'), 0, 0);
        const QString file = expected.section(QLatin1Char(':'), 1);
        QCOMPARE(entry->path, m_root.path() + QLatin1Char('/') + where + QStringLiteral("/applications/") + file);
        // The id is the file name with its .desktop suffix, not the whole path.
        QCOMPARE(entry->id, file);
    }

    void readsOnlyTheMainGroup()
    {
        useFreshFolders();
        // Each line is a trap for the parser: groups before and after the main one carry their own
        // Name or Icon, Name[de] must not replace the plain Name, blanks around the equals sign
        // are dropped, and the escape \s becomes a space, giving "Cursor App". The %F in Exec is
        // kept as written.
        writeEntry(m_root.path(), QStringLiteral("sys:c.desktop"),
            "# comment\n[Desktop Action new]\nName=Wrong\nIcon=wrong\n"
            "[Desktop Entry]\nName[de]=Falsch\nName = Cursor\\sApp\nIcon=/opt/cursor/icon.png\nExec=cursor %F\n"
            "[Other]\nIcon=later\n");
        const auto entry = DesktopEntries::read(m_root.path() + QStringLiteral("/sys/applications/c.desktop"));
        QVERIFY(entry);
        QCOMPARE(entry->name, QStringLiteral("Cursor App"));
        QCOMPARE(entry->icon, QStringLiteral("/opt/cursor/icon.png"));
        QCOMPARE(entry->exec, QStringLiteral("cursor %F"));

        // Keys outside a main group do not make an entry, and a missing file gives the same empty
        // result.
        writeEntry(m_root.path(), QStringLiteral("sys:none.desktop"), "Name=No group\n");
        QVERIFY(!DesktopEntries::read(m_root.path() + QStringLiteral("/sys/applications/none.desktop")));
        QVERIFY(!DesktopEntries::read(m_root.path() + QStringLiteral("/sys/applications/missing.desktop")));
    }

    void defaultSystemFolders()
    {
        // Both variables stay changed after this test; the tests that write entries set them again
        // through useFreshFolders().
        qunsetenv("XDG_DATA_DIRS");
        qputenv("XDG_DATA_HOME", "/h");
        QCOMPARE(DesktopEntries::applicationDirs(),
            QStringList({ QStringLiteral("/h/applications"), QStringLiteral("/usr/local/share/applications"),
                QStringLiteral("/usr/share/applications") }));
    }
};

QTEST_GUILESS_MAIN(TestDesktopEntries)
#include "tst_desktopentries.moc"
