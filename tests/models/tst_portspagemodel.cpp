/*
 * Checks the ports page's rules from a bare list of listeners up to the strings a user sees, with
 * no real processes or sockets involved. Hand-built listeners go through the search and scope
 * filters, then through grouping into projects, where a group is asked for its ports, its process
 * summary and the port to open. Further tables cover headings, the next free port, the stop dialog
 * and the copy menu. Ports and groups are mostly compared as lists of ids, so order is tested
 * along with membership. The only shared state is the HOME variable, set before the first test.
 */
#include "models/portspagemodel.h"

#include <QTest>

using namespace PortsPageModel;
using namespace Qt::StringLiterals;

namespace {

// "node" is a development server anywhere; "postgres" never is; "sshd" is one
// only on 3000–4999 or inside the home folder.
LocalPort listener(qint64 port, qint32 pid, const QString& command, std::optional<QString> cwd = std::nullopt,
    const QString& address = QStringLiteral("127.0.0.1"))
{
    // LocalPort takes the address ahead of the folder, the reverse of this helper's parameters, so
    // a test that sets an address has to pass a folder too.
    return LocalPort { port, pid, command, address, std::move(cwd) };
}

// An id reads as pid, dash, port: listener(3000, 111, ...) becomes 111-3000.
QStringList ids(const QList<LocalPort>& ports)
{
    QStringList out;
    for (const LocalPort& port : ports)
        out << port.id();
    return out;
}

// A group's id is its folder when it has one, otherwise "process:" and the pid, so expected lists
// can mix /w/a with process:20.
QStringList groupIds(const QList<PortProjectGroup>& groups)
{
    QStringList out;
    for (const PortProjectGroup& group : groups)
        out << group.id;
    return out;
}

// The ports are deliberately out of numeric order (9000 before 80), so a filter that sorted its
// result would fail the comparisons. The capital in /srv/Billing is there for the case-folding
// row.
QList<LocalPort> searchFixture()
{
    return { listener(3000, 111, u"node"_s, u"/srv/shop/web"_s), listener(8030, 222, u"python3"_s),
        listener(9000, 5300, u"ruby"_s, u"/srv/Billing"_s), listener(80, 444, u"nginx"_s),
        listener(5432, 555, u"postgres"_s, u"/var/lib/db"_s, u"127.0.0.1"_s) };
}

} // namespace

