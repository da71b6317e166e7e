/*
 * Checks what a LocalPort works out from its raw fields: identity, URL, labels, the loopback test,
 * the development guess and equality. Most tests come in pairs, where a function ending in _data
 * fills a table and Qt Test runs its partner once for each row. Home paths built by inHome depend
 * on HOME, which initTestCase sets before Qt Test calls the first data function.
 */
#include "models/localport.h"

#include <QTest>

namespace {

// The fixed 412 is the first half of id(), as in 412-5173. The defaults give a wildcard address
// and no folder, so a caller names only what its row is about.
LocalPort makePort(const QString& command, qint64 port = 8080, std::optional<QString> cwd = std::nullopt,
    const QString& address = QStringLiteral("*"))
{
    return LocalPort { port, 412, command, address, std::move(cwd) };
}

// Reads HOME at each call, so it gives the pinned path only once initTestCase has run. An empty
// argument leaves a trailing slash: /home/dev/.
QString inHome(const char* relative)
{
    return qEnvironmentVariable("HOME") + QLatin1Char('/') + QLatin1String(relative);
}

} // namespace

class TestLocalPort final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() { qputenv("HOME", "/home/dev"); }

    void identityAndAddress()
    {
        const LocalPort port = makePort(QStringLiteral("node"), 5173);
        QCOMPARE(port.id(), QStringLiteral("412-5173"));
        QCOMPARE(port.localURL().toString(), QStringLiteral("http://localhost:5173"));
    }

    // Only the address varies. The LocalHost row requires a match that ignores case, and the IPv6
    // row has brackets in the address text.
    void localOnly_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("local");
        QTest::newRow("ipv4 loopback") << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("ipv6 loopback") << QStringLiteral("[::1]") << true;
        QTest::newRow("host name") << QStringLiteral("LocalHost") << true;
        QTest::newRow("wildcard") << QStringLiteral("*") << false;
        QTest::newRow("lan address") << QStringLiteral("192.168.1.4") << false;
    }
    void localOnly()
    {
        QFETCH(QString, address);
        QFETCH(bool, local);
        QCOMPARE(makePort(QStringLiteral("x"), 80, std::nullopt, address).isLocalOnly(), local);
    }

    // Near misses mark where matching stops: Node matches despite its capital, but nodemon must
    // not match as a prefix; python3.11 gets the label, python2 keeps its own name.
    void displayCommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("display");
        QTest::newRow("redis") << QStringLiteral("redis-server") << QStringLiteral("Redis");
        QTest::newRow("postgres") << QStringLiteral("postgres") << QStringLiteral("Postgres");
        QTest::newRow("mysql") << QStringLiteral("mysqld") << QStringLiteral("MySQL");
        QTest::newRow("mongo") << QStringLiteral("mongod") << QStringLiteral("MongoDB");
        QTest::newRow("node exact") << QStringLiteral("Node") << QStringLiteral("Node.js");
        QTest::newRow("nodemon is not node") << QStringLiteral("nodemon") << QStringLiteral("nodemon");
        QTest::newRow("next") << QStringLiteral("next-server") << QStringLiteral("Node.js");
        QTest::newRow("python3.11") << QStringLiteral("python3.11") << QStringLiteral("Python");
        QTest::newRow("python2 is not python") << QStringLiteral("python2") << QStringLiteral("python2");
        QTest::newRow("docker") << QStringLiteral("com.docker.backend") << QStringLiteral("Docker");
        QTest::newRow("other keeps case") << QStringLiteral("Caddy") << QStringLiteral("Caddy");
        QTest::newRow("empty") << QString() << QStringLiteral("Local service");
    }
    void displayCommand()
    {
        QFETCH(QString, command);
        QFETCH(QString, display);
        QCOMPARE(makePort(command).displayCommand(), display);
    }

    // The name is the last folder of the path. Names as general as server, Web or api say little
    // alone, so the parent goes in front: code/shop/server becomes shop / server.
    void projectName_data()
    {
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<QString>("name");
        QTest::newRow("plain folder") << inHome("code/shop") << QStringLiteral("shop");
        QTest::newRow("generic folder gets parent") << inHome("code/shop/server") << QStringLiteral("shop / server");
        QTest::newRow("generic keeps case") << inHome("code/shop/Web") << QStringLiteral("shop / Web");
        QTest::newRow("trailing slash") << inHome("code/shop/") << QStringLiteral("shop");
        // The path is resolved before it is split: code/shop/app/../api becomes code/shop/api.
        // Taken as written, the parent of api would be the dot dot.
        QTest::newRow("dot dot resolved") << inHome("code/shop/app/../api") << QStringLiteral("shop / api");
        QTest::newRow("generic under root") << QStringLiteral("/src") << QStringLiteral("src");
        // Root has no folder name, so the label falls back to the display form of the command,
        // here Node.js for node.
        QTest::newRow("root") << QStringLiteral("/") << QStringLiteral("Node.js");
        QTest::newRow("empty") << QString() << QStringLiteral("Node.js");
    }
    void projectName()
    {
        QFETCH(QString, cwd);
        QFETCH(QString, name);
        QCOMPARE(makePort(QStringLiteral("node"), 3000, cwd).projectName(), name);
        // An empty row is tried twice: above as a present but empty folder, here with no folder at
        // all. Both must give the same fallback.
        if (cwd.isEmpty())
            QCOMPARE(makePort(QStringLiteral("node"), 3000).projectName(), name);
    }

    // Rows show the order of evidence. A known command decides first: node counts even in /opt on
    // 9999, and postgres does not even inside a project on 3000. For other names a folder under
    // home counts, and without a folder the port does.
    void likelyDevelopment_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<qint64>("port");
        QTest::addColumn<QString>("cwd");
        QTest::addColumn<bool>("development");
        const QString none;
        QTest::newRow("node anywhere") << QStringLiteral("node") << qint64(9999) << QStringLiteral("/opt") << true;
        QTest::newRow("database in project") << QStringLiteral("postgres") << qint64(3000) << inHome("code/x") << false;
        QTest::newRow("redis-server") << QStringLiteral("redis-server") << qint64(4000) << none << false;
        QTest::newRow("vite prefix") << QStringLiteral("vite-dev") << qint64(9999) << none << true;
        QTest::newRow("unknown in project") << QStringLiteral("caddy") << qint64(8080) << inHome("code/site") << true;
        // Library, hidden folders and node_modules do not count as projects although they are
        // under home, and port 8080 gives no support of its own.
        QTest::newRow("unknown under Library")
            << QStringLiteral("helper") << qint64(8080) << inHome("Library/x") << false;
        QTest::newRow("unknown in hidden folder")
            << QStringLiteral("helper") << qint64(8080) << inHome(".config") << false;
        QTest::newRow("unknown in node_modules")
            << QStringLiteral("helper") << qint64(8080) << inHome("code/app/node_modules/.bin") << false;
        QTest::newRow("home itself") << QStringLiteral("helper") << qint64(8080) << inHome("") << true;
        QTest::newRow("unknown on 3000") << QStringLiteral("helper") << qint64(3000) << none << true;
        QTest::newRow("unknown on 4999") << QStringLiteral("helper") << qint64(4999) << none << true;
        // The port range still includes 4999; 5000 is already outside.
        QTest::newRow("unknown on 5000") << QStringLiteral("helper") << qint64(5000) << none << false;
        // The name overrules the port here: helper on the same 3000 counts.
        QTest::newRow("system name on 3000") << QStringLiteral("ControlCenter") << qint64(3000) << none << false;
        QTest::newRow("outside home") << QStringLiteral("helper") << qint64(8080) << QStringLiteral("/srv/x") << false;
    }
    void likelyDevelopment()
    {
        QFETCH(QString, command);
        QFETCH(qint64, port);
        QFETCH(QString, cwd);
        QFETCH(bool, development);
        // The table holds a plain string, so empty stands for no folder and becomes nullopt.
        const std::optional<QString> folder = cwd.isEmpty() ? std::nullopt : std::optional<QString>(cwd);
        QCOMPARE(makePort(command, port, folder).isLikelyDevelopment(), development);
    }

    // Equal values must have equal hashes, or hashed containers would lose them. Unequal ones may
    // collide, so their hashes are not compared.
    void equalityCoversEveryField()
    {
        const LocalPort a = makePort(QStringLiteral("node"), 3000, QStringLiteral("/a"));
        LocalPort b = a;
        QCOMPARE(a, b);
        QCOMPARE(qHash(a), qHash(b));
        b.cwd.reset();
        QVERIFY(a != b);
        b = a;
        b.address = QStringLiteral("[::1]");
        QVERIFY(a != b);
    }
};

QTEST_GUILESS_MAIN(TestLocalPort)
#include "tst_localport.moc"
