/*
 * Tests the rules behind the sidebar: how sessions are gathered into project groups, how many of
 * them show, which status mark and menu text a session gets, and how the account's name, initials
 * and handle are derived. Most tests are tables: a _data slot fills the rows and Qt runs the slot
 * of the same name once per row. chat() builds the sessions, and describe() flattens groups into
 * strings that show path, label and session order at once. The one test that reads the machine's
 * real account checks only general properties.
 */
#include "ui/dashboard/localuser.h"
#include "ui/dashboard/sidebargroups.h"

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QDateTime base = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// A conversation in `folder` whose last activity is `minutes` after the base time.
ChatSession chat(const QString& id, const QString& folder, int minutes, bool withMessage = true)
{
    ChatSession session;
    session.id = id;
    session.projectURL = QUrl::fromLocalFile(folder);
    session.startedAt = base;
    // With a message, the start time stays at the base and the message carries the offset; without
    // one, the start time carries it. Sorting by the wrong field would see equal times and give a
    // different order.
    if (withMessage) {
        ChatMessage message;
        message.id = id + u"-m"_s;
        message.timestamp = base.addSecs(60 * minutes);
        session.messages = { message };
    } else {
        session.startedAt = base.addSecs(60 * minutes);
    }
    return session;
}

QStringList ids(const QList<ChatSession>& sessions)
{
    QStringList out;
    for (const ChatSession& s : sessions)
        out << s.id;
    return out;
}

QStringList describe(const QList<SidebarProjectGroup>& groups)
{
    QStringList out;
    // One string per group, such as "/p/new [new] b,d,c", so a failed comparison shows a wrong
    // path, label or order directly.
    for (const SidebarProjectGroup& g : groups)
        out << g.path + u" ["_s + g.label + u"] "_s + ids(g.sessions).join(u',');
    return out;
}

} // namespace

