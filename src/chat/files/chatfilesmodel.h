#pragma once

#include "chat/chatrecords.h"
#include "chat/files/workspacefilesystem.h"
#include "chat/files/workspacefiletypes.h"
#include "chat/files/workspacegitoverlay.h"
#include "chat/git/gitrepositorysnapshot.h"
#include "support/result.h"

#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class UnfinishedWork;
class WorkspaceEntryWatcher;
class WorkspacePathWatcher;
class WorkspaceTreeWatcher;
class QTimer;
template <typename T> class QFutureWatcher;

// The Files pane's model: one project folder as an explorer tree that follows
// the disk, its Git marks, the editor's tabs with their unsaved text and
// history, a fuzzy file search, the file operations, and a memory of all of
// it per project while another one is shown. Main thread only; URLs are file
// URLs, an empty URL stands for none.
class ChatFilesModel final : public QObject {
    Q_OBJECT
public:
    // What the editor area shows.
    struct PreviewKind {
        enum class Kind { Unavailable, Empty, Loading, Text, Image };
        Kind kind = Kind::Empty;
        QString message; // for Unavailable

        static PreviewKind unavailable(QString text) { return { Kind::Unavailable, std::move(text) }; }
        static PreviewKind empty() { return {}; }
        static PreviewKind loading() { return { Kind::Loading, {} }; }
        static PreviewKind text() { return { Kind::Text, {} }; }
        static PreviewKind image() { return { Kind::Image, {} }; }
        friend bool operator==(const PreviewKind&, const PreviewKind&) = default;
    };

    // OwnerNotKept: the file belongs to another user or group, or has
    // extended attributes (an access control list), that its saved copy
    // cannot be given (see notKept()); nothing was written.
    // NeedsInPlace: the file's folder refuses new files, or the file has other
    // names (hard links) that a new copy would not reach (see hasOtherNames()),
    // so only writing the file in place (SaveConsent::inPlace) can save it;
    // nothing was written.
    enum class SaveOutcome { Saved, NothingToSave, Failed, ChangedOnDisk, OwnerNotKept, NeedsInPlace };
    // What the user allowed a save, file by file, when asked: to write over
    // the change on disk the file held then (its stamp then: a later change
    // is asked about again); to write over whatever the file holds when it is
    // written (for a file that kept changing while asked); to write the file
    // itself in place; to save it as their own file.
    struct SaveConsent {
        QHash<QUrl, WorkspaceFileSystem::FileStamp> overwriting;
        QSet<QUrl> overwritingAnyChange;
        QSet<QUrl> inPlace;
        QSet<QUrl> asOwnFile;
    };
    // What a Save or Save All came to, handed over once its bytes are on disk
    // (see saveFinished()). The files left unsaved that the user may be asked
    // about: changed on disk (those of them that changed again after the user
    // let the save overwrite a change are in `keepsChanging` as well), not
    // given what they had (see notKept()), savable only in place; every other
    // file not written is named in errorMessage().
    struct SaveReport {
        QUrl rootURL; // the project saved in
        bool all = false;
        QUrl file; // for a Save: the file saved
        SaveOutcome outcome = SaveOutcome::NothingToSave; // for a Save: the file's
        SaveConsent consent = {}; // what the save was allowed
        QList<QUrl> changedOnDisk = {};
        QList<QUrl> keepsChanging = {};
        QList<QUrl> ownerNotKept = {};
        QList<QUrl> needInPlace = {};
    };

    // The repository status of a project folder; a failure (no repository,
    // no git) clears the overlay.
    using GitSnapshotProvider = std::function<QFuture<Result<GitRepositorySnapshot>>(const QUrl& projectURL)>;
    // Decodes an image file for the preview; an invalid value when it does not decode.
    using ImageDecoder = std::function<QVariant(const QString& path)>;

