/*
 * Checks the flat list of rows that the sidebar's chat model builds from sessions. project() makes
 * sample sessions and rows() turns the model into short strings, so a whole layout compares in one
 * step. Sessions, expansion, loading and the current chat reach the model through separate calls,
 * and the tests check that expansion outlives a new session list. Each test builds its own model,
 * so they share no state beyond the fixed base time.
 */
#include "ui/dashboard/sidebarchatmodel.h"

#include <QAbstractItemModelTester>
#include <QTest>

using namespace Qt::StringLiterals;
using Kind = SidebarChatModel::RowKind;

namespace {

const QDateTime base = QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC);

// Start times fall by a minute per index, so index 0 is the newest: 7 sessions with newestMinute
// 50 run from b0 at minute 50 to b6 at minute 44. Ids start with the folder's last path part, so
// two folders ending in the same name would give clashing ids.
QList<ChatSession> project(const QString& folder, int count, int newestMinute)
{
    QList<ChatSession> sessions;
    for (int i = 0; i < count; ++i) {
        ChatSession s;
        s.id = folder.section(u'/', -1) + QString::number(i);
        s.projectURL = QUrl::fromLocalFile(folder);
        s.startedAt = base.addSecs(60 * (newestMinute - i));
        sessions << s;
    }
    return sessions;
}

// Each row as "<kind>:<text>".
QStringList rows(const SidebarChatModel& model)
{
    QStringList out;
    for (int r = 0; r < model.rowCount(); ++r) {
        const QModelIndex index = model.index(r);
        // Looked up by the numeric value of RowKind, so the order here must match the enum's.
        static const QStringList names { u"header"_s, u"chat"_s, u"more"_s, u"label"_s, u"placeholder"_s };
        const int kind = index.data(SidebarChatModel::KindRole).toInt();
        out << names.at(kind) + u':'
                + (kind == int(Kind::Chat) ? index.data(SidebarChatModel::SessionIdRole).toString()
                                           : index.data().toString());
    }
    return out;
}

} // namespace

class TestSidebarChatModel final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void listsGroupsWithTheirLimits()
    {
        SidebarChatModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The parentheses keep the commas inside the braces from splitting the macro's arguments.
        QCOMPARE(rows(model), (QStringList { u"label:Chats"_s, u"placeholder:No chats yet"_s }));
        model.setLoadingHistory(true);
        QCOMPARE(rows(model), (QStringList { u"label:Chats"_s, u"placeholder:Loading local chats…"_s }));
        QVERIFY(model.index(1).data(SidebarChatModel::LoadingRole).toBool());

        // Minutes 100, 50 and 20 order the projects a, b, c. The leading group has no header and
        // shows up to 10 chats, later ones 6: a leaves 2 over, b leaves 1, and c with exactly 6
        // gets no "more" row.
        model.setSessions(project(u"/p/a"_s, 12, 100) + project(u"/p/b"_s, 7, 50) + project(u"/p/c"_s, 6, 20));
        QStringList expected;
        for (int i = 0; i < 10; ++i)
            expected << u"chat:a%1"_s.arg(i);
        expected << u"more:Show 2 more"_s << u"header:b"_s;
        for (int i = 0; i < 6; ++i)
            expected << u"chat:b%1"_s.arg(i);
        expected << u"more:Show 1 more"_s << u"header:c"_s;
        for (int i = 0; i < 6; ++i)
            expected << u"chat:c%1"_s.arg(i);
        QCOMPARE(rows(model), expected);
        QCOMPARE(model.index(expected.indexOf(u"header:b"_s)).data(Qt::ToolTipRole).toString(), u"/p/b"_s);

        // Expanded stays expanded when another project becomes the newest.
        model.toggleExpanded(u"/p/a"_s);
        QCOMPARE(rows(model).filter(u"chat:a"_s).size(), 12);
        QVERIFY(rows(model).contains(u"more:Show less"_s));
        // b now leads with minute 500, and its 7 chats fit within 10. a drops to second place yet
        // keeps all 12, because expansion goes by folder path and not by position.
        model.setSessions(project(u"/p/a"_s, 12, 100) + project(u"/p/b"_s, 7, 500));
        const QStringList moved = rows(model);
        QCOMPARE(moved.at(0), u"chat:b0"_s);
        QCOMPARE(moved.filter(u"chat:a"_s).size(), 12);
        QCOMPARE(moved.last(), u"more:Show less"_s);
        model.toggleExpanded(u"/p/a"_s);
        // Collapsed in second place, a shows 6 chats, not the 10 it had while it led.
        QCOMPARE(rows(model).filter(u"chat:a"_s).size(), 6);
    }

    // A screen reader meets no blank row: every row has a name.
    void everyRowIsNamed_data()
    {
        QTest::addColumn<QList<ChatSession>>("sessions");
        QTest::addColumn<bool>("loading");
        QTest::newRow("no chats") << QList<ChatSession> {} << false;
        QTest::newRow("loading") << QList<ChatSession> {} << true;
        QTest::newRow("one project") << project(u"/p/a"_s, 2, 10) << false;
        QTest::newRow("several projects") << project(u"/p/a"_s, 12, 100) + project(u"/p/b"_s, 3, 50) << false;
    }
    void everyRowIsNamed()
    {
        QFETCH(QList<ChatSession>, sessions);
        QFETCH(bool, loading);
        SidebarChatModel model;
        model.setLoadingHistory(loading);
        model.setSessions(sessions);
        // Without this check an empty model would pass, as the loop below would have nothing to
        // test.
        QVERIFY(model.rowCount() > 0);
        for (int r = 0; r < model.rowCount(); ++r)
            QVERIFY2(!model.index(r).data(Qt::AccessibleTextRole).toString().trimmed().isEmpty(),
                qPrintable(rows(model).join(u" | ")));
    }

    void marksTheCurrentConversation()
    {
        SidebarChatModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setSessions(project(u"/p/a"_s, 3, 10));
        const auto current = [&model] {
            QStringList out;
            for (int r = 0; r < model.rowCount(); ++r) {
                if (model.index(r).data(SidebarChatModel::CurrentRole).toBool())
                    out << model.index(r).data(SidebarChatModel::SessionIdRole).toString();
            }
            return out;
        };
        // With the first argument false the id marks nothing, although a1 is in the list.
        model.setCurrent(false, u"a1"_s);
        QVERIFY(current().isEmpty());
        model.setCurrent(true, u"a1"_s);
        QCOMPARE(current(), QStringList { u"a1"_s });
        model.setCurrent(true, std::nullopt);
        QVERIFY(current().isEmpty());
    }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source and
// not in a header.
QTEST_MAIN(TestSidebarChatModel)
#include "tst_sidebarchatmodel.moc"
