/*
 * Checks the command palette's logic without any widgets: building the command list from a
 * PaletteInputs value, filtering it by a query and moving the selection through it. The helpers
 * make inputs with fixed ports and agents, and lists are compared by command id, so order and
 * membership are tested apart from the wording. Titles, subtitles and icons are checked separately
 * on a few commands from the full list.
 */
#include "ui/commandpalette/palettecommand.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A port whose working directory ends in "shop", the name expected in its title. Its command id
// joins pid and port number, so port(5173, 42) becomes open-port-42-5173.
LocalPort port(int number, qint32 pid)
{
    LocalPort p;
    p.port = number;
    p.pid = pid;
    p.command = u"node"_s;
    p.address = u"127.0.0.1"_s;
    p.cwd = u"/home/dev/code/shop"_s;
    return p;
}

QStringList ids(const QList<PaletteCommand>& commands)
{
    QStringList out;
    for (const PaletteCommand& c : commands)
        out << c.id;
    return out;
}

// The page commands in their expected order; they open the list whatever the inputs are.
const QStringList navigation { u"nav-overview"_s, u"nav-agents"_s, u"nav-ports"_s, u"nav-usage"_s, u"nav-models"_s,
    u"nav-sync"_s, u"nav-chat"_s, u"nav-profile"_s };

// Inputs that bring out the optional commands: two ports, a free port to copy, a selected day
// other than today, a signed-in user and two working agents.
PaletteInputs everything()
{
    PaletteInputs in;
    in.developmentPorts = { port(5173, 42), port(8080, 7) };
    in.nextFreePort = 3001;
    in.selectedDayIsToday = false;
    in.signedIn = true;
    AgentSession agent;
    agent.id = u"claude:abc"_s;
    agent.platform = AgentPlatform::Claude;
    agent.name = u"Refactor parser"_s;
    // Repeats a prefix on purpose. Dropping both "claude-" parts leaves "gpt-x-", and dropping
    // "gpt-" leaves "x-", the text expected in the subtitle.
    agent.model = u"claude-gpt-x-claude-"_s;
    AgentSession bare = agent;
    bare.id = u"zevev:t"_s;
    bare.platform = AgentPlatform::Zevev;
    // Covers an agent without a model: its subtitle keeps the platform name and the separator with
    // nothing after them.
    bare.model.reset();
    in.workingAgents = { agent, bare };
    return in;
}

} // namespace