    static constexpr qint64 maximumPreviewBytes = 2097152;
    // A larger text file is read and decoded off the main thread; the preview
    // shows that it is loading meanwhile.
    static constexpr qint64 immediatePreviewBytes = 256 * 1024;
    static constexpr int refreshDebounceMs = 180;
    // Changes that keep coming put the re-read off by at most this long.
    static constexpr int refreshLongestWaitMs = 4 * refreshDebounceMs;
    // Until the repository's folders are watched, after the Git status
    // changed it is looked at again this long after, then at twice the delay
    // while it stays the same, up to the last delay.
    static constexpr int gitFollowFirstMs = 1000;
    static constexpr int gitFollowLastMs = 4000;
    // A repository too large to watch every folder of is looked at again at
    // most this often, and at most a tenth of the time.
    static constexpr int gitPollMs = 1500;
    // The longest pause between two looks while changes keep coming.
    static constexpr int gitBackoffLastMs = 4000;
    // A folder with more entries than this is read off the main thread when it is expanded.
    static constexpr int immediateListingEntries = 2000;
    // Opening a file below more folders not read yet than this reads them on
    // another thread.
    static constexpr int ancestorsReadAtOnce = 256;
    // How long an open file emptied on disk may wait for its new text.
    static constexpr int rewriteGraceMs = 600;
    static const QSet<QString>& ignoredSearchDirectories();
    static const QSet<QString>& imageExtensions();
    static const QSet<QString>& markdownExtensions();

    static inline const QString noLongerExistsMessage = QStringLiteral("This file no longer exists or cannot be read.");
    static inline const QString tooLargeMessage = QStringLiteral("This file is larger than the 2 MB editor limit.");
    static inline const QString unreadableMessage = QStringLiteral("Vantrel could not read this file.");
    static inline const QString leadsOutsideMessage
        = QStringLiteral("This file leads outside the project and is not shown.");
    // %1: what the item is ("a named pipe (FIFO)").
    static inline const QString specialFileMessage
        = QStringLiteral("This is %1, not a regular file. Vantrel does not open it.");
    static inline const QString binaryMessage
        = QStringLiteral("Binary preview is not available. Open it in its default app instead.");

    explicit ChatFilesModel(QObject* parent = nullptr);
    ~ChatFilesModel() override;

    void setGitSnapshotProvider(GitSnapshotProvider provider);
    // Installs the image decoder and shows the selected image with it.
    void setImageDecoder(ImageDecoder decoder);

    // Published state.
    QUrl rootURL() const { return m_rootURL; }
    QUrl currentURL() const { return m_currentURL; }
    const QList<WorkspaceTreeRow>& visibleRows() const { return m_visibleRows; }
    const QList<WorkspaceFileEntry>& searchResults() const { return m_searchResults; }
    // The query, trimmed, that the listed results answer: the previous one
    // while a new query's first results are on their way.
    const QString& searchResultsQuery() const { return m_searchResultsQuery; }
    QUrl selectedURL() const { return m_selectedURL; }
    QUrl focusedURL() const { return m_focusedURL; }
    const PreviewKind& previewKind() const { return m_previewKind; }
    const QVariant& previewImage() const { return m_previewImage; }
    bool isDirty() const { return m_isDirty; }
    // The selected text file has no write permission: shown, not edited.
    bool isReadOnly() const { return m_isReadOnly; }
    bool isSearching() const { return m_isSearching; }
    const QList<QUrl>& openTabURLs() const { return m_openTabURLs; }
    const QSet<QUrl>& expandedDirectories() const { return m_expandedDirectories; }
    QUrl gitRootURL() const { return m_gitRootURL; }
    // Keyed by the path below gitRootURL() as the model spells paths (see WorkspaceGitOverlay).
    const QHash<QString, GitFileChange>& gitChanges() const { return m_gitOverlay->changes; }
    WorkspaceEditorMode editorMode() const { return m_editorMode; }
    const QString& previewText() const { return m_previewText; }
    const QString& searchQuery() const { return m_searchQuery; }
    bool showHiddenFiles() const { return m_showHiddenFiles; }
    const std::optional<QString>& errorMessage() const { return m_errorMessage; }