class TestSidebarGroups final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void groups_data()
    {
        QTest::addColumn<QList<ChatSession>>("sessions");
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("none") << QList<ChatSession> {} << QStringList {};
        // The four spellings clean to one path. Minutes 1, 3, 2 and 0 for a, b, c and d give the
        // newest-first order b,c,a,d.
        QTest::newRow("trailing slash, dot and dot-dot share a group") << QList { chat(u"a"_s, u"/u/ana/shop"_s, 1),
            chat(u"b"_s, u"/u/ana/shop/"_s, 3), chat(u"c"_s, u"/u/ana/./shop"_s, 2),
            chat(u"d"_s, u"/u/ana/x/../shop"_s, 0) } << QStringList { u"/u/ana/shop [shop] b,c,a,d"_s };
        // a comes first in the input, so its raw last part ".." becomes the label, even though b
        // is newer and is listed first within the group.
        QTest::newRow("the label is the first conversation's own folder name")
            << QList { chat(u"a"_s, u"/u/ana/x/.."_s, 1), chat(u"b"_s, u"/u/ana"_s, 2) }
            << QStringList { u"/u/ana [..] b,a"_s };
        // b and d are both at minute 9 and keep their input order, with c at minute 5 after them.
        // The group's newest session places it, so /p/new at 9 comes before /p/old at 1.
        QTest::newRow("groups newest first, equal times keep the store's order")
            << QList { chat(u"a"_s, u"/p/old"_s, 1), chat(u"b"_s, u"/p/new"_s, 9), chat(u"c"_s, u"/p/new"_s, 5),
                   chat(u"d"_s, u"/p/new"_s, 9) }
            << QStringList { u"/p/new [new] b,d,c"_s, u"/p/old [old] a"_s };
        // a has no message and counts by its start at minute 4, which beats b's message at minute
        // 3.
        QTest::newRow("without messages the start time counts") << QList { chat(u"a"_s, u"/p/one"_s, 4, false),
            chat(u"b"_s, u"/p/two"_s, 3) } << QStringList { u"/p/one [one] a"_s, u"/p/two [two] b"_s };
        // Both groups are at minute 4, so the path decides and alpha comes before zeta although
        // zeta was given first.
        QTest::newRow("equal newest times order the groups by path") << QList { chat(u"a"_s, u"/p/zeta"_s, 4),
            chat(u"b"_s, u"/p/alpha"_s, 4) } << QStringList { u"/p/alpha [alpha] b"_s, u"/p/zeta [zeta] a"_s };
        // The root has no last path part to use as a name, so the label is the slash itself.
        QTest::newRow("root folder") << QList { chat(u"a"_s, u"/"_s, 1) } << QStringList { u"/ [/] a"_s };
    }
    void groups()
    {
        QFETCH(QList<ChatSession>, sessions);
        QTEST(describe(SidebarGroups::taskGroups(sessions)), "expected");
    }

    void keepsTheFourteenNewestProjects()
    {
        QList<ChatSession> sessions;
        // Minutes run from 100 down to 86, so project-14 is the oldest of the 15 and the one that
        // falls out.
        for (int i = 0; i < 15; ++i)
            sessions << chat(u"s%1"_s.arg(i), u"/p/project-%1"_s.arg(i), 100 - i);
        const QList<SidebarProjectGroup> groups = SidebarGroups::taskGroups(sessions);
        QCOMPARE(groups.size(), 14);
        QCOMPARE(groups.first().path, u"/p/project-0"_s);
        QCOMPARE(groups.last().path, u"/p/project-13"_s);
    }

    void limitsAndShowMore_data()
    {
        QTest::addColumn<int>("position");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("expanded");
        QTest::addColumn<int>("visible");
        QTest::addColumn<QString>("button");

        // Position 0 has a limit of 10 and the later positions tested have 6. The button counts
        // what is hidden: 12 - 10 = 2 and 7 - 6 = 1.
        QTest::newRow("first of 12") << 0 << 12 << false << 10 << u"Show 2 more"_s;
        QTest::newRow("first of 12, expanded") << 0 << 12 << true << 12 << u"Show less"_s;
        QTest::newRow("second of 7") << 1 << 7 << false << 6 << u"Show 1 more"_s;
        QTest::newRow("second of exactly 6") << 1 << 6 << false << 6 << QString();
        QTest::newRow("second of 12, expanded") << 1 << 12 << true << 12 << u"Show less"_s;
        QTest::newRow("first of 10") << 0 << 10 << false << 10 << QString();
        // Two sessions fit within the limit, so there is nothing to collapse and no "Show less",
        // even though the group is marked expanded.
        QTest::newRow("expanded but small") << 3 << 2 << true << 2 << QString();
    }
    void limitsAndShowMore()
    {
        QFETCH(int, position);
        QFETCH(int, count);
        QFETCH(bool, expanded);
        SidebarProjectGroup group { u"/p/shop"_s, u"shop"_s, {} };
        for (int i = 0; i < count; ++i)
            group.sessions << chat(u"s%1"_s.arg(i), group.path, 100 - i);
        const int limit = SidebarGroups::limitAt(position);
        // Expansion is passed as a set of group paths, so the group's own path must be in it to
        // count as open.
        const QSet<QString> open = expanded ? QSet<QString> { group.path } : QSet<QString> {};
        const QList<ChatSession> shown = SidebarGroups::visibleSessions(group, limit, open);
        QTEST(int(shown.size()), "visible");
        // The visible sessions are taken from the front of the list, so the first one must survive
        // any limit.
        QCOMPARE(shown.first().id, u"s0"_s);
        // No button comes back as an empty optional; value_or turns it into the empty string that
        // the table uses for "no button".
        QTEST(SidebarGroups::showMoreText(group, limit, expanded).value_or(QString()), "button");
    }

    void statusMarks_data()
    {
        QTest::addColumn<ChatSessionStatus>("status");
        QTest::addColumn<bool>("history");
        // A request in an earlier answer: "open" (a background sub-agent's,
        // which waits), "answered" or "expired"; empty for none.
        QTest::addColumn<QString>("request");
        QTest::addColumn<SidebarGroups::StatusMark>("mark");
        QTest::addColumn<QString>("menu");

        using M = SidebarGroups::StatusMark;
        // A waiting request outranks every status it is paired with below, even Streaming and
        // Error. Streaming in turn outranks the imported mark, while the menu text depends on
        // whether the session was imported and not on its status.
        QTest::newRow("streaming") << ChatSessionStatus::Streaming << false << QString() << M::Spinner
                                   << u"Delete chat"_s;
        QTest::newRow("awaiting approval")
            << ChatSessionStatus::AwaitingApproval << false << QString() << M::ApprovalDot << u"Delete chat"_s;
        QTest::newRow("error") << ChatSessionStatus::Error << false << QString() << M::ErrorDot << u"Delete chat"_s;
        QTest::newRow("idle own") << ChatSessionStatus::Idle << false << QString() << M::PlatformIcon
                                  << u"Delete chat"_s;
        QTest::newRow("ended own") << ChatSessionStatus::Ended << false << QString() << M::PlatformIcon
                                   << u"Delete chat"_s;
        QTest::newRow("idle imported") << ChatSessionStatus::Idle << true << QString() << M::HistoryBranch
                                       << u"Hide chat"_s;
        QTest::newRow("streaming imported")
            << ChatSessionStatus::Streaming << true << QString() << M::Spinner << u"Hide chat"_s;
        QTest::newRow("idle, background request waits")
            << ChatSessionStatus::Idle << false << u"open"_s << M::ApprovalDot << u"Delete chat"_s;
        QTest::newRow("working, background request waits")
            << ChatSessionStatus::Streaming << false << u"open"_s << M::ApprovalDot << u"Delete chat"_s;
        QTest::newRow("failed, background request waits")
            << ChatSessionStatus::Error << false << u"open"_s << M::ApprovalDot << u"Delete chat"_s;
        QTest::newRow("idle, background request answered")
            << ChatSessionStatus::Idle << false << u"answered"_s << M::PlatformIcon << u"Delete chat"_s;
        QTest::newRow("idle, background request expired")
            << ChatSessionStatus::Idle << false << u"expired"_s << M::PlatformIcon << u"Delete chat"_s;
    }
    void statusMarks()
    {
        QFETCH(ChatSessionStatus, status);
        QFETCH(bool, history);
        QFETCH(QString, request);
        ChatSession session = chat(u"a"_s, u"/p"_s, 1);
        session.status = status;
        if (history)
            session.historySource = ChatHistorySource::Zevev;
        if (!request.isEmpty()) {
            PermissionRequest asked;
            asked.id = u"perm-sub-1"_s;
            asked.toolName = u"Bash"_s;
            asked.summary = u"make check"_s;
            if (request == u"answered"_s)
                asked.response = ApprovalResponse::Approved;
            // An "open" request has neither a response nor the expired flag, which is what makes
            // it count as waiting.
            asked.expired = request == u"expired"_s;
            // The request sits in an assistant message with a user message after it, so a check of
            // the last message alone would miss it.
            session.messages.append(
                { u"m1"_s, ChatRole::User, { ChatBlock::makeText(u"one"_s) }, {}, session.platform });
            session.messages.append(
                { u"m2"_s, ChatRole::Assistant, { ChatBlock::makePermissionRequest(asked) }, {}, session.platform });
            session.messages.append(
                { u"m3"_s, ChatRole::User, { ChatBlock::makeText(u"two"_s) }, {}, session.platform });
        }
        QTEST(SidebarGroups::statusMark(session), "mark");
        QTEST(SidebarGroups::removeActionText(session), "menu");
    }

    void localUser_data()
    {
        QTest::addColumn<QString>("fullName");
        QTest::addColumn<QString>("login");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("initials");
        QTest::addColumn<QString>("handle");

        // Outer white space is trimmed, but the three spaces between the words stay in the name;
        // the initials still skip over them.
        QTest::newRow("two words with spaces around and between")
            << u"  Ada   King \n"_s << u"ada"_s << u"Ada   King"_s << u"AK"_s << u"ada"_s;
        QTest::newRow("accented") << u"émile zola"_s << u"ez"_s << u"émile zola"_s << u"ÉZ"_s << u"ez"_s;
        // The initials come from the first two words, not the first and last: "GB", not "GH".
        QTest::newRow("three words give two initials")
            << u"Grace Brewster Hopper"_s << u"grace"_s << u"Grace Brewster Hopper"_s << u"GB"_s << u"grace"_s;
        QTest::newRow("one word") << u"Linus"_s << u"l"_s << u"Linus"_s << u"L"_s << u"l"_s;
        QTest::newRow("empty full name falls back to the login")
            << QString() << u"jdoe"_s << u"jdoe"_s << u"J"_s << u"jdoe"_s;
        QTest::newRow("blank login gives the local handle")
            << u"Ann Lee"_s << u"   "_s << u"Ann Lee"_s << u"AL"_s << u"local"_s;
        // With no usable name or login, the name falls back to a fixed text and the initials
        // follow from it.
        QTest::newRow("neither") << u" "_s << QString() << u"Vantrel"_s << u"V"_s << u"local"_s;
    }
    void localUser()
    {
        QFETCH(QString, fullName);
        QFETCH(QString, login);
        const LocalUser::Account account { fullName, login };
        const QString name = LocalUser::name(account);
        QTEST(name, "name");
        // The initials are taken from the resolved name and not the raw full name, so a login used
        // as a fallback gives initials too: "jdoe" gives "J".
        QTEST(LocalUser::initials(name), "initials");
        QTEST(LocalUser::handle(account), "handle");
    }

    void localUserReadsThePasswordDatabase()
    {
        // The result depends on who runs the test, so no exact value is checked. Commas separate
        // further details after the full name in the password database, so one left in the name
        // would mean they were not cut off.
        const LocalUser::Account account = LocalUser::current();
        QVERIFY(!account.loginName.isEmpty());
        QVERIFY(!account.fullName.contains(u','));
    }
};

QTEST_MAIN(TestSidebarGroups)
#include "tst_sidebargroups.moc"
