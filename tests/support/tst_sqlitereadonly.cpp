/*
 * Runs read-only queries against small databases that the test builds itself and checks the rows,
 * the error codes and that nothing on disk changed. Owner and createFixture write the databases
 * over a separate writable connection, and init rebuilds the main one before each test function
 * and data row. Tests that must prove a file untouched take digest and folderListing before the
 * query and compare them afterwards. The temporary folder lasts for the whole run, so a test that
 * makes other files there has to remove them or allow for them.
 */
#include "support/sqlitereadonly.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

using SQLiteReadonly::ErrorCode;

namespace {

// A writable connection of the test's own, standing in for the program that
// owns the database.
class Owner {
public:
    explicit Owner(const QString& path)
    {
        // The UTF-8 copy of the path lives until the end of this statement, which is long enough
        // for the call. SQLITE_OPEN_CREATE lets createFixture start from no file at all.
        sqlite3_open_v2(path.toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    }
    // Closing rolls back a transaction that is still open and drops its locks, so an Owner's scope
    // decides how long a database stays locked. Closing a null handle does nothing.
    ~Owner() { sqlite3_close(m_db); }
    Owner(const Owner&) = delete;
    Owner& operator=(const Owner&) = delete;

    // Runs one or more statements separated by semicolons and stops at the first that fails. QFAIL
    // marks the test as failed but returns only from this method, so the caller carries on.
    void exec(const char* sql)
    {
        char* message = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            // SQLite allocated the message, so the text is copied before sqlite3_free and only
            // then reported.
            const QString text = QString::fromUtf8(message);
            sqlite3_free(message);
            QFAIL(qPrintable(text));
        }
    }

private:
    sqlite3* m_db = nullptr;
};

// The rows cover the cases the queries look at: a NULL and an empty note, a quote (x''y is stored
// as x'y) and a token count beyond 32 bits. Write-ahead mode is stored in the database file, so it
// still holds for connections opened after this owner has closed.
void createFixture(const QString& path, bool wal = false)
{
    Owner owner(path);
    if (wal)
        owner.exec("PRAGMA journal_mode=WAL");
    owner.exec("CREATE TABLE threads(id TEXT, cwd TEXT, tokens INTEGER, rate REAL, note TEXT);"
               "INSERT INTO threads VALUES('t1', '/work/a', 1200, 0.5, NULL);"
               "INSERT INTO threads VALUES('t2', '/work/b', 34, 2.0, 'x''y');"
               "INSERT INTO threads VALUES('t3', '/work/c', 9000000000, 1.25, '');");
}

// A file that cannot be opened gives an empty array, which never equals the 32-byte hash of a file
// that was read.
QByteArray digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256);
}

// Hidden files are included and the order is by name, so two listings can be compared directly and
// any side file shows up.
QStringList folderListing(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

} // namespace