    // Written by the views; each write runs its rule even for an equal value.
    void setSearchQuery(const QString& query); // restarts the search
    void setShowHiddenFiles(bool show); // re-reads the tree, restarts the search
    void setPreviewText(const QString& text); // the edit bookkeeping
    // The same for a change of `removedLength` characters at `at` into `inserted`;
    // the text is changed in place, so typing in a large file copies nothing.
    void editPreviewText(qsizetype at, qsizetype removedLength, const QString& inserted);
    void setEditorMode(WorkspaceEditorMode mode); // remembered for the selected file
    void setErrorMessage(const std::optional<QString>& message);

    // The explorer tree.
    void refreshFileSystem();
    void toggleDirectory(const QUrl& url);
    void revealInTree(const QUrl& url);
    void collapseAllDirectories();
    QString relativePath(const QUrl& url) const;
    void refreshGitStatus();
    std::optional<GitFileChange> gitChange(const QUrl& url) const;
    bool directoryContainsGitChanges(const QUrl& url) const;
    bool isInsideRoot(const QUrl& url, bool allowingMissingLeaf = false) const;
    // The item itself lies inside the root, even when it is a link that leads out.
    bool isItemInsideRoot(const QUrl& url) const;
    bool isDirectory(const QUrl& url) const;

    // Points the model at a project folder; the same folder again re-reads the
    // tree and the Git status. Another folder puts the current project's
    // state aside and brings back what was put aside for the new one.
    void setRoot(const QUrl& folder);

    // The editor.
    void select(const QUrl& url, bool recordHistory = true);
    // Opens the file a change names, when it lies inside the root.
    void select(const FileChange& change);
    void goBack();
    void goForward();
    bool canGoBack() const { return !m_backwardHistory.isEmpty(); }
    bool canGoForward() const { return !m_forwardHistory.isEmpty(); }
    void focus(const QUrl& url);
    // False when the tab holds unsaved edits and `discardingChanges` is false.
    bool closeTab(const QUrl& url, bool discardingChanges);
    void closeOtherTabs(const QUrl& keeping);
    bool hasUnsavedChanges(const QUrl& inside) const;
    // Starts writing the selected file's text; false when there is nothing to
    // save. The disk work runs on another thread, one save after another;
    // saveFinished() follows once it is done. ChangedOnDisk: the file was
    // changed by someone else since it was read; nothing was written. Each
    // file is compared with the disk when it is written, unless `consent`
    // lets it overwrite the change seen.
    bool save(const SaveConsent& consent);
    // The same with consent given now for the selected file: to overwrite
    // what is on disk now, to save it as the user's own.
    bool save(bool overwritingChangesOnDisk = false, bool ownerMayChange = false);
    // Starts writing every dirty tab it can (see save()); false when none is dirty.
    bool saveAll(const SaveConsent& consent = {});
    // A save of the file has started and its bytes are not all on disk yet.
    bool isSaving(const QUrl& url) const { return m_savingURLs.contains(url); }
    bool isSaving() const { return !m_savingURLs.isEmpty(); }
    // Quitting waits for the saves that run.
    void setUnfinishedWork(UnfinishedWork* unfinished) { m_unfinished = unfinished; }
    // The files as they are on disk now, to overwrite them as they are.
    QHash<QUrl, WorkspaceFileSystem::FileStamp> diskStamps(const QList<QUrl>& files) const;
    // What the last save of `url` could not give its new copy.
    std::optional<WorkspaceFileSystem::WriteFailure> notKept(const QUrl& url) const;
    // The file may be overwritten where it is (a regular file this user may write).
    bool canWriteInPlace(const QUrl& url) const;
    // The file has other names (hard links): a saved copy taking its place would not reach them.
    bool hasOtherNames(const QUrl& url) const;
    void revertSelected();
    QList<WorkspaceEditorTab> tabs() const;
    bool isMarkdownSelected() const;
    // The root and the folders down to the selected file (or the current
    // folder), and the file; with `nearest`, only the last `nearest` items
    // after the root, and how many were left out between them in `leftOut`.
    QList<QUrl> breadcrumbURLs(qsizetype nearest = -1, qsizetype* leftOut = nullptr) const;
    QString displayPath(const QUrl& url) const;
    const QList<QUrl>& backwardHistory() const { return m_backwardHistory; }
    const QList<QUrl>& forwardHistory() const { return m_forwardHistory; }

