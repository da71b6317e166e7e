/*
 * Checks a git change list model by turning its rows into short strings and comparing the whole
 * list at once. Changes go in through setChanges, describe reads them back through kind() and the
 * model's roles, and setSelection moves the mark on the selected row. Each test attaches a
 * QAbstractItemModelTester while the model is still empty, so the signals of the later calls are
 * checked for consistency as well as the final rows.
 */
#include "ui/chat/git/gitchangelistmodel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;
using RowKind = GitChangeListModel::RowKind;

namespace {

// The index letter comes first and the worktree letter second; a space means that side has no
// change.
GitFileChange change(const QString& path, char16_t index, char16_t worktree)
{
    return GitFileChange { path, std::nullopt, QChar(index), QChar(worktree) };
}

// A header becomes its title and count, a change its status letter and path, with " *" added when
// selected. "Staged Changes 2" is thus a header over two changes.
QStringList describe(const GitChangeListModel& model)
{
    QStringList rows;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex index = model.index(row);
        switch (model.kind(index)) {
        case RowKind::Header:
            rows << index.data().toString() + u' ' + QString::number(index.data(GitChangeListModel::CountRole).toInt());
            break;
        case RowKind::Change:
            rows << index.data(GitChangeListModel::StatusRole).toString() + u' '
                    + index.data(GitChangeListModel::PathRole).toString()
                    + (index.data(GitChangeListModel::SelectedRole).toBool() ? u" *"_s : u""_s);
            break;
        case RowKind::Clean:
            rows << u"clean"_s;
            break;
        }
    }
    return rows;
}

} // namespace

class TestGitChangeListModel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sectionsAndSelection()
    {
        GitChangeListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // The same path goes into both sections, so a selection matched by path alone would mark
        // two rows.
        const auto both = change(u"src/both.cpp"_s, u'M', u'M');
        model.setChanges({ both, change(u"new.h"_s, u'A', u' ') }, { both, change(u"n.txt"_s, u'?', u'?') }, false);
        QCOMPARE(describe(model),
            QStringList({ u"Staged Changes 2"_s, u"M src/both.cpp"_s, u"A new.h"_s, u"Changes 2"_s, u"M src/both.cpp"_s,
                u"? n.txt"_s }));
        QCOMPARE(model.index(1).data(Qt::DisplayRole).toString(), u"both.cpp"_s);
        QCOMPARE(model.index(1).data(Qt::ToolTipRole).toString(), u"src/both.cpp"_s);

        QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
        model.setSelection(GitChangeSelection { u"src/both.cpp"_s, GitChangeArea::WorkingTree });
        // Nothing was selected before, so a single dataChanged is enough to announce the newly
        // marked row.
        QCOMPARE(changed.count(), 1);
        QCOMPARE(describe(model).filter(u"*"_s), QStringList { u"M src/both.cpp *"_s });
        QVERIFY(!model.index(1).data(GitChangeListModel::SelectedRole).toBool());
        // Row 0 is the staged header, 1 and 2 its changes, 3 the second header, 4 and 5 its
        // changes. The working-tree copy of both.cpp is therefore row 4.
        QVERIFY(model.index(4).data(GitChangeListModel::SelectedRole).toBool());
        QCOMPARE(model.change(model.index(5))->path, u"n.txt"_s);
        QVERIFY(!model.change(model.index(0)));
    }

    void onlyOneSectionOrClean()
    {
        GitChangeListModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setChanges({}, { change(u"a"_s, u' ', u'D') }, false);
        QCOMPARE(describe(model), QStringList({ u"Changes 1"_s, u"D a"_s }));
        // With both lists empty the last argument decides: true gives one clean row, false gives
        // no rows.
        model.setChanges({}, {}, true);
        QCOMPARE(describe(model), QStringList { u"clean"_s });
        model.setChanges({}, {}, false);
        QCOMPARE(model.rowCount(), 0);
    }
};

QTEST_MAIN(TestGitChangeListModel)
#include "tst_gitchangelistmodel.moc"
