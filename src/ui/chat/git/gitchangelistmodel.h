#pragma once

#include "chat/git/gitrepositorysnapshot.h"

#include <QAbstractListModel>

#include <optional>

// The rows of the source-control sidebar: the staged section, the
// working-tree section (each a header and one row per change), or the clean
// state when the repository has no changes at all.
class GitChangeListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum class RowKind { Header, Change, Clean };
    enum Role {
        KindRole = Qt::UserRole + 1,
        AreaRole, // GitChangeArea as int
        PathRole,
        StatusRole, // the status letter of the row's area
        SelectedRole,
        CountRole, // headers: the number of rows of the section
    };

    explicit GitChangeListModel(QObject* parent = nullptr);

    void setChanges(const QList<GitFileChange>& staged, const QList<GitFileChange>& workingTree, bool clean);
    void setSelection(const std::optional<GitChangeSelection>& selection);

    RowKind kind(const QModelIndex& index) const;
    std::optional<GitFileChange> change(const QModelIndex& index) const;
    GitChangeArea area(const QModelIndex& index) const;
    // The row of `change` (by its raw name), in `area` when it is listed there, else in the other section.
    QModelIndex indexOf(const GitFileChange& change, GitChangeArea area) const;
    // The row of the `item`th change of `area`'s list.
    QModelIndex indexOfItem(GitChangeArea area, qsizetype item) const;

    // What a row offers besides showing its diff, as its context menu and a screen reader name it.
    static QStringList actions(RowKind kind, GitChangeArea area);

    int rowCount(const QModelIndex& parent = {}) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    struct Row {
        RowKind kind;
        GitChangeArea area;
        qsizetype item; // index into the area's list; headers: -1
    };
    // Rows follow from the two lists' sizes: nothing is kept per row, so
    // 100,000 changes cost nothing to lay out here.
    Row rowAt(int row) const;
    bool isSelected(const Row& row) const;

    QList<GitFileChange> m_staged;
    QList<GitFileChange> m_workingTree;
    bool m_clean = false;
    int m_rowCount = 0;
    std::optional<GitChangeSelection> m_selection;
};