// Qt Test calls a slot once for each row that the slot of the same name plus _data adds; slots
// without such a partner run once.
class TestPortsPageModel final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this before the other slots, so code that reads HOME sees /home/ana whatever
    // account runs the tests.
    void initTestCase() { qputenv("HOME", "/home/ana"); }

    void search_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        const QStringList all { u"111-3000"_s, u"222-8030"_s, u"5300-9000"_s, u"444-80"_s, u"555-5432"_s };
        QTest::newRow("empty keeps everything") << QString() << all;
        QTest::newRow("spaces only filter nothing") << u"   \n"_s << all;
        // 30 occurs in port 3000, in port 8030 and in pid 5300; the other two listeners have it in
        // neither number.
        QTest::newRow("digits match inside ports and pids")
            << u"30"_s << QStringList { u"111-3000"_s, u"222-8030"_s, u"5300-9000"_s };
        QTest::newRow("trimmed and case-folded") << u"  WEB \n"_s << QStringList { u"111-3000"_s };
        // The folder is /srv/shop/web, which has no " / " in it, so this row can only match
        // through the project name built from the last two folder parts.
        QTest::newRow("project name") << u"shop / web"_s << QStringList { u"111-3000"_s };
        QTest::newRow("command") << u"NGINX"_s << QStringList { u"444-80"_s };
        QTest::newRow("folder, lower-cased") << u"/srv/billing"_s << QStringList { u"5300-9000"_s };
        QTest::newRow("address is never searched") << u"127.0.0.1"_s << QStringList {};
        QTest::newRow("no match") << u"zzz"_s << QStringList {};
    }
    void search()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QCOMPARE(ids(visiblePorts(searchFixture(), query)), expected);
        // Both functions must trim alike: a query of blanks filters nothing, so it must not count
        // as searching either.
        QCOMPARE(isSearching(query), !query.trimmed().isEmpty());
    }

    void scopeKeepsOrderAndFiltersDevelopment()
    {
        const QList<LocalPort> all = searchFixture();
        // Whole listeners are compared here rather than ids, so a changed folder, command or
        // address would also fail.
        QCOMPARE(scopedPorts(all, true), all);
        // nginx on 80 and postgres are not development servers.
        QCOMPARE(ids(scopedPorts(all, false)), (QStringList { u"111-3000"_s, u"222-8030"_s, u"5300-9000"_s }));
    }

    void grouping()
    {
        // Ports 5174 and 9229 belong to pid 10 and 5173 to pid 11, all in one folder, so grouping
        // has to go by folder before process. The sshd listeners have no folder and are held
        // together by pid 20 alone.
        const QList<LocalPort> ports { listener(5174, 10, u"node"_s, u"/w/a"_s),
            listener(5173, 11, u"node"_s, u"/w/a"_s), listener(9229, 10, u"node"_s, u"/w/a"_s),
            listener(7000, 20, u"sshd"_s), listener(7001, 20, u"sshd"_s) };
        const QList<PortProjectGroup> groups = projectGroups(ports);
        QCOMPARE(groupIds(groups), (QStringList { u"/w/a"_s, u"process:20"_s }));
        // Two processes share one folder; listeners in port order.
        QCOMPARE(ids(groups[0].ports), (QStringList { u"11-5173"_s, u"10-5174"_s, u"10-9229"_s }));
        // The summary counts distinct pids, not listeners: three ports but only pids 10 and 11.
        QCOMPARE(groups[0].processSummary(), u"2 processes"_s);
        QCOMPARE(groups[1].processSummary(), u"1 process"_s);
        // A group formed from a process has no folder to show, and its process:20 id must not leak
        // out as a path.
        QCOMPARE(groups[1].path(u"/home/ana"_s), std::nullopt);
    }

    void groupOrder_data()
    {
        QTest::addColumn<QList<LocalPort>>("ports");
        QTest::addColumn<QStringList>("expected");
        // Port 80 would come first by number, but nginx is no development server, so the vite
        // project is put ahead of it.
        QTest::newRow("development before a lower port") << QList<LocalPort> { listener(80, 1, u"nginx"_s),
            listener(5173, 2, u"vite"_s, u"/w/site"_s) } << QStringList { u"/w/site"_s, u"process:1"_s };
        QTest::newRow("then the lower port")
            << QList<LocalPort> { listener(4000, 1, u"node"_s, u"/w/b"_s), listener(3000, 2, u"node"_s, u"/w/a"_s) }
            << QStringList { u"/w/a"_s, u"/w/b"_s };
        // Both groups tie on port 8080, leaving the name to decide. A case-sensitive comparison
        // would put Zeta first, since capital Z sorts before small a.
        QTest::newRow("then the name, ignoring case") << QList<LocalPort> {
            listener(8080, 1, u"zeta"_s, u"/opt/Zeta"_s), listener(8080, 2, u"alpha"_s, u"/opt/alpha"_s)
        } << QStringList { u"/opt/alpha"_s, u"/opt/Zeta"_s };
    }
    void groupOrder()
    {
        QFETCH(QList<LocalPort>, ports);
        QFETCH(QStringList, expected);
        QCOMPARE(groupIds(projectGroups(ports)), expected);
    }

    void primaryAndInternal_data()
    {
        QTest::addColumn<QList<LocalPort>>("ports");
        QTest::addColumn<QStringList>("primary");
        QTest::addColumn<QStringList>("internal");
        QTest::addColumn<QString>("preferred");
        // Pid and folder stay fixed so that a row's listeners fall into one group, which the test
        // relies on when it reads groups[0].
        const auto at
            = [](qint64 port, const QString& command = u"node"_s) { return listener(port, 7, command, u"/w/p"_s); };
        QTest::newRow("ephemeral ports are internal")
            << QList<LocalPort> { at(3000), at(3001), at(55000) } << QStringList { u"7-3000"_s, u"7-3001"_s }
            << QStringList { u"7-55000"_s } << u"7-3000"_s;
        // The internal range includes its lower bound: 49151 is the last primary port and 49152
        // the first internal one.
        QTest::newRow("49152 itself is internal")
            << QList<LocalPort> { at(49151), at(49152) } << QStringList { u"7-49151"_s } << QStringList { u"7-49152"_s }
            << u"7-49151"_s;
        // A group never ends up without a primary port here: when every port is ephemeral, the
        // lowest, 52000, is promoted and the rest stay internal.
        QTest::newRow("only ephemeral: the lowest is primary")
            << QList<LocalPort> { at(52000), at(60000) } << QStringList { u"7-52000"_s } << QStringList { u"7-60000"_s }
            << u"7-52000"_s;
        // The first listener also on IPv6: one endpoint, so neither copy is internal.
        QTest::newRow("only ephemeral: the lowest on two addresses")
            << QList<LocalPort> { at(52000), listener(52000, 7, u"node"_s, u"/w/p"_s, u"[::1]"_s), at(60000),
                   listener(52000, 9, u"node"_s, u"/w/p"_s) }
            << QStringList { u"7-52000"_s } << QStringList { u"9-52000"_s, u"7-60000"_s } << u"7-52000"_s;
        QTest::newRow("single listener") << QList<LocalPort> { at(62000) } << QStringList { u"7-62000"_s }
                                         << QStringList {} << u"7-62000"_s;
        // Postgres holds the only primary port but cannot be opened as a development server, so
        // the choice moves on to 51000 even though that port is internal.
        QTest::newRow("preferred falls back to an internal development port")
            << QList<LocalPort> { listener(5432, 8, u"postgres"_s, u"/w/p"_s), at(51000) }
            << QStringList { u"8-5432"_s } << QStringList { u"7-51000"_s } << u"7-51000"_s;
        QTest::newRow("no development listener, nothing to open")
            << QList<LocalPort> { listener(5432, 8, u"postgres"_s, u"/var/db"_s) } << QStringList { u"8-5432"_s }
            << QStringList {} << QString();
    }
    void primaryAndInternal()
    {
        QFETCH(QList<LocalPort>, ports);
        QFETCH(QStringList, primary);
        QFETCH(QStringList, internal);
        QFETCH(QString, preferred);
        const QList<PortProjectGroup> groups = projectGroups(ports);
        // QCOMPARE returns from the test on failure, so this line also keeps groups[0] below from
        // reading an empty list.
        QCOMPARE(groups.size(), 1);
        QCOMPARE(ids(groups[0].primaryPorts()), primary);
        QCOMPARE(ids(groups[0].internalPorts()), internal);
        QCOMPARE(groups[0].primaryPortCount(), groups[0].primaryPorts().size());
        QCOMPARE(groups[0].internalPortCount(), internal.size());
        const auto open = groups[0].preferredOpenPort();
        // An absent port is turned into an empty string so that one QString column can express
        // both outcomes; a real id always contains a dash.
        QCOMPARE(open ? open->id() : QString(), preferred);
    }

    void homeAbbreviation_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("shown");
        QTest::newRow("home itself") << u"/home/ana"_s << u"~"_s;
        QTest::newRow("inside home") << u"/home/ana/dev/shop"_s << u"~/dev/shop"_s;
        // /home/anabel begins with the characters of /home/ana, so a plain prefix test would
        // produce ~bel/x. The match has to end at a slash or at the end of the path.
        QTest::newRow("a longer sibling name stays whole") << u"/home/anabel/x"_s << u"/home/anabel/x"_s;
        QTest::newRow("elsewhere") << u"/srv/app"_s << u"/srv/app"_s;
    }
    void homeAbbreviation()
    {
        QFETCH(QString, folder);
        QFETCH(QString, shown);
        // The folder is given both as group id and as the listener's folder, the same pairing
        // projectGroups produces for a project with a folder.
        const PortProjectGroup group { folder, { listener(3000, 1, u"node"_s, folder) } };
        QCOMPARE(group.path(u"/home/ana"_s), std::optional<QString>(shown));
    }

    void runningProjectsCountFoldersAndNames()
    {
        const QList<LocalPort> development { listener(3000, 1, u"node"_s, u"/w/a"_s),
            listener(3001, 2, u"node"_s, u"/w/a"_s), listener(4000, 3, u"node"_s), listener(4001, 4, u"node"_s),
            listener(5000, 5, u"vite"_s, u"/w/b"_s) };
        // Two unnamed Node.js processes are two groups but one project.
        QCOMPARE(runningProjectCount(development), 3);
        // The four groups are /w/a, process:3, process:4 and /w/b. Counting projects merges the
        // two folderless processes because they share a name, which gives three.
        QCOMPARE(projectGroups(development).size(), 4);
        QCOMPARE(runningProjectCount({}), 0);
    }

    void texts_data()
    {
        // The functions under test are called while the table is built, so the test slot only has
        // to compare two strings.
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no projects") << projectSummary(0) << u"No projects running"_s;
        QTest::newRow("one project") << projectSummary(1) << u"1 project running"_s;
        QTest::newRow("three projects") << projectSummary(3) << u"3 projects running"_s;
        QTest::newRow("zero ports") << developmentPortsText(0) << u"\u00b7 0 ports"_s;
        QTest::newRow("one port") << developmentPortsText(1) << u"\u00b7 1 port"_s;
        QTest::newRow("title, projects") << listTitle(false) << u"Running projects"_s;
        QTest::newRow("title, all") << listTitle(true) << u"All listeners"_s;
        // Searching takes precedence over the scope, as this row and the next use different scopes
        // with the same wording. The number shown is the third argument; the 9 does not appear.
        QTest::newRow("searching, none") << listSubtitle(false, true, 0, 9) << u"0 matches"_s;
        QTest::newRow("searching, one") << listSubtitle(true, true, 1, 9) << u"1 match"_s;
        QTest::newRow("projects scope") << listSubtitle(false, false, 4, 4)
                                        << u"Stable endpoints first; worker ports stay tucked away"_s;
        QTest::newRow("all, none") << listSubtitle(true, false, 0, 0) << u"0 user-owned TCP listeners"_s;
        QTest::newRow("all, one") << listSubtitle(true, false, 1, 1) << u"1 user-owned TCP listener"_s;
        QTest::newRow("capsule, one") << portCount(1) << u"1 port"_s;
        QTest::newRow("capsule, many") << portCount(3) << u"3 ports"_s;
        QTest::newRow("internal, one") << internalPortsText(1) << u"1 internal port"_s;
        QTest::newRow("internal, two") << internalPortsText(2) << u"2 internal ports"_s;
        // An active search also decides the empty state, even with the all-listeners scope on.
        QTest::newRow("empty, searching") << emptyState(true, true).title << u"No matching ports"_s;
        QTest::newRow("empty, projects") << emptyState(false, false).title << u"No projects running"_s;
        QTest::newRow("empty, all") << emptyState(true, false).message
                                    << u"Vantrel will show listeners owned by your user account here."_s;
    }
    void texts()
    {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    void nextFreePortCases_data()
    {
        QTest::addColumn<bool>("completed");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<int>("free"); // 0: none
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("copy");
        // The cases are decided in order: an unfinished scan beats the error and the port, a
        // failed scan beats the port, and only then does the port itself matter.
        QTest::newRow("no scan yet, even with a stale error")
            << false << true << 3002 << u"Finding a free port\u2026"_s << QString();
        QTest::newRow("failed scan hides free ports")
            << true << true << 3002 << u"Next port unavailable"_s << QString();
        QTest::newRow("range full") << true << false << 0 << u"Ports 3000\u20133999 are full"_s << QString();
        QTest::newRow("free port") << true << false << 3002 << QString() << u"PORT=3002"_s;
    }
    void nextFreePortCases()
    {
        QFETCH(bool, completed);
        QFETCH(bool, failed);
        QFETCH(int, free);
        QFETCH(QString, message);
        QFETCH(QString, copy);
        // The table stores a plain int, so 0 stands for no port and is turned back into an empty
        // optional here.
        const NextFreePort next = nextFreePort(completed, failed, free ? std::optional<int>(free) : std::nullopt);
        QCOMPARE(next.message, message);
        QCOMPARE(next.copyValue(), copy);
    }

    void stopConfirmation_data()
    {
        QTest::addColumn<QList<LocalPort>>("all");
        QTest::addColumn<QString>("message");
        const LocalPort target = listener(5173, 42, u"node"_s, u"/w/shop/web"_s);
        // Port 3000 belongs to pid 43 and 5173 is the port being stopped, so neither is listed.
        // The remaining two are named in ascending order although 9229 comes first in the input.
        QTest::newRow("other ports of the process, sorted")
            << QList<LocalPort> { listener(9229, 42, u"node"_s), target, listener(5174, 42, u"node"_s),
                   listener(3000, 43, u"node"_s) }
            << u"Vantrel will send a graceful stop signal to Node.js, which owns localhost:5173. This process also "
               "owns :5174, :9229. Unsaved server work may be lost."_s;
        // Six other ports remain once 5173 is left out. The text names 7001 to 7004 and drops 7005
        // and 7006 without saying so.
        QTest::newRow("only the four lowest are named")
            << QList<LocalPort> { target, listener(7006, 42, u"node"_s), listener(7001, 42, u"node"_s),
                   listener(7005, 42, u"node"_s), listener(7002, 42, u"node"_s), listener(7004, 42, u"node"_s),
                   listener(7003, 42, u"node"_s) }
            << u"Vantrel will send a graceful stop signal to Node.js, which owns localhost:5173. This process also "
               "owns :7001, :7002, :7003, :7004. Unsaved server work may be lost."_s;
        QTest::newRow("a single port: no extra sentence")
            << QList<LocalPort> { target }
            << u"Vantrel will send a graceful stop signal to Node.js, which owns localhost:5173. Unsaved server work "
               "may be lost."_s;
    }
    void stopConfirmation()
    {
        QFETCH(QList<LocalPort>, all);
        QFETCH(QString, message);
        // This must stay equal to the target in the data slot; otherwise the message and the list
        // would describe different listeners.
        const LocalPort target = listener(5173, 42, u"node"_s, u"/w/shop/web"_s);
        QCOMPARE(stopConfirmationMessage(target, all), message);
        QCOMPARE(stopTitle(target), u"Stop shop / web?"_s);
        QCOMPARE(stopTitle(std::nullopt), u"Stop local process?"_s);
        QCOMPARE(stopButtonTitle(target), u"Stop process 42"_s);
    }

    void endpointCopyAndMenu_data()
    {
        QTest::addColumn<LocalPort>("port");
        QTest::addColumn<QString>("quickCopy");
        QTest::addColumn<QString>("help");
        QTest::addColumn<QStringList>("menu");
        // Menu entries are written as title=value, with a leading | where a separator comes
        // before. "Copy PORT=5173=PORT=5173" is therefore the title "Copy PORT=5173" with the
        // value "PORT=5173", and the stop entry has an empty value.
        QTest::newRow("development server with a folder")
            << listener(5173, 9, u"node"_s, u"/w/site"_s) << u"http://localhost:5173"_s << u"Copy URL"_s
            << QStringList { u"Copy URL=http://localhost:5173"_s, u"Copy port number=5173"_s,
                   u"Copy PORT=5173=PORT=5173"_s, u"|Show project in File Manager=/w/site"_s,
                   u"|Stop process\u2026="_s };
        QTest::newRow("service without a folder: copies only")
            << listener(5432, 9, u"postgres"_s) << u"localhost:5432"_s << u"Copy address"_s
            << QStringList { u"Copy address=localhost:5432"_s, u"Copy port number=5432"_s,
                   u"Copy PORT=5432=PORT=5432"_s };
        // The two conditions are independent: the folder brings the file manager entry, while
        // stopping is offered only for a development server.
        QTest::newRow("service with a folder: no stop")
            << listener(5432, 9, u"postgres"_s, u"/var/db"_s) << u"localhost:5432"_s << u"Copy address"_s
            << QStringList { u"Copy address=localhost:5432"_s, u"Copy port number=5432"_s,
                   u"Copy PORT=5432=PORT=5432"_s, u"|Show project in File Manager=/var/db"_s };
    }
    void endpointCopyAndMenu()
    {
        QFETCH(LocalPort, port);
        QFETCH(QString, quickCopy);
        QFETCH(QString, help);
        QFETCH(QStringList, menu);
        QCOMPARE(quickCopyValue(port), quickCopy);
        QCOMPARE(copyHelp(port, false), help);
        QCOMPARE(copyHelp(port, true), u"Copied"_s);
        QStringList items;
        for (const PortAction& action : actionMenu(port))
            items << (action.separatorBefore ? u"|"_s : QString()) + action.title + u'=' + action.value;
        QCOMPARE(items, menu);
    }
};

// This main creates a QCoreApplication without a GUI, so the tests run without a display. The moc
// include after it is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestPortsPageModel)
#include "tst_portspagemodel.moc"