class TestPaletteCommand final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void buildsTheListInOrder_data()
    {
        QTest::addColumn<PaletteInputs>("inputs");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("minimal") << PaletteInputs {}
                                 << navigation + QStringList { u"refresh"_s, u"settings"_s, u"quit"_s };
        // The optional commands go between refresh and settings, while the agents' focus commands
        // come after quit. Ports and agents keep their input order.
        QTest::newRow("everything") << everything()
                                    << navigation
                + QStringList { u"refresh"_s, u"copy-next-port"_s, u"open-port-42-5173"_s, u"open-port-7-8080"_s,
                      u"today"_s, u"sync"_s, u"settings"_s, u"quit"_s, u"focus-claude:abc"_s, u"focus-zevev:t"_s };
    }
    void buildsTheListInOrder()
    {
        QFETCH(PaletteInputs, inputs);
        QTEST(ids(CommandPalette::build(inputs)), "expected");
    }

    void commandTexts()
    {
        const QList<PaletteCommand> commands = CommandPalette::build(everything());
        // Returns a copy of the command. The id must be in the list, because the result of find()
        // is dereferenced unchecked.
        const auto byId = [&commands](const QString& id) { return *CommandPalette::find(commands, id); };
        const PaletteCommand sync = byId(u"nav-sync"_s);
        QCOMPARE(sync.title, u"Go to Cloud Sync"_s);
        QCOMPARE(sync.systemImage, u"icloud.and.arrow.up"_s);
        QCOMPARE(sync.page, SidebarItem::Sync);
        const PaletteCommand copy = byId(u"copy-next-port"_s);
        QCOMPARE(copy.title, u"Copy next free port (:3001)"_s);
        QCOMPARE(copy.subtitle, u"Copy PORT=3001"_s);
        QCOMPARE(copy.category, u"Ports"_s);
        const PaletteCommand open = byId(u"open-port-42-5173"_s);
        QCOMPARE(open.title, u"Open shop on :5173"_s);
        QCOMPARE(open.subtitle, u"http://localhost:5173"_s);
        QCOMPARE(open.url, QUrl(u"http://localhost:5173"_s));
        const PaletteCommand focus = byId(u"focus-claude:abc"_s);
        QCOMPARE(focus.title, u"Focus Refactor parser"_s);
        QCOMPARE(focus.subtitle, u"Claude · x-"_s);
        QCOMPARE(focus.platform, AgentPlatform::Claude);
        QCOMPARE(focus.systemImage, u"brain.head.profile"_s);
        QCOMPARE(byId(u"focus-zevev:t"_s).subtitle, u"Zevev · "_s);
        QCOMPARE(byId(u"focus-zevev:t"_s).systemImage, u"terminal"_s);
        QVERIFY(byId(u"quit"_s).subtitle.isEmpty());
        QCOMPARE(CommandPalette::portClipboardText(3001), u"PORT=3001"_s);
    }

    // Feeds 25 ports and expects the first 20 in input order. The last one kept has index 19,
    // hence pid 119 and port 4019.
    void listsAtMostTwentyPorts()
    {
        PaletteInputs in;
        for (int i = 0; i < 25; ++i)
            in.developmentPorts << port(4000 + i, 100 + i);
        const QStringList listed = ids(CommandPalette::build(in)).filter(u"open-port-"_s);
        QCOMPARE(listed.size(), 20);
        QCOMPARE(listed.first(), u"open-port-100-4000"_s);
        QCOMPARE(listed.last(), u"open-port-119-4019"_s);
    }

    void filters_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");

        const QStringList all = ids(CommandPalette::build(everything()));
        QTest::newRow("empty") << QString() << all;
        // A query of nothing but white space counts as empty and keeps the whole list.
        QTest::newRow("spaces and tabs only") << u" \t "_s << all;
        // Surrounding spaces and letter case are ignored. The copy command has "port" but not
        // "ports" in its title and subtitle, so it is found through its category, "Ports".
        QTest::newRow("ports, any case, by title or category")
            << u"  PoRtS "_s
            << QStringList { u"nav-ports"_s, u"copy-next-port"_s, u"open-port-42-5173"_s, u"open-port-7-8080"_s };
        QTest::newRow("by subtitle") << u"localhost:80"_s << QStringList { u"open-port-7-8080"_s };
        QTest::newRow("no match") << u"zzz"_s << QStringList {};
        // Read as a pattern this would match "Go to Cloud Sync"; taken literally it matches
        // nothing.
        QTest::newRow("plain substring, no pattern") << u"go to c.*"_s << QStringList {};
    }
    void filters()
    {
        QFETCH(QString, query);
        QTEST(ids(CommandPalette::filter(CommandPalette::build(everything()), query)), "expected");
    }

    // The selection stops at both ends without wrapping. If nothing is selected, or the selected
    // id is no longer listed, either direction lands on the first command.
    void movesTheSelection_data()
    {
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("expected");

        const QStringList three { u"a"_s, u"b"_s, u"c"_s };
        QTest::newRow("down") << three << u"a"_s << 1 << u"b"_s;
        QTest::newRow("down at the end stays") << three << u"c"_s << 1 << u"c"_s;
        QTest::newRow("up at the top stays") << three << u"a"_s << -1 << u"a"_s;
        QTest::newRow("no selection, down") << three << QString() << 1 << u"a"_s;
        QTest::newRow("no selection, up") << three << QString() << -1 << u"a"_s;
        QTest::newRow("selection filtered out") << three << u"gone"_s << 1 << u"a"_s;
        // With no commands there is nothing to select, even though an id was selected before.
        QTest::newRow("empty list") << QStringList {} << u"a"_s << 1 << QString();
    }
    void movesTheSelection()
    {
        QFETCH(QStringList, listed);
        QFETCH(QString, selected);
        QFETCH(int, step);
        QList<PaletteCommand> commands;
        for (const QString& id : listed)
            commands.append({ id, id });
        // An empty string in the table stands for no selection; value_or() below turns a missing
        // result back into an empty string for the comparison.
        const std::optional<QString> current = selected.isEmpty() ? std::nullopt : std::optional(selected);
        QTEST(CommandPalette::moveSelection(commands, current, step).value_or(QString()), "expected");
    }
};

QTEST_MAIN(TestPaletteCommand)
#include "tst_palettecommand.moc"