    // Unsaved edits in the project shown and in the projects put aside.
    bool hasUnsavedBuffers() const;
    QList<QUrl> unsavedURLs() const;

    // File operations.
    QUrl actionURL() const;
    QUrl creationDirectory() const;
    void create(const QString& name, bool directory, const QUrl& in = {});
    void rename(const QUrl& url, const QString& name);
    void trash(const QUrl& url);
    void attachSelected();
    // Where `url` is after the item at `from` moved to `to` (itself or an item below it).
    static QUrl movedURL(const QUrl& url, const QUrl& from, const QUrl& to);

Q_SIGNALS:
    void rootURLChanged();
    void currentURLChanged();
    void visibleRowsChanged();
    void searchResultsChanged();
    void selectedURLChanged();
    void focusedURLChanged();
    void previewChanged(); // previewKind and previewImage
    void isDirtyChanged();
    void isSearchingChanged();
    void tabsChanged(); // openTabURLs or their dirty marks
    void historyChanged();
    void expandedDirectoriesChanged();
    void gitStatusChanged(); // gitRootURL and gitChanges
    void editorModeChanged();
    void previewTextChanged();
    void searchQueryChanged();
    void showHiddenFilesChanged();
    void errorMessageChanged();
    // A rename moved the item at `from`, and everything below it, to `to`.
    void itemMoved(const QUrl& from, const QUrl& to);
    // After each re-read of the tree.
    void fileSystemRefreshed();
    // A save() or saveAll() ended: its files are written or left as the report says.
    void saveFinished(const ChatFilesModel::SaveReport& report);

private:
    struct TextBuffer {
        QString text;
        QString savedText;
        bool byteOrderMark = false;
        WorkspaceFileSystem::FileStamp stamp; // the file as last read or written
        // Which reading of the file this is: a save that ends tells only the
        // buffer it was made from what it wrote, not one read again meanwhile.
        quint64 reading = 0;
    };
    struct ProjectState {
        QUrl currentURL;
        QUrl selectedURL;
        QUrl focusedURL;
        QList<QUrl> openTabURLs;
        QHash<QUrl, TextBuffer> textBuffers;
        QSet<QUrl> dirtyURLs;
        QList<QUrl> backwardHistory;
        QList<QUrl> forwardHistory;
        QSet<QUrl> expandedDirectories;
        QHash<QUrl, WorkspaceEditorMode> editorModes;
        QUrl revealing;
    };
    struct ReadText {
        QString text;
        QString savedText;
        bool byteOrderMark = false;
    };
    struct PreviewRead {
        QUrl url;
        quint64 generation = 0;
    };
    // A look at the repository, compared off the main thread with the overlay
    // shown when it started.
    struct GitLook {
        bool found = false;
        WorkspaceGitOverlayPtr base;
        WorkspaceGitOverlayPtr overlay; // none: the same as `base`
    };
    void compareGitStatus(quint64 generation, const QUrl& root, Result<GitRepositorySnapshot> snapshot);
    void takeGitLook(quint64 generation, const QUrl& root, GitLook& look);
    // What the selected file was when it was shown without a text buffer
    // (a special file, a link out, an image, a binary file): it is shown
    // afresh when that changes.
    struct ShownItem {
        QUrl url;
        WorkspaceFileSystem::ItemKind kind = WorkspaceFileSystem::ItemKind::Missing;
        bool inside = false;
        WorkspaceFileSystem::FileStamp stamp;
        friend bool operator==(const ShownItem&, const ShownItem&) = default;
    };
    struct SearchBatch {
        QList<WorkspaceFileEntry> entries;
        bool final = false;
    };

