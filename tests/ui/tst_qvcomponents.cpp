/*
 * Checks small interface components one by one: the text, size and counting transition of a pill,
 * an optional subtitle, the layout of a settings page and the line breaking of a label. Each slot
 * builds its own widgets. What outlives a slot is the environment variable for reduced motion,
 * which the transition test changes and sets back to "1". Widgets are shown only where real
 * geometry or a running transition is checked.
 */
#include "ui/components/qvlivepill.h"
#include "ui/components/qvnumerictext.h"
#include "ui/components/qvsectionheader.h"
#include "ui/components/qvsettingsdivider.h"
#include "ui/components/qvsettingsgroup.h"
#include "ui/components/qvsettingsheader.h"
#include "ui/components/qvsettingsrow.h"
#include "ui/components/qvsurface.h"
#include "ui/components/qvtextlabel.h"

#include <QCheckBox>
#include <QLabel>
#include <QScopeGuard>
#include <QTest>
#include <QVBoxLayout>

class TestQVComponents final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void livePillText_data()
    {
        QTest::addColumn<qint64>("count");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("text");
        // Zero and negative counts share one fixed text that leaves the label out. From one up the
        // text is the number, a space and the label, with no digit grouping: 1234567 stays
        // unbroken.
        QTest::newRow("negative") << qint64(-2) << QStringLiteral("working") << QStringLiteral("All quiet");
        QTest::newRow("zero") << qint64(0) << QStringLiteral("working") << QStringLiteral("All quiet");
        QTest::newRow("one, no singular form") << qint64(1) << QStringLiteral("working") << QStringLiteral("1 working");
        QTest::newRow("large") << qint64(1234567) << QStringLiteral("agents") << QStringLiteral("1234567 agents");
    }
    void livePillText()
    {
        QFETCH(qint64, count);
        QFETCH(QString, label);
        QFETCH(QString, text);
        QVLivePill pill(count, label);
        QCOMPARE(pill.text(), text);
        QCOMPARE(pill.accessibleName(), text);
    }

    void livePillGrowsWithItsText()
    {
        // No label is given, so the "working" expected below is the default one.
        QVLivePill pill(0);
        const int quiet = pill.sizeHint().width();
        pill.setCount(12345);
        QCOMPARE(pill.text(), QStringLiteral("12345 working"));
        QVERIFY(pill.sizeHint().width() > quiet);
    }

    // A new count counts up into place; the text, its size and its name
    // follow at once. Under Reduce Motion it is simply there.
    void livePillCountsUp_data()
    {
        QTest::addColumn<bool>("reduce");
        QTest::newRow("motion") << false;
        QTest::newRow("reduce motion") << true;
    }
    void livePillCountsUp()
    {
        QFETCH(bool, reduce);
        QVERIFY(qputenv("VANTREL_REDUCE_MOTION", reduce ? "1" : "0"));
        // The variable belongs to the whole process, so a "0" left behind would reach the tests
        // that follow. The guard puts back "1", not the value it found, and also runs when a check
        // returns early.
        const auto restore = qScopeGuard([] { qputenv("VANTREL_REDUCE_MOTION", "1"); });
        QVLivePill pill(3);
        pill.show();
        QVERIFY(QTest::qWaitForWindowExposed(&pill));
        pill.setCount(4);
        // Read straight after setCount(), with no event loop in between: the name must already say
        // 4 while the transition from "3 working" has only begun.
        QCOMPARE(pill.accessibleName(), QStringLiteral("4 working"));
        QCOMPARE(pill.textTransition()->text(), QStringLiteral("4 working"));
        QCOMPARE(pill.textTransition()->running(), !reduce);
        if (!reduce)
            QCOMPARE(pill.textTransition()->previousText(), QStringLiteral("3 working"));
        QTRY_VERIFY(!pill.textTransition()->running());
    }

    // The subtitle is optional: it starts out missing, and setting std::nullopt takes it away
    // again. Comparing with std::nullopt tells a missing subtitle from an empty one.
    void sectionHeaderSubtitle()
    {
        QVSectionHeader header(QStringLiteral("Working"));
        QCOMPARE(header.subtitle(), std::nullopt);
        header.setSubtitle(QStringLiteral("Live sessions"));
        QCOMPARE(header.subtitle(), std::optional<QString>(QStringLiteral("Live sessions")));
        header.setSubtitle(std::nullopt);
        QCOMPARE(header.subtitle(), std::nullopt);
    }

    void settingsPage()
    {
        QWidget page;
        auto* layout = new QVBoxLayout(&page);
        // The widgets are made without a parent. Those put in the layout become children of the
        // page, which deletes them when it goes out of scope.
        layout->addWidget(new QVSettingsHeader(QStringLiteral("General"), QStringLiteral("How Vantrel behaves.")));
        auto* group = new QVSettingsGroup(QStringLiteral("Menu bar"));
        auto* toggle = new QCheckBox;
        auto* plain = new QVSettingsRow(QStringLiteral("Show count"), std::nullopt, toggle);
        auto* detailed = new QVSettingsRow(QStringLiteral("Refresh every"),
            QStringLiteral("How often agents are polled. Shorter intervals show changes sooner but read the agents' "
                           "files more often, which costs a little battery on a laptop."),
            new QCheckBox);
        group->addWidget(plain);
        group->addWidget(new QVSettingsDivider);
        group->addWidget(detailed);
        layout->addWidget(group);
        layout->addStretch();
        // The long detail does not fit on one line at this width, and the comparison of the two
        // row heights below depends on that.
        page.resize(360, 400);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));

        QCOMPARE(plain->detail(), std::nullopt);
        QVERIFY(plain->height() >= 54);
        QCOMPARE(plain->accessory(), toggle);
        // The control sits towards the right end: in a row 300 wide, its right edge must lie
        // beyond 150.
        QVERIFY(toggle->geometry().right() > plain->width() / 2);
        // The detail wraps instead of being cut: the row grows with it.
        QVERIFY(detailed->height() > plain->height());
        QCOMPARE(group->findChildren<QVSettingsDivider*>().first()->height(), 1);
        QVERIFY(group->findChild<QVSurface*>());
    }

    // The expected number of lines is exact where a limit is set. With maxLines 0, meaning no
    // limit, it is a lower bound.
    void textLabelLines_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxLines");
        QTest::addColumn<int>("lines");
        QTest::addColumn<bool>("elided");
        const QString longText = QStringLiteral("one two three four five six seven eight nine ten eleven twelve "
                                                "thirteen fourteen fifteen sixteen seventeen eighteen nineteen");
        QTest::newRow("short") << QStringLiteral("short") << 2 << 1 << false;
        QTest::newRow("cut after two") << longText << 2 << 2 << true;
        QTest::newRow("unlimited") << longText << 0 << 4 << false;
        QTest::newRow("line break kept") << QStringLiteral("first\nsecond") << 3 << 2 << false;
        // An empty text gives no lines at all, not one empty line.
        QTest::newRow("empty") << QString() << 2 << 0 << false;
    }
    void textLabelLines()
    {
        QFETCH(QString, text);
        QFETCH(int, maxLines);
        QFETCH(int, lines);
        QFETCH(bool, elided);
        QVTextLabel label(text);
        label.setMaxLines(maxLines);
        // The label's own font measures both the width offered and the lines returned, so the test
        // does not depend on the font the platform picks.
        const QFontMetrics fm(label.font());
        // Wide enough for about a quarter of the long text per line.
        const int width = fm.horizontalAdvance(QStringLiteral("one two three four five six seven"));
        const QStringList shown = label.visibleLines(width);
        // Without a limit, the number of lines depends on where the font makes the text break, so
        // 4 is the least that is accepted.
        if (maxLines == 0)
            QVERIFY(shown.size() >= lines);
        else
            QCOMPARE(shown.size(), lines);
        // A cut text ends in the single ellipsis character, not in three dots. The check for an
        // empty list has to come first, because last() needs at least one element.
        QCOMPARE(!shown.isEmpty() && shown.last().endsWith(QChar(0x2026)), elided);
        // Each line must fit, a cut one with its ellipsis included. One pixel of slack is allowed.
        for (const QString& line : shown)
            QVERIFY(fm.horizontalAdvance(line) <= width + 1);
    }
};

QTEST_MAIN(TestQVComponents)
#include "tst_qvcomponents.moc"
