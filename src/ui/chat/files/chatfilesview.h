#pragma once

#include "chat/chatrecords.h"
#include "chat/chatsession.h"
#include "chat/files/chatfilesmodel.h"
#include "chat/files/workspacefiletypes.h"

#include <QColor>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class ChatDialogs;
class QHBoxLayout;
class QLabel;
class QSplitter;
class QToolButton;
class QVSymbolButton;

// The Files tab of the task workspace: the toolbar and the "TASK CHANGES"
// strip over the split of the explorer and the editor, and the prompts of the
// file operations. The explorer and the editor are given to it by their own
// views (setExplorer(), setEditor()), which drive the frame through the
// members below.
class ChatFilesView final : public QWidget {
    Q_OBJECT
public:
    enum class NewItemKind { File, Folder };
    static QString rawValue(NewItemKind kind); // "File", "Folder"
    static std::optional<NewItemKind> newItemKind(const QString& raw);

    ChatFilesView(ChatFilesModel& model, const ChatSession& session, const QList<FileChange>& changedFiles,
        QWidget* parent = nullptr);
    ~ChatFilesView() override;

    ChatFilesModel& model() const { return m_model; }
    // New inputs while shown: a new project folder is passed on to the model.
    void setSession(const ChatSession& session, const QList<FileChange>& changedFiles);

    // The panes placed in the split; the frame takes ownership.
    void setExplorer(QWidget* explorer);
    void setEditor(QWidget* editor);
    QWidget* explorer() const { return m_explorer; }
    QWidget* editor() const { return m_editor; }

    // State shared with the panes.
    bool explorerVisible() const { return m_explorerVisible; }
    void setExplorerVisible(bool visible);
    bool searchIsFocused() const { return m_searchIsFocused; }
    void setSearchIsFocused(bool focused);
    QUrl hoveredTabURL() const { return m_hoveredTabURL; }
    void setHoveredTabURL(const QUrl& url) { m_hoveredTabURL = url; }
    WorkspaceEditorPosition editorPosition() const { return m_editorPosition; }
    void setEditorPosition(const WorkspaceEditorPosition& position) { m_editorPosition = position; }
    QString proposedName() const { return m_proposedName; }

    // Puts Tab in the order the pane shows its controls; the panes call it
    // when they make controls anew.
    void keepTabOrder();

    // Operations the panes call.
    void focusFileSearch();
    void beginCreate(NewItemKind kind, const QUrl& parent);
    void beginRename(const QUrl& url);
    void beginTrash(const QUrl& url);
    void beginClose(const QUrl& url); // a tab whose close was refused for unsaved edits
    void openChange(const FileChange& change);
    // The file the user just opened takes the keys: its text, or what the
    // editor shows in its place.
    void focusOpenedFile();
    // Saves with the model, asking before overwriting a file changed on disk
    // and before a saved file would change its owner.
    void saveSelected();
    void saveAllFiles();

    static QColor taskChangeColor(const QString& status);
    // The pane toolbar's symbol button: 23 × 23, hover radius 6, `title` as tooltip.
    static QVSymbolButton* compactButton(const QString& title, const QString& symbol, QWidget* parent = nullptr);
    // Asks before unsaved edits in any project of the model are thrown away
    // (the chat page goes, the app quits): `done` gets true to go on, at once
    // when nothing is unsaved.
    static void confirmDiscardingUnsavedBuffers(QWidget* parent, const ChatFilesModel& model, ChatDialogs& dialogs,
        QObject* context, std::function<void(bool)> done);

    // How the project folder is shown in the file manager (tests replace it).
    void setRevealHandler(std::function<void(const QString& path)> handler) { m_reveal = std::move(handler); }

    // Item actions of the panes; each does nothing for an item outside the
    // project. An executable or a .desktop file is shown in the file manager
    // instead of being started.
    void openInDefaultApp(const QUrl& url);
    void showInFileManager(const QUrl& url);
    void copyRelativePath(const QUrl& url);
    void copyFullPath(const QUrl& url);
    // How a file is opened with its default application (tests replace it).
    void setOpenHandler(std::function<void(const QString& path)> handler) { m_open = std::move(handler); }

    // The prompt on screen, if any (for the panes and for tests).
    QMessageBox* activePrompt() const { return m_prompt; }

Q_SIGNALS:
    void explorerVisibleChanged(bool visible);
    void searchIsFocusedChanged(bool focused);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* buildToolbar();
    void rebuildStrip();
    void updateToolbar();
    void updateLayout();
    QUrl projectFolder() const;
    // A prompt with the name field bound to proposedName; `done` learns whether the action was chosen.
    void showNamePrompt(const QString& title, const QString& message, const QString& actionTitle,
        const std::function<void(bool accepted)>& done);
    void showNewItemPrompt();
    void showRenamePrompt();
    void showTrashPrompt();
    void showDiscardPrompt();
    void showFailureAlert();
    // Each answer adds to `consent` for the files the question names only,
    // and saves again with it.
    // Files in `keepsChanging` changed again after the user let a save
    // overwrite them: their answer overwrites whatever they hold when written.
    void askToOverwrite(const QList<QUrl>& files, const QList<QUrl>& keepsChanging,
        const ChatFilesModel::SaveConsent& consent,
        const std::function<void(const ChatFilesModel::SaveConsent&)>& save);
    // Before a save whose new copy cannot keep the files' owner and group or
    // extended attributes: written in place, as the user's own, or not at all.
    void askToChangeOwner(const QList<QUrl>& files, const ChatFilesModel::SaveConsent& consent,
        const std::function<void(const ChatFilesModel::SaveConsent&)>& save);
    // The folder refuses new files: asks before the files are written in place.
    void askToWriteInPlace(const QList<QUrl>& files, const ChatFilesModel::SaveConsent& consent,
        const std::function<void(const ChatFilesModel::SaveConsent&)>& save);
    // "a.txt", "a.txt and docs/b.txt", "a.txt, b.txt and c.txt": project-relative paths.
    QString namesText(const QList<QUrl>& files) const;
    void saveSelectedFile(const ChatFilesModel::SaveConsent& consent);
    void saveAllFiles(const ChatFilesModel::SaveConsent& consent);
    // One question at a time about what a save left unsaved.
    void askAfterSave(const ChatFilesModel::SaveReport& report);
    QMessageBox* prompt(const QString& title, const QString& text);

    ChatFilesModel& m_model;
    ChatSession m_session;
    QList<FileChange> m_changedFiles;

    bool m_searchIsFocused = false;
    std::optional<NewItemKind> m_newItemKind;
    QUrl m_newItemParentURL;
    QString m_proposedName;
    QUrl m_renameTargetURL;
    QUrl m_trashTargetURL;
    QUrl m_closeTargetURL;
    QUrl m_hoveredTabURL;
    bool m_explorerVisible = true;
    WorkspaceEditorPosition m_editorPosition;

    QWidget* m_header;
    QWidget* m_strip;
    QHBoxLayout* m_stripRow;
    QWidget* m_stripHairline;
    QLabel* m_projectName;
    QVSymbolButton* m_hideButton;
    QToolButton* m_optionsButton;
    QSplitter* m_split;
    QWidget* m_explorer = nullptr;
    QWidget* m_editor = nullptr;
    // The columns' widths before the explorer took the whole pane.
    QList<int> m_splitSizes;
    QPointer<QMessageBox> m_prompt;
    QPointer<QMessageBox> m_failureAlert;
    std::function<void(const QString&)> m_reveal;
    std::function<void(const QString&)> m_open;
};