    // Publishing.
    void setCurrentURL(const QUrl& url);
    void setSelectedURL(const QUrl& url);
    void setFocusedURL(const QUrl& url);
    void setVisibleRows(QList<WorkspaceTreeRow> rows);
    void setPreview(const PreviewKind& kind, const QVariant& image = {});
    void setIsDirtyValue(bool dirty);
    void setIsSearching(bool searching);
    void setOpenTabURLs(QList<QUrl> urls);
    void setDirtyURLs(QSet<QUrl> urls);
    void setExpandedDirectories(QSet<QUrl> urls);
    void setHistory(QList<QUrl> backward, QList<QUrl> forward);
    void setSearchResults(QList<WorkspaceFileEntry> results, const QString& query = {});
    void setGitStatus(const QUrl& root, WorkspaceGitOverlayPtr overlay);
    void followGitStatus(bool changed);
    // Watches the project's folders and the repository's own state (index,
    // HEAD, branches) while the overlay shows a repository.
    void watchRepository();
    void setPreviewTextValue(const QString& text); // without the edit bookkeeping
    void applyEditorMode(const QUrl& file);

    // Says so when `url` is a link inside the project that leads out of it.
    bool reportLinkOutside(const QUrl& url);

    // Tree.
    // Reads the root and the expanded folders again; with `changedPaths`,
    // only those of them (and any not read yet).
    void reread(const QSet<QString>& changedPaths);
    void rebuildVisibleRows();
    // The same on another thread, for a tree too large to build and compare
    // here; fileSystemRefreshed() follows once the rows are in.
    void rebuildVisibleRowsOffMainThread();
    // Safe on any thread.
    static QList<WorkspaceTreeRow> buildRows(const QUrl& root, const QString& resolvedRoot,
        const QHash<QUrl, QList<WorkspaceFileEntry>>& entries, const QSet<QUrl>& expanded);
    using Listing = Result<QList<WorkspaceFileEntry>>;
    // A folder read off the main thread, with the tree's rows built there
    // with it (none when the tree changed meanwhile).
    struct ListedRows {
        Listing listing;
        std::optional<QList<WorkspaceTreeRow>> rows;
    };
    // False when the rows are built on another thread; fileSystemRefreshed() follows them.
    bool takeListing(const QUrl& url, ListedRows& listed);
    struct BuiltRows {
        QList<WorkspaceTreeRow> rows;
        bool changed = false; // from the rows shown when the build started
    };
    void expandWith(const QUrl& url, const Listing& listing);
    // Reads a folder on another thread and hands its listing to `then`, unless
    // `pending` was cleared or given a newer read of that folder meanwhile.
    void listOffMainThread(const QUrl& url, QHash<QUrl, quint64>& pending, bool expanding,
        std::function<void(const QUrl&, ListedRows&)> then);
    void expandAncestors(const QUrl& url);
    // Whether the folder's listing follows the disk: it is read and open (so watched).
    bool isListingCurrent(const QUrl& directory) const;
    // Lists the folders of `chainPaths` marked in `wanted`, each opened from
    // the one above it (the first from its parent's path); any thread.
    static QList<std::optional<QList<WorkspaceFileEntry>>> readChain(
        const QStringList& chainPaths, const QList<bool>& wanted, bool includeHidden);
    // Reads the folders of `chain` not read and open on another thread and opens
    // them all once read, unless another reveal, a collapse, another project or
    // the hidden files shown or not came meanwhile.
    void readAncestorsOffMainThread(const QUrl& target, QList<QUrl> chain, QStringList chainPaths);
    void updateDirectoryMonitors();
    void stopDirectoryMonitors();
    void scheduleFileSystemRefresh();
    // Brings the listings of large folders up to date for the entries named
    // changed, one look at each, and builds the rows again on another thread.
    void updateChangedEntries();
    void reloadChangedCleanBuffers();

