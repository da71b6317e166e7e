#pragma once

#include <QList>
#include <QString>

// What the Files pane's menus hold in a given state, as data the views turn
// into menus. Labels are exact; "…" is the single ellipsis character.
namespace WorkspaceFileMenus {

enum class Action {
    Separator,
    OpenOrToggle,
    NewFile,
    NewFolder,
    AttachToChat,
    OpenInDefaultApp,
    ShowInFileManager,
    CopyRelativePath,
    CopyFullPath,
    Rename,
    MoveToTrash,
    SaveAll,
    RevertUnsaved,
    Save,
    Close,
    CloseOtherSavedTabs,
};

struct Item {
    Action action = Action::Separator;
    QString title;
    QString symbol;
    bool enabled = true;
    bool destructive = false;
    friend bool operator==(const Item&, const Item&) = default;
};

// The explorer's menu of a tree row or search result.
QList<Item> explorerItems(bool isDirectory);
// The editor toolbar's "File actions" menu.
QList<Item> fileActionsItems(bool hasSelection, bool isDirty, bool anyTabDirty);
// An editor tab's menu.
QList<Item> tabItems(bool isDirty);

// Titles joined by "|" with "-" for a separator, for tests and logs.
QString outline(const QList<Item>& items);

} // namespace WorkspaceFileMenus