class TestSQLiteReadonly final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Only state.sqlite is made anew here. Without the removal, CREATE TABLE would fail on the
    // table left by the previous test.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("state.sqlite"));
        QFile::remove(m_path);
        createFixture(m_path);
    }

    void rowsAreText()
    {
        const auto rows
            = SQLiteReadonly::query(m_path, QStringLiteral("SELECT id, tokens, rate, note FROM threads ORDER BY id"));
        QVERIFY2(rows.ok(), qPrintable(rows.error().description));
        QCOMPARE(rows->size(), 3);
        const SQLiteReadonly::Row& first = rows->at(0);
        QCOMPARE(first.value(QStringLiteral("id")), QStringLiteral("t1"));
        QCOMPARE(first.value(QStringLiteral("tokens")), QStringLiteral("1200"));
        QCOMPARE(first.value(QStringLiteral("rate")), QStringLiteral("0.5"));
        QVERIFY(first.contains(QStringLiteral("note"))); // NULL is present, as empty text
        QVERIFY(first.value(QStringLiteral("note")).isEmpty());
        QCOMPARE(rows->at(1).value(QStringLiteral("note")), QStringLiteral("x'y"));
        // Does not fit in 32 bits, whose signed limit is 2147483647, so a narrowing read would
        // show here.
        QCOMPARE(rows->at(2).value(QStringLiteral("tokens")), QStringLiteral("9000000000"));
    }

    void repeatedColumnNameKeepsTheLaterValue()
    {
        const auto rows
            = SQLiteReadonly::query(m_path, QStringLiteral("SELECT id AS v, cwd AS v FROM threads LIMIT 1"));
        QVERIFY(rows.ok());
        // Both columns are called v: the id t1 comes first and the cwd /work/a second, and the row
        // ends up with one key that holds the second.
        QCOMPARE(rows->at(0), SQLiteReadonly::Row({ { QStringLiteral("v"), QStringLiteral("/work/a") } }));
    }

    void boundValuesAreNeverSql_data()
    {
        QTest::addColumn<QStringList>("bindings");
        QTest::addColumn<QStringList>("ids");
        QTest::newRow("plain") << QStringList { QStringLiteral("/work/b") } << QStringList { QStringLiteral("t2") };
        // Pasted into the SQL, this text would turn the condition into one that is true for all
        // three rows. As a bound value it is merely a folder that no row has.
        QTest::newRow("quote and injection") << QStringList { QStringLiteral("x' OR '1'='1") } << QStringList {};
        QTest::newRow("statement break") << QStringList { QStringLiteral("/work/a'; DROP TABLE threads; --") }
                                         << QStringList {};
        QTest::newRow("non-ASCII") << QStringList { QStringLiteral("/work/\u00e4\u6f22") } << QStringList {};
    }
    void boundValuesAreNeverSql()
    {
        QFETCH(QStringList, bindings);
        QFETCH(QStringList, ids);
        const auto rows = SQLiteReadonly::query(
            m_path, QStringLiteral("SELECT id FROM threads WHERE cwd = ?1 ORDER BY id"), bindings);
        QVERIFY2(rows.ok(), qPrintable(rows.error().description));
        QStringList found;
        for (const auto& row : *rows)
            found << row.value(QStringLiteral("id"));
        QCOMPARE(found, ids);
        // A DROP TABLE that had been run would make this count fail, and the bindings must leave
        // all three rows in place.
        QCOMPARE(SQLiteReadonly::query(m_path, QStringLiteral("SELECT count(*) AS n FROM threads"))
                     ->at(0)
                     .value(QStringLiteral("n")),
            QStringLiteral("3"));
    }

    // File names are taken relative to the temporary folder by failures(). In the part-way case,
    // -9223372036854775807 - 1 is the smallest 64-bit integer; its absolute value has no 64-bit
    // form, so SQLite's abs() raises an error on t3, after t1 and t2 have come out.
    void failures_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sql");
        QTest::addColumn<QStringList>("bindings");
        QTest::addColumn<int>("code");
        const QString select = QStringLiteral("SELECT id FROM threads");
        QTest::newRow("missing file") << QStringLiteral("absent.sqlite") << select << QStringList {}
                                      << int(ErrorCode::OpenFailed);
        QTest::newRow("empty path") << QString() << select << QStringList {} << int(ErrorCode::OpenFailed);
        // SQLite does not read the file's contents when it opens it, so a file that is no database
        // is noticed only when a statement is prepared.
        QTest::newRow("not a database") << QStringLiteral("plain.txt") << select << QStringList {}
                                        << int(ErrorCode::PrepareFailed);
        QTest::newRow("syntax error") << QStringLiteral("state.sqlite") << QStringLiteral("SELEC id FROM threads")
                                      << QStringList {} << int(ErrorCode::PrepareFailed);
        QTest::newRow("unknown table") << QStringLiteral("state.sqlite") << QStringLiteral("SELECT * FROM nope")
                                       << QStringList {} << int(ErrorCode::PrepareFailed);
        // The statement has no parameter, so a single binding is already one too many.
        QTest::newRow("too many bindings") << QStringLiteral("state.sqlite") << select
                                           << QStringList { QStringLiteral("x") } << int(ErrorCode::PrepareFailed);
        // A DELETE compiles on a read-only connection and is refused only when it is stepped,
        // hence ReadFailed and not PrepareFailed.
        QTest::newRow("write refused") << QStringLiteral("state.sqlite") << QStringLiteral("DELETE FROM threads")
                                       << QStringList {} << int(ErrorCode::ReadFailed);
        // The third row overflows while stepping: two rows were already read.
        QTest::newRow("fails part-way")
            << QStringLiteral("state.sqlite")
            << QStringLiteral("SELECT CASE WHEN id = 't3' THEN abs(-9223372036854775807 - 1) ELSE id END AS v "
                              "FROM threads ORDER BY id")
            << QStringList {} << int(ErrorCode::ReadFailed);
    }
    void failures()
    {
        QFETCH(QString, file);
        QFETCH(QString, sql);
        QFETCH(QStringList, bindings);
        QFETCH(int, code);
        QFile text(m_dir.filePath(QStringLiteral("plain.txt")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        // The file must not be empty, because SQLite accepts an empty file as an empty database.
        text.write(QByteArray(2048, 'x'));
        text.close();
        // Taken after plain.txt is written, so that the test's own file is in both listings.
        const QStringList before = folderListing(m_dir.path());
        const QByteArray hash = digest(m_path);

        // An empty name has to stay an empty path; filePath would turn it into the folder itself.
        const QString path = file.isEmpty() ? QString() : m_dir.filePath(file);
        const auto rows = SQLiteReadonly::query(path, sql, bindings);
        QVERIFY(!rows.ok());
        QCOMPARE(int(rows.error().code), code);
        QVERIFY(!rows.error().description.isEmpty());
        QCOMPARE(SQLiteReadonly::Error::domain(), QStringLiteral("SQLiteReadonly"));
        QCOMPARE(folderListing(m_dir.path()), before); // opening read-only never creates a file
        QCOMPARE(digest(m_path), hash);
    }

    void emptyResultIsNotAFailure()
    {
        const auto rows = SQLiteReadonly::query(m_path, QStringLiteral("SELECT id FROM threads WHERE tokens < 0"));
        QVERIFY(rows.ok());
        QVERIFY(rows->isEmpty());
    }

    void bodyFailurePassesThrough()
    {
        const auto outcome = SQLiteReadonly::withConnection(m_path, [](sqlite3* connection) {
            using Outcome = Result<int, SQLiteReadonly::Error>;
            // A null connection returns success on purpose, so the check that the outcome failed
            // would catch it.
            if (!connection)
                return Outcome(0);
            return Outcome::failure({ ErrorCode::ReadFailed, QStringLiteral("no key") });
        });
        QVERIFY(!outcome.ok());
        QCOMPARE(outcome.error().description, QStringLiteral("no key"));
        // Every connection was closed: the owner can take the database for itself.
        Owner owner(m_path);
        owner.exec("BEGIN EXCLUSIVE; COMMIT;");
    }

    // Each name would mean something else if it were put unescaped into a file: URI: ?mode=rwc
    // would be a parameter, #b a fragment, and %41 the letter A, which gives 100A.sqlite.
    void awkwardFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("query in name") << QStringLiteral("db?mode=rwc");
        QTest::newRow("fragment in name") << QStringLiteral("a#b.sqlite");
        QTest::newRow("escape in name") << QStringLiteral("100%41.sqlite");
        QTest::newRow("space and non-ASCII") << QStringLiteral("Caf\u00e9 state.sqlite");
    }
    void awkwardFileNames()
    {
        QFETCH(QString, name);
        const QString path = m_dir.filePath(name);
        createFixture(path);
        const QStringList before = folderListing(m_dir.path());
        const auto rows = SQLiteReadonly::query(path, QStringLiteral("SELECT count(*) AS n FROM threads"));
        QVERIFY2(rows.ok(), qPrintable(rows.error().description));
        QCOMPARE(rows->at(0).value(QStringLiteral("n")), QStringLiteral("3"));
        // A misread name that opened or created some other file would add an entry here.
        QCOMPARE(folderListing(m_dir.path()), before);
        // The folder is shared by the data rows, so the extra database goes before the next one.
        QVERIFY(QFile::remove(path));
    }

    void queriesLeaveTheDatabaseUntouched()
    {
        const QByteArray hash = digest(m_path);
        const QStringList before = folderListing(m_dir.path());
        for (const char* sql : { "SELECT * FROM threads", "SELECT count(*) FROM threads", "PRAGMA user_version",
                 "SELECT name FROM sqlite_master" })
            QVERIFY(SQLiteReadonly::query(m_path, QString::fromLatin1(sql)).ok());
        // Both writes must be reported as failures, and the digest and listing below show that
        // they also left no trace.
        QVERIFY(!SQLiteReadonly::query(m_path, QStringLiteral("UPDATE threads SET tokens = 0")).ok());
        QVERIFY(!SQLiteReadonly::query(m_path, QStringLiteral("CREATE TABLE extra(a)")).ok());
        QCOMPARE(digest(m_path), hash);
        QCOMPARE(folderListing(m_dir.path()), before); // no journal, WAL or shared-memory file appeared
    }

    void writeLockedDatabase_data()
    {
        QTest::addColumn<bool>("wal");
        QTest::newRow("rollback journal") << false;
        QTest::newRow("write-ahead log") << true;
    }
    // While the owner holds a write lock, a query answers with the committed
    // rows or fails as an error; it never passes for an empty result.
    void writeLockedDatabase()
    {
        QFETCH(bool, wal);
        const QString path = m_dir.filePath(QStringLiteral("locked.sqlite"));
        // The previous data row leaves its database here, and init does not remove it. The side
        // files go too, since an old log does not belong beside a new database.
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-wal"));
        QFile::remove(path + QStringLiteral("-shm"));
        createFixture(path, wal);
        Owner owner(path);
        // In rollback mode the exclusive lock shuts out readers. In write-ahead mode it stops
        // other writers only, and a reader goes on seeing the last committed state, without t4.
        owner.exec("BEGIN EXCLUSIVE; INSERT INTO threads VALUES('t4', '/work/d', 1, 1.0, NULL);");
        const QByteArray hash = digest(path);

        const auto rows = SQLiteReadonly::query(path, QStringLiteral("SELECT id FROM threads ORDER BY id"));
        if (rows.ok()) {
            QCOMPARE(rows->size(), 3); // the uncommitted row is not seen
        } else {
            QVERIFY(rows.error().code == ErrorCode::ReadFailed || rows.error().code == ErrorCode::PrepareFailed);
            QVERIFY(!rows.error().description.isEmpty());
        }
        if (!wal)
            QVERIFY(!rows.ok()); // an exclusive lock in rollback mode admits no reader
        QCOMPARE(digest(path), hash);

        owner.exec("COMMIT");
        const auto after = SQLiteReadonly::query(path, QStringLiteral("SELECT id FROM threads"));
        QVERIFY(after.ok());
        // Three fixture rows and t4. The owner is still open, so in write-ahead mode the new row
        // may be in the log only, and the reader has to look there as well.
        QCOMPARE(after->size(), 4);
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
};

QTEST_GUILESS_MAIN(TestSQLiteReadonly)
#include "tst_sqlitereadonly.moc"