    // Editor.
    void loadPreview(const QUrl& url);
    ShownItem shownItem(const QUrl& url) const;
    // Reads and decodes a file for the editor; safe on any thread.
    static Result<ReadText> readPreviewText(const QString& path, const QString& resolvedRoot);
    void readOffMainThread(const QUrl& url, const WorkspaceFileSystem::FileStamp& stamp);
    void showReadText(const QUrl& url, const WorkspaceFileSystem::FileStamp& stamp, const Result<ReadText>& read);
    void clearPreview(bool keepSelection);
    void previewTextDidChange();
    // One file's save, as handed to the thread that writes it.
    struct SaveJob {
        QUrl url;
        QString path; // as the tab names it
        QString name; // as the user is told it
        QString text;
        std::optional<QByteArray> bytes = {}; // none: the text does not encode (`failure` says why)
        std::optional<QByteArray> savedBytes = {}; // the text last read or written
        QString failure = {};
        WorkspaceFileSystem::FileStamp stamp = {}; // the file as last read or written
        std::optional<WorkspaceFileSystem::FileStamp> overwriting = {}; // the change on disk the user let it replace
        bool overwritingAnyChange = false;
        WorkspaceFileSystem::WriteMode mode = WorkspaceFileSystem::WriteMode::Atomic;
        // Asked while an earlier save of the file ran: the file is compared
        // with what that one wrote.
        bool followsSave = false;
        quint64 reading = 0; // the buffer's (see TextBuffer)
    };

    struct SaveDone {
        QUrl url;
        QString text; // what was written
        SaveOutcome outcome = SaveOutcome::Failed;
        QString failure = {}; // on Failed, naming the file
        QString notice = {}; // on Saved, what the user should know of it
        bool changedAgain = false; // on ChangedOnDisk, after the user let it overwrite a change
        std::optional<WorkspaceFileSystem::WriteFailure> notKept = {};
        WorkspaceFileSystem::FileStamp stamp = {}; // on Saved, the file as written
        quint64 reading = 0; // the buffer's it was made from
    };
    SaveJob saveJob(const QUrl& url, const SaveConsent& consent);
    // Compares the file with the disk and writes it; safe on any thread.
    static SaveDone writeFile(const SaveJob& job, const QString& resolvedRoot);
    void startSaving(const QList<QUrl>& urls, const SaveConsent& consent, bool all);
    void finishSaving(SaveReport report, const QList<SaveDone>& done);
    // Tells of the files of the project that a save stopped half-way left
    // mixed, and removes what such saves left in it.
    void reportUnfinishedSaves();
    QString writtenPath(const QUrl& url) const; // a link written through

    // Projects.
    void stashCurrentProjectState();
    void restoreProjectState(const ProjectState& state);

    // File operations.
    std::optional<QString> validatedName(const QString& name);
    void remapState(const QUrl& from, const QUrl& to);
    void removeState(const QUrl& target);

    // Search.
    void scheduleSearch();
    void cancelSearch();

    QUrl m_rootURL;
    QString m_resolvedRoot;
    QUrl m_currentURL;
    QList<WorkspaceTreeRow> m_visibleRows;
    QList<WorkspaceFileEntry> m_searchResults;
    QString m_searchResultsQuery;
    QUrl m_selectedURL;
    QUrl m_focusedURL;
    PreviewKind m_previewKind;
    QVariant m_previewImage;
    bool m_isDirty = false;
    bool m_isReadOnly = false;
    bool m_isSearching = false;
    QList<QUrl> m_openTabURLs;
    QSet<QUrl> m_expandedDirectories;
    QUrl m_gitRootURL;
    QString m_gitRootAlias; // the repository root as reached through the project's own path
    WorkspaceGitOverlayPtr m_gitOverlay;
    WorkspaceEditorMode m_editorMode = WorkspaceEditorMode::Source;
    QString m_previewText;
    QString m_searchQuery;
    bool m_showHiddenFiles = false;
    std::optional<QString> m_errorMessage;

