/*
 * Pins down which SQLite file is chosen for the agent and how the sqlite_home setting is taken
 * from raw config.toml bytes. One data table feeds config text straight to the parser; the other
 * builds a temporary home folder with a config, an environment variable and existing files, then
 * compares the resulting path. Together the rows fix the precedence: the setting first, then
 * ZEVEV_SQLITE_HOME, then the default folder with its fallback to an older location. The choice
 * depends on process-wide environment variables, so these are cleared around each test row.
 */
#include "collectors/zevevstatedatabase.h"

#include "support/collectorfixtures.h"

#include <QTest>

using namespace CollectorFixtures;
using namespace Qt::Literals::StringLiterals;

class TestZevevStateDatabase final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before every data row, so a variable set in the developer's shell or by
    // an earlier row cannot steer the next lookup.
    void init()
    {
        qunsetenv("ZEVEV_HOME");
        qunsetenv("ZEVEV_SQLITE_HOME");
    }
    // Clears the same variables afterwards, which also covers rows that leave early through a
    // failed QVERIFY.
    void cleanup() { init(); }

    void sqliteHomeSetting_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QString>("expected"); // empty: none

        QTest::newRow("basic string") << QByteArray("model = \"m\"\nsqlite_home = \"/data/zv\"\n")
                                      << QStringLiteral("/data/zv");
        // TOML does not process escapes between single quotes. The doubled backslash is C++
        // spelling on both sides, so one backslash goes in and one comes out.
        QTest::newRow("literal string keeps backslashes")
            << QByteArray("sqlite_home = '/data/z\\v'") << QStringLiteral("/data/z\\v");
        QTest::newRow("escapes") << QByteArray("sqlite_home = \"/d/a\\\"b\\\\c\\u00e9\\U0001F600\"")
                                 << QStringLiteral("/d/a\"b\\c\u00e9\U0001F600");
        QTest::newRow("comment after the value")
            << QByteArray("sqlite_home = \"/x\" # moved to the big disk\n") << QStringLiteral("/x");
        QTest::newRow("tabs and no spaces") << QByteArray("\tsqlite_home\t=\"/t\"") << QStringLiteral("/t");
        QTest::newRow("quoted key") << QByteArray("\"sqlite_home\" = \"/q\"") << QStringLiteral("/q");
        // The byte-order mark sits before the first key and each line ends in CR LF; neither may
        // hide the key or end up in the value.
        QTest::newRow("CRLF and a byte-order mark")
            << QByteArray("\xEF\xBB\xBFmodel = \"m\"\r\nsqlite_home = \"/w\"\r\n") << QStringLiteral("/w");
        QTest::newRow("top level before a table")
            << QByteArray("sqlite_home = \"/top\"\n[profiles.fast]\nsqlite_home = \"/no\"\n") << QStringLiteral("/top");
        // A scan that looks at single lines would fail here: the multi-line string holds both a
        // table header and a false sqlite_home, and the inline table holds a bracket and a hash
        // inside strings. The real key follows them and is still at top level.
        QTest::newRow("after arrays and multi-line strings") << QByteArray(
            "notify = [\n  \"say\",\n  [1, 2],\n]\nnote = \"\"\"\n[not a table]\nsqlite_home = \"no\"\n\"\"\"\n"
            "rules = { a = \"[\", b = '#' }\nsqlite_home = '~/db'\n")
                                                             << QStringLiteral("~/db");
        QTest::newRow("only inside a table") << QByteArray("[profiles.fast]\nsqlite_home = \"/no\"\n") << QString();
        QTest::newRow("only in an array of tables") << QByteArray("[[mcp]]\nsqlite_home = \"/no\"\n") << QString();
        QTest::newRow("commented out") << QByteArray("# sqlite_home = \"/c\"\n") << QString();
        QTest::newRow("longer key") << QByteArray("sqlite_home_extra = \"/e\"\n") << QString();
        // In TOML this makes sqlite_home a table with a key x, so there is no string to return.
        QTest::newRow("dotted key") << QByteArray("sqlite_home.x = \"/e\"\n") << QString();
        QTest::newRow("empty") << QByteArray("sqlite_home = \"\"\n") << QString();
        QTest::newRow("a number") << QByteArray("sqlite_home = 5\n") << QString();
        // A basic string may not run past the end of its line, so the newline makes the value
        // invalid instead of becoming part of it.
        QTest::newRow("unterminated") << QByteArray("sqlite_home = \"/u\n") << QString();
        QTest::newRow("unknown escape") << QByteArray("sqlite_home = \"/u\\q\"\n") << QString();
        QTest::newRow("short unicode escape") << QByteArray("sqlite_home = \"/u\\u00\"\n") << QString();
        // D800 is half of a surrogate pair and no character by itself, so TOML does not allow it
        // as an escape.
        QTest::newRow("surrogate escape") << QByteArray("sqlite_home = \"/u\\uD800\"\n") << QString();
        QTest::newRow("not UTF-8") << QByteArray("sqlite_home = \"/n\xFF\"\n") << QString();
        QTest::newRow("nothing after the value but junk") << QByteArray("sqlite_home = \"/j\" junk\n") << QString();
        QTest::newRow("empty file") << QByteArray() << QString();
    }
    void sqliteHomeSetting()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, expected);
        // A missing result and an empty string look the same after value_or, since a null QString
        // compares equal to an empty one. Rows that expect nothing therefore accept either.
        QCOMPARE(ZevevStateDatabase::sqliteHomeSetting(config).value_or(QString()), expected);
    }

    // Where the database is read, for each layout the agent leaves.
    void path_data()
    {
        QTest::addColumn<QByteArray>("config"); // config.toml; empty: none
        QTest::addColumn<QString>("variable"); // ZEVEV_SQLITE_HOME; "-": unset
        QTest::addColumn<QStringList>("existing"); // databases that exist, below HOME
        QTest::addColumn<QString>("expected"); // below HOME

        // A marker distinct from the empty string is needed because the "empty variable" row sets
        // the variable to nothing, which must act like an unset one.
        const QString unset = QStringLiteral("-");
        // With no database on disk the answer is still a path, the one in today's layout.
        QTest::newRow("nothing yet") << QByteArray() << unset << QStringList() << u".zevev/sqlite/state_5.sqlite"_s;
        QTest::newRow("today's layout") << QByteArray() << unset << QStringList { u".zevev/sqlite/state_5.sqlite"_s }
                                        << u".zevev/sqlite/state_5.sqlite"_s;
        QTest::newRow("older layout only")
            << QByteArray() << unset << QStringList { u".zevev/state_5.sqlite"_s } << u".zevev/state_5.sqlite"_s;
        QTest::newRow("both layouts") << QByteArray() << unset
                                      << QStringList { u".zevev/state_5.sqlite"_s, u".zevev/sqlite/state_5.sqlite"_s }
                                      << u".zevev/sqlite/state_5.sqlite"_s;
        // The @ stands for the temporary home folder, whose path is known only when the row runs;
        // path() fills it in.
        QTest::newRow("setting") << QByteArray("sqlite_home = \"@/db\"\n") << unset
                                 << QStringList { u"db/state_5.sqlite"_s, u".zevev/sqlite/state_5.sqlite"_s }
                                 << u"db/state_5.sqlite"_s;
        QTest::newRow("setting from the home folder")
            << QByteArray("sqlite_home = \"~/db\"\n") << unset << QStringList() << u"db/state_5.sqlite"_s;
        // A relative folder is resolved against the agent's own folder, not against the home
        // folder or the working directory: "db" becomes .zevev/db.
        QTest::newRow("relative setting")
            << QByteArray("sqlite_home = \"db\"\n") << unset << QStringList() << u".zevev/db/state_5.sqlite"_s;
        QTest::newRow("variable") << QByteArray() << u"@/var"_s
                                  << QStringList { u"var/state_5.sqlite"_s, u".zevev/sqlite/state_5.sqlite"_s }
                                  << u"var/state_5.sqlite"_s;
        QTest::newRow("setting before variable")
            << QByteArray("sqlite_home = \"@/db\"\n") << u"@/var"_s
            << QStringList { u"db/state_5.sqlite"_s, u"var/state_5.sqlite"_s } << u"db/state_5.sqlite"_s;
        QTest::newRow("empty variable") << QByteArray() << QString() << QStringList()
                                        << u".zevev/sqlite/state_5.sqlite"_s;
        QTest::newRow("setting in a table only") << QByteArray("[profiles.x]\nsqlite_home = \"@/db\"\n") << unset
                                                 << QStringList() << u".zevev/sqlite/state_5.sqlite"_s;
        // Only the default layout falls back to the older file: a folder the
        // user names is where the agent writes, database or not.
        QTest::newRow("setting, with only the older file")
            << QByteArray("sqlite_home = \"@/db\"\n") << unset << QStringList { u".zevev/state_5.sqlite"_s }
            << u"db/state_5.sqlite"_s;
        QTest::newRow("variable, with only the older file")
            << QByteArray() << u"@/var"_s << QStringList { u".zevev/state_5.sqlite"_s } << u"var/state_5.sqlite"_s;
        QTest::newRow("relative setting, with only the older file")
            << QByteArray("sqlite_home = \"db\"\n") << unset << QStringList { u".zevev/state_5.sqlite"_s }
            << u".zevev/db/state_5.sqlite"_s;
    }
    void path()
    {
        QFETCH(QByteArray, config);
        QFETCH(QString, variable);
        QFETCH(QStringList, existing);
        QFETCH(QString, expected);
        ScopedHome home;
        QVERIFY(home.isValid());
        // The root keeps its trailing slash for joining names, and chopped(1) drops it again where
        // @ is replaced, so "@/db" turns into the home path plus "/db" without a double slash.
        const QString root = home.home() + QLatin1Char('/');
        if (!config.isEmpty())
            QVERIFY(writeFile(root + u".zevev/config.toml"_s, config.replace('@', root.chopped(1).toUtf8())));
        if (variable != QLatin1String("-"))
            qputenv("ZEVEV_SQLITE_HOME", variable.replace(QLatin1Char('@'), root.chopped(1)).toUtf8());
        // The files hold a bit of header text and no real database, so these rows depend on the
        // files being there, not on their being readable as SQLite.
        for (const QString& file : existing)
            QVERIFY(writeFile(root + file, "SQLite format 3"));
        QCOMPARE(ZevevStateDatabase::path(), root + expected);
    }

    // ZEVEV_HOME takes the place of .zevev both as the folder searched for config.toml and as the
    // base of a relative setting, so "db" ends up in elsewhere/db.
    void movedZevevHomeMovesTheDefault()
    {
        ScopedHome home;
        QVERIFY(home.isValid());
        const QString moved = home.home() + u"/elsewhere"_s;
        qputenv("ZEVEV_HOME", QFile::encodeName(moved));
        QVERIFY(writeFile(moved + u"/config.toml"_s, "sqlite_home = \"db\"\n"));
        QCOMPARE(ZevevStateDatabase::path(), moved + u"/db/state_5.sqlite"_s);
    }
};

QTEST_GUILESS_MAIN(TestZevevStateDatabase)
#include "tst_zevevstatedatabase.moc"
