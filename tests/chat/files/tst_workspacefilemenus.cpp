/*
 * Checks which items the explorer, file actions and tab menus offer in each state. M::outline
 * flattens an item list into one string, with labels split by bars, a dash for a separator and
 * "(off)" after a disabled item, so that one comparison covers labels, order, grouping and enabled
 * state. The outlines are built while the table is filled, and composition only compares the two
 * strings.
 */
#include "chat/files/workspacefilemenus.h"

#include <QTest>

using namespace Qt::StringLiterals;
namespace M = WorkspaceFileMenus;

class TestWorkspaceFileMenus : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void composition_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("expected");
        QTest::newRow("explorer folder")
            << M::outline(M::explorerItems(true))
            << u"Expand or Collapse|New File…|New Folder…|-|Show in File Manager|Copy Relative Path|Copy Full Path|-|Rename…|Move to Trash…"_s;
        QTest::newRow("explorer file")
            << M::outline(M::explorerItems(false))
            << u"Open|Attach to Chat|Open in Default App|-|Show in File Manager|Copy Relative Path|Copy Full Path|-|Rename…|Move to Trash…"_s;
        // With nothing selected, the copy, rename and trash items are left out, while Save All
        // stays in place but disabled.
        QTest::newRow("file actions, nothing selected") << M::outline(
            M::fileActionsItems(false, false, false)) << u"Save All(off)|-|Open in Default App|Show in File Manager"_s;
        // Only the last argument differs in kind from the selection's own state: it enables Save
        // All, while the false before it leaves out Revert Unsaved Changes.
        QTest::newRow("file actions, clean selection, another tab dirty")
            << M::outline(M::fileActionsItems(true, false, true))
            << u"Save All|-|Open in Default App|Show in File Manager|Copy Relative Path|Copy Full Path|-|Rename…|Move to Trash…"_s;
        QTest::newRow("file actions, dirty selection")
            << M::outline(M::fileActionsItems(true, true, true))
            << u"Save All|Revert Unsaved Changes|-|Open in Default App|Show in File Manager|Copy Relative Path|Copy Full Path|-|Rename…|Move to Trash…"_s;
        QTest::newRow("clean tab") << M::outline(M::tabItems(false))
                                   << u"Close|Close Other Saved Tabs|-|Show in File Manager|Copy Relative Path"_s;
        QTest::newRow("dirty tab") << M::outline(M::tabItems(true))
                                   << u"Save|Close|Close Other Saved Tabs|-|Show in File Manager|Copy Relative Path"_s;
    }

    void composition()
    {
        QFETCH(QString, menu);
        QFETCH(QString, expected);
        QCOMPARE(menu, expected);
    }

    void destructiveItems()
    {
        // All three flags are true because Revert Unsaved Changes appears only for a dirty
        // selection. Comparing the flag with the action test checks both directions: the two
        // actions must be marked destructive, and no other item may be.
        for (const auto& item : M::fileActionsItems(true, true, true))
            QCOMPARE(
                item.destructive, item.action == M::Action::RevertUnsaved || item.action == M::Action::MoveToTrash);
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceFileMenus)
#include "tst_workspacefilemenus.moc"