    QHash<QUrl, QList<WorkspaceFileEntry>> m_entriesByDirectory;
    QHash<QUrl, TextBuffer> m_textBuffers;
    QSet<QUrl> m_dirtyURLs;
    QList<QUrl> m_backwardHistory;
    QList<QUrl> m_forwardHistory;
    QHash<QUrl, WorkspaceEditorMode> m_editorModes;
    QHash<QUrl, ProjectState> m_projectStates;
    QHash<QUrl, WorkspaceFileSystem::WriteFailure> m_notKept;
    QHash<QUrl, int> m_savingURLs; // how many saves of each file run
    quint64 m_readings = 0; // the last TextBuffer::reading given
    // Each file as its last save left it, kept by the thread that writes.
    std::shared_ptr<QHash<QUrl, WorkspaceFileSystem::FileStamp>> m_lastWritten;
    UnfinishedWork* m_unfinished = nullptr;
    bool m_isLoadingPreview = false;
    bool m_isApplyingEditorMode = false;

    GitSnapshotProvider m_gitProvider;
    ImageDecoder m_imageDecoder;
    quint64 m_gitGeneration = 0;
    QTimer* m_gitFollowTimer;
    int m_gitFollowDelay = 0; // while the status is followed
    // One look at the status at a time: asks that come meanwhile make one
    // more look once it ends, later and later while they keep coming.
    quint64 m_gitLooking = 0; // the generation of the look under way, 0 for none
    bool m_gitLookAgain = false;
    int m_gitBackoffMs = 0;
    QElapsedTimer m_gitLookClock;
    qint64 m_gitLookMs = 0; // how long the last look took
    QTimer* m_gitSoonTimer; // a look soon after the repository's folders changed
    void endGitLook(quint64 generation);
    quint64 m_previewGeneration = 0;
    std::optional<PreviewRead> m_previewRead; // a large file being read for the editor
    std::optional<ShownItem> m_shownItem;
    quint64 m_listingGeneration = 0;
    quint64 m_ancestorsGeneration = 0; // the last folders above a file opened
    QUrl m_revealing; // the item whose folders are being read on another thread
    quint64 m_rowsGeneration = 0; // rows being built off the main thread
    bool m_rowsBuilding = false;
    bool m_entriesUpdating = false; // large folders' entries being looked at off the main thread
    QHash<QUrl, quint64> m_pendingListings; // large folders being read to be expanded
    QHash<QUrl, quint64> m_pendingRefreshes; // large expanded folders being read again after a change
    quint64 m_searchGeneration = 0;
    std::shared_ptr<std::atomic_bool> m_searchCancelled;
    QFutureWatcher<SearchBatch>* m_searchWatcher = nullptr;
    QTimer* m_refreshTimer;
    QElapsedTimer m_refreshWait; // since the first change the pending re-read is for
    QSet<QString> m_changedPaths; // reported by the watcher since the last refresh
    QHash<QString, QSet<QString>> m_changedEntries; // large folder -> entries reported changed since
    QTimer* m_rewriteTimer;
    QSet<QUrl> m_emptiedURLs; // clean open files found empty, waiting for their new text
    WorkspacePathWatcher* m_watcher;
    WorkspaceEntryWatcher* m_entryWatcher;
    WorkspaceTreeWatcher* m_repositoryWatcher;
    // While held, the folders and files watched are brought up to date once
    // when the hold ends, in the next turn of the event loop: each update
    // looks at every open folder's path.
    int m_monitorHold = 0;
    bool m_monitorsStale = false;
    qint64 m_monitorsAskedAt = 0; // when the hold began (see WorkspacePathWatcher::setPaths)
    QTimer* m_monitorTimer;
};
Q_DECLARE_METATYPE(ChatFilesModel::SaveReport)
