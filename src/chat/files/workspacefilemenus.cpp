/*
 * Builds the rows of three menus as plain lists of Item, in display order. The caller's flags
 * decide which rows appear; nothing is carried out here, each row just names its Action. item()
 * and separator() make the rows, and outline() flattens a finished list into one line of text.
 */
#include "chat/files/workspacefilemenus.h"

#include <QStringList>

namespace WorkspaceFileMenus {

namespace {
    // Rows start out enabled; a caller that wants one greyed out changes the returned Item. Titles
    // are UTF-16 because some hold an ellipsis, while symbols are plain Latin-1 names.
    Item item(Action action, const char16_t* title, const char* symbol = "", bool destructive = false)
    {
        return { action, QString::fromUtf16(title), QString::fromLatin1(symbol), true, destructive };
    }
    // outline() recognises a separator by its action, so a default Item has to carry
    // Action::Separator.
    Item separator() { return {}; }
} // namespace

QList<Item> explorerItems(bool isDirectory)
{
    QList<Item> items;
    // Folders and files share OpenOrToggle under different titles. Only folders offer creating
    // entries, only files attaching and opening elsewhere; the rows after the separator are common
    // to both.
    if (isDirectory) {
        items << item(Action::OpenOrToggle, u"Expand or Collapse")
              << item(Action::NewFile, u"New File\u2026", "doc.badge.plus")
              << item(Action::NewFolder, u"New Folder\u2026", "folder.badge.plus");
    } else {
        items << item(Action::OpenOrToggle, u"Open") << item(Action::AttachToChat, u"Attach to Chat", "paperclip")
              << item(Action::OpenInDefaultApp, u"Open in Default App", "arrow.up.forward.app");
    }
    items << separator() << item(Action::ShowInFileManager, u"Show in File Manager", "finder")
          << item(Action::CopyRelativePath, u"Copy Relative Path", "doc.on.doc")
          << item(Action::CopyFullPath, u"Copy Full Path", "document.on.document") << separator()
          << item(Action::Rename, u"Rename\u2026", "pencil")
          << item(Action::MoveToTrash, u"Move to Trash\u2026", "trash", true);
    return items;
}

QList<Item> fileActionsItems(bool hasSelection, bool isDirty, bool anyTabDirty)
{
    QList<Item> items;
    Item saveAll = item(Action::SaveAll, u"Save All", "square.and.arrow.down.on.square");
    // Save All keeps its place and is merely disabled when no tab is dirty, whereas Revert is left
    // out altogether for an unchanged file.
    saveAll.enabled = anyTabDirty;
    items << saveAll;
    if (isDirty)
        items << item(Action::RevertUnsaved, u"Revert Unsaved Changes", "arrow.uturn.backward", true);
    items << separator() << item(Action::OpenInDefaultApp, u"Open in Default App", "arrow.up.forward.app")
          << item(Action::ShowInFileManager, u"Show in File Manager", "finder");
    // Copying paths, renaming and trashing need a selection; the two rows above are listed without
    // one.
    if (hasSelection) {
        items << item(Action::CopyRelativePath, u"Copy Relative Path", "doc.on.doc")
              << item(Action::CopyFullPath, u"Copy Full Path", "document.on.document") << separator()
              << item(Action::Rename, u"Rename\u2026", "pencil")
              << item(Action::MoveToTrash, u"Move to Trash\u2026", "trash", true);
    }
    return items;
}

QList<Item> tabItems(bool isDirty)
{
    QList<Item> items;
    // Save appears only for a dirty tab, so the menu of an unchanged one begins with Close.
    if (isDirty)
        items << item(Action::Save, u"Save", "square.and.arrow.down");
    items << item(Action::Close, u"Close", "xmark")
          << item(Action::CloseOtherSavedTabs, u"Close Other Saved Tabs", "rectangle.on.rectangle.slash") << separator()
          << item(Action::ShowInFileManager, u"Show in File Manager", "finder")
          << item(Action::CopyRelativePath, u"Copy Relative Path", "doc.on.doc");
    return items;
}

// Symbols and the destructive flag are left out. fileActionsItems(false, false, false) gives "Save
// All(off)|-|Open in Default App|Show in File Manager".
QString outline(const QList<Item>& items)
{
    QStringList parts;
    for (const Item& i : items)
        parts << (i.action == Action::Separator ? QStringLiteral("-")
                                                : i.title + (i.enabled ? QString() : QStringLiteral("(off)")));
    return parts.join(u'|');
}

} // namespace WorkspaceFileMenus
