#include "chat/files/chatfilesmodel.h"

#include "chat/files/workspaceeditortext.h"
#include "support/futurehandoff.h"
#include "support/serialexecutor.h"
#include "support/unfinishedwork.h"

#include "chat/appevents.h"
#include "chat/files/workspaceentrywatcher.h"
#include "chat/files/workspacefilesearch.h"
#include "chat/files/workspacepathwatcher.h"
#include "chat/files/workspacetextcodec.h"
#include "chat/files/workspacetreewatcher.h"

#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPromise>
#include <QScopeGuard>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <tuple>

#include <fcntl.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FS = WorkspaceFileSystem;

namespace {

QString pathOf(const QUrl& url) { return FS::standardizedPath(url); }

QString suffixOf(const QUrl& url) { return QFileInfo(url.fileName()).suffix().toLower(); }

// `url` is `item` or lies below it; links are not resolved.
bool isWithin(const QUrl& url, const QUrl& item)
{
    if (url.isEmpty() || item.isEmpty())
        return false;
    return url == item || FS::contains(pathOf(item), pathOf(url));
}

QUrl parentURL(const QUrl& url) { return FS::fileURL(FS::parentPath(pathOf(url))); }

const WorkspaceGitOverlayPtr& noGitOverlay()
{
    static const WorkspaceGitOverlayPtr none = std::make_shared<const WorkspaceGitOverlay>();
    return none;
}

// Lets go of a value on another thread: freeing the entries of a large
// status or listing is work the window need not wait for.
template <typename T> void releaseOffMainThread(T value)
{
    QThreadPool::globalInstance()->start([value = std::optional<T>(std::move(value))]() mutable { value.reset(); });
}

QString childPath(const QString& folder, const QString& name)
{
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

} // namespace

const QSet<QString>& ChatFilesModel::ignoredSearchDirectories()
{
    static const QSet<QString> names { QStringLiteral(".git"), QStringLiteral(".build"), QStringLiteral(".next"),
        QStringLiteral(".cache"), QStringLiteral("DerivedData"), QStringLiteral("node_modules") };
    return names;
}

const QSet<QString>& ChatFilesModel::imageExtensions()
{
    static const QSet<QString> names { QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"),
        QStringLiteral("gif"), QStringLiteral("webp"), QStringLiteral("heic"), QStringLiteral("tiff"),
        QStringLiteral("bmp"), QStringLiteral("icns") };
    return names;
}

const QSet<QString>& ChatFilesModel::markdownExtensions()
{
    static const QSet<QString> names { QStringLiteral("md"), QStringLiteral("markdown"), QStringLiteral("mdown") };
    return names;
}

ChatFilesModel::ChatFilesModel(QObject* parent)
    : QObject(parent)
    , m_gitOverlay(noGitOverlay())
    , m_gitFollowTimer(new QTimer(this))
    , m_gitSoonTimer(new QTimer(this))
    , m_refreshTimer(new QTimer(this))
    , m_rewriteTimer(new QTimer(this))
    , m_watcher(new WorkspacePathWatcher(this))
    , m_entryWatcher(new WorkspaceEntryWatcher(this))
    , m_repositoryWatcher(new WorkspaceTreeWatcher(this))
    , m_monitorTimer(new QTimer(this))
{
    m_gitFollowTimer->setSingleShot(true);
    connect(m_gitFollowTimer, &QTimer::timeout, this, &ChatFilesModel::refreshGitStatus);
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(refreshDebounceMs);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] {
        // Only entries of large folders changed: they alone are looked at.
        if (m_changedPaths.isEmpty() && !m_changedEntries.isEmpty()) {
            updateChangedEntries();
        } else {
            reread(std::exchange(m_changedPaths, {}));
            if (!m_changedEntries.isEmpty())
                m_refreshTimer->start();
        }
        // The look that follows sees what the repository's watch reported too.
        m_gitSoonTimer->stop();
        // Changes that keep coming wait out git's pause: the look that ends it sees them too.
        if (m_gitBackoffMs == 0 || !m_gitFollowTimer->isActive())
            refreshGitStatus();
    });
    // Not restarted by the events that keep coming: a look follows the first
    // of them within this delay, however long they go on.
    m_gitSoonTimer->setSingleShot(true);
    m_gitSoonTimer->setInterval(refreshDebounceMs);
    connect(m_gitSoonTimer, &QTimer::timeout, this, [this] {
        if (m_refreshTimer->isActive())
            return; // the tree's refresh looks too
        if (m_gitBackoffMs == 0 || !m_gitFollowTimer->isActive())
            refreshGitStatus();
    });
    connect(m_repositoryWatcher, &WorkspaceTreeWatcher::changed, this, [this] {
        if (!m_gitSoonTimer->isActive())
            m_gitSoonTimer->start();
    });
    connect(m_watcher, &WorkspacePathWatcher::changed, this, [this](const QString& path) {
        m_changedPaths.insert(path);
        // An open file written in place: its row's size and date are in its
        // folder's listing. Told from the open folders without a look at the
        // disk: an agent removing 1,000 of them reports each one.
        if (const QUrl url = FS::fileURL(path); url == m_selectedURL || m_textBuffers.contains(url))
            m_changedPaths.insert(FS::parentPath(path));
        scheduleFileSystemRefresh();
    });
    connect(m_entryWatcher, &WorkspaceEntryWatcher::entriesChanged, this,
        [this](const QString& folder, const QSet<QString>& names) {
            m_changedEntries[folder].unite(names);
            scheduleFileSystemRefresh();
        });
    connect(m_entryWatcher, &WorkspaceEntryWatcher::folderChanged, this, [this](const QString& folder) {
        m_changedPaths.insert(folder);
        scheduleFileSystemRefresh();
    });
    m_monitorTimer->setSingleShot(true);
    m_monitorTimer->setInterval(0);
    connect(m_monitorTimer, &QTimer::timeout, this, &ChatFilesModel::updateDirectoryMonitors);
    m_rewriteTimer->setSingleShot(true);
    m_rewriteTimer->setInterval(rewriteGraceMs);
    connect(m_rewriteTimer, &QTimer::timeout, this, [this] {
        reloadChangedCleanBuffers();
        m_emptiedURLs.clear();
    });
}

ChatFilesModel::~ChatFilesModel() { cancelSearch(); }

void ChatFilesModel::setGitSnapshotProvider(GitSnapshotProvider provider) { m_gitProvider = std::move(provider); }

void ChatFilesModel::setImageDecoder(ImageDecoder decoder)
{
    m_imageDecoder = std::move(decoder);
    if (!m_selectedURL.isEmpty() && imageExtensions().contains(suffixOf(m_selectedURL)))
        loadPreview(m_selectedURL);
}

// MARK: publishing

void ChatFilesModel::setCurrentURL(const QUrl& url)
{
    if (m_currentURL == url)
        return;
    m_currentURL = url;
    Q_EMIT currentURLChanged();
}

void ChatFilesModel::setSelectedURL(const QUrl& url)
{
    if (m_selectedURL == url)
        return;
    m_selectedURL = url;
    Q_EMIT selectedURLChanged();
}

void ChatFilesModel::setFocusedURL(const QUrl& url)
{
    if (m_focusedURL == url)
        return;
    m_focusedURL = url;
    Q_EMIT focusedURLChanged();
}

void ChatFilesModel::setVisibleRows(QList<WorkspaceTreeRow> rows)
{
    if (m_visibleRows == rows)
        return;
    m_visibleRows = std::move(rows);
    Q_EMIT visibleRowsChanged();
}

void ChatFilesModel::setPreview(const PreviewKind& kind, const QVariant& image)
{
    if (m_previewKind == kind && m_previewImage.isValid() == image.isValid() && !image.isValid())
        return;
    m_previewKind = kind;
    m_previewImage = image;
    Q_EMIT previewChanged();
}

void ChatFilesModel::setIsDirtyValue(bool dirty)
{
    if (m_isDirty == dirty)
        return;
    m_isDirty = dirty;
    Q_EMIT isDirtyChanged();
}

void ChatFilesModel::setIsSearching(bool searching)
{
    if (m_isSearching == searching)
        return;
    m_isSearching = searching;
    Q_EMIT isSearchingChanged();
}

void ChatFilesModel::setOpenTabURLs(QList<QUrl> urls)
{
    if (m_openTabURLs == urls)
        return;
    m_openTabURLs = std::move(urls);
    Q_EMIT tabsChanged();
}

void ChatFilesModel::setDirtyURLs(QSet<QUrl> urls)
{
    if (m_dirtyURLs == urls)
        return;
    m_dirtyURLs = std::move(urls);
    Q_EMIT tabsChanged();
}

void ChatFilesModel::setExpandedDirectories(QSet<QUrl> urls)
{
    if (m_expandedDirectories == urls)
        return;
    m_expandedDirectories = std::move(urls);
    Q_EMIT expandedDirectoriesChanged();
}

void ChatFilesModel::setHistory(QList<QUrl> backward, QList<QUrl> forward)
{
    if (m_backwardHistory == backward && m_forwardHistory == forward)
        return;
    m_backwardHistory = std::move(backward);
    m_forwardHistory = std::move(forward);
    Q_EMIT historyChanged();
}

void ChatFilesModel::setSearchResults(QList<WorkspaceFileEntry> results, const QString& query)
{
    if (m_searchResults == results && m_searchResultsQuery == query)
        return;
    m_searchResults = std::move(results);
    m_searchResultsQuery = query;
    Q_EMIT searchResultsChanged();
}

void ChatFilesModel::setGitStatus(const QUrl& root, WorkspaceGitOverlayPtr overlay)
{
    m_gitRootAlias.clear();
    if (!root.isEmpty() && !m_rootURL.isEmpty()) {
        // A project reached through a link: find the repository root as seen
        // through the project's own path, so that the rows' paths match.
        const QString projectPath = pathOf(m_rootURL);
        const QString resolvedGit = FS::resolvedPath(pathOf(root));
        if (m_resolvedRoot == resolvedGit) {
            m_gitRootAlias = projectPath;
        } else if (const auto inner = FS::relativePath(resolvedGit, m_resolvedRoot)) {
            if (projectPath.endsWith(u'/' + *inner))
                m_gitRootAlias = projectPath.left(projectPath.size() - inner->size() - 1);
        }
        if (m_gitRootAlias == pathOf(root))
            m_gitRootAlias.clear();
    }
    if (!overlay)
        overlay = noGitOverlay();
    if (m_gitRootURL == root
        && (m_gitOverlay == overlay || (m_gitOverlay->changes.isEmpty() && overlay->changes.isEmpty())))
        return;
    m_gitRootURL = root;
    if (WorkspaceGitOverlayPtr old = std::exchange(m_gitOverlay, std::move(overlay));
        old.use_count() == 1 && old->changes.size() > 1000)
        releaseOffMainThread(std::move(old));
    Q_EMIT gitStatusChanged();
}

void ChatFilesModel::setPreviewTextValue(const QString& text)
{
    m_isLoadingPreview = true;
    if (m_previewText != text) {
        m_previewText = text;
        Q_EMIT previewTextChanged();
    }
    m_isLoadingPreview = false;
}

void ChatFilesModel::setErrorMessage(const std::optional<QString>& message)
{
    if (m_errorMessage == message)
        return;
    m_errorMessage = message;
    Q_EMIT errorMessageChanged();
}

// MARK: view-written properties

void ChatFilesModel::setSearchQuery(const QString& query)
{
    if (m_searchQuery != query) {
        m_searchQuery = query;
        Q_EMIT searchQueryChanged();
    }
    scheduleSearch();
}

void ChatFilesModel::setShowHiddenFiles(bool show)
{
    if (m_showHiddenFiles != show) {
        m_showHiddenFiles = show;
        Q_EMIT showHiddenFilesChanged();
    }
    refreshFileSystem();
    scheduleSearch();
}

void ChatFilesModel::setPreviewText(const QString& text)
{
    if (m_previewText != text) {
        m_previewText = text;
        Q_EMIT previewTextChanged();
    }
    previewTextDidChange();
}

void ChatFilesModel::editPreviewText(qsizetype at, qsizetype removedLength, const QString& inserted)
{
    if (m_isLoadingPreview || m_previewKind.kind != PreviewKind::Kind::Text || m_selectedURL.isEmpty() || at < 0
        || removedLength < 0 || at + removedLength > m_previewText.size())
        return;
    // The selected buffer shares the text; letting go of it first keeps the change in place.
    if (const auto it = m_textBuffers.find(m_selectedURL); it != m_textBuffers.end())
        it->text = QString();
    WorkspaceEditorText::splice(m_previewText, at, removedLength, inserted);
    Q_EMIT previewTextChanged();
    previewTextDidChange();
}

void ChatFilesModel::setEditorMode(WorkspaceEditorMode mode)
{
    if (m_editorMode != mode) {
        m_editorMode = mode;
        Q_EMIT editorModeChanged();
    }
    if (m_isApplyingEditorMode || m_selectedURL.isEmpty())
        return;
    m_editorModes.insert(m_selectedURL, mode);
}

void ChatFilesModel::applyEditorMode(const QUrl& file)
{
    WorkspaceEditorMode mode
        = markdownExtensions().contains(suffixOf(file)) ? WorkspaceEditorMode::Preview : WorkspaceEditorMode::Source;
    if (const auto it = m_editorModes.constFind(file); it != m_editorModes.constEnd())
        mode = *it;
    m_isApplyingEditorMode = true;
    setEditorMode(mode);
    m_isApplyingEditorMode = false;
}

// MARK: tree

bool ChatFilesModel::isDirectory(const QUrl& url) const { return FS::isDirectory(url.toLocalFile()); }

bool ChatFilesModel::isInsideRoot(const QUrl& url, bool allowingMissingLeaf) const
{
    if (m_rootURL.isEmpty() || url.isEmpty() || !url.isLocalFile())
        return false;
    const QString path = pathOf(url);
    QString candidate;
    if (allowingMissingLeaf && !FS::exists(path))
        candidate = FS::standardized(FS::resolvedPath(FS::parentPath(path)) + u'/' + url.fileName());
    else
        candidate = FS::resolvedPath(path);
    return FS::contains(m_resolvedRoot, candidate);
}

bool ChatFilesModel::isItemInsideRoot(const QUrl& url) const
{
    if (m_rootURL.isEmpty() || url.isEmpty() || !url.isLocalFile())
        return false;
    const QString path = pathOf(url);
    return FS::contains(
        m_resolvedRoot, FS::standardized(FS::resolvedPath(FS::parentPath(path)) + u'/' + url.fileName()));
}

bool ChatFilesModel::reportLinkOutside(const QUrl& url)
{
    if (!isItemInsideRoot(url) || isInsideRoot(url))
        return false;
    setErrorMessage(QStringLiteral("“%1” leads outside the project.").arg(FS::displayName(url.fileName())));
    return true;
}

QString ChatFilesModel::relativePath(const QUrl& url) const
{
    if (m_rootURL.isEmpty())
        return url.fileName();
    if (const auto inner = FS::relativePath(pathOf(m_rootURL), pathOf(url)))
        return *inner;
    return m_rootURL.fileName();
}

void ChatFilesModel::refreshFileSystem() { reread({}); }

void ChatFilesModel::reread(const QSet<QString>& changedPaths)
{
    if (m_rootURL.isEmpty())
        return;
    m_resolvedRoot = FS::resolvedPath(pathOf(m_rootURL));
    QList<std::pair<qsizetype, QUrl>> byDepth;
    byDepth.reserve(m_expandedDirectories.size());
    for (const QUrl& url : std::as_const(m_expandedDirectories))
        byDepth.append({ url.path().size(), url });
    std::sort(byDepth.begin(), byDepth.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<QUrl> directories { m_rootURL };
    for (const auto& [size, url] : std::as_const(byDepth))
        directories.append(url);
    QSet<QUrl> gone;
    // The paths of the folders gone, which the folders below them are told by
    // (their parent's path is a part of their own, without building a URL).
    QSet<QString> gonePaths;
    std::optional<QString> failure;
    // Each folder resolved once, from its parent's resolved path; only a
    // link costs a walk of the whole path (deep trees would cost its square).
    QHash<QString, QString> resolved { { pathOf(m_rootURL), m_resolvedRoot } };
    // Whether a listing changed here: when every changed folder is read on
    // another thread, the rows shown still match the listings and building
    // them again (100,000 of them beside a large folder) would stall the window.
    bool listedHere = false;
    for (const QUrl& directory : std::as_const(directories)) {
        const QString path = pathOf(directory);
        // Below a folder that is gone (a parent comes first): gone too, without
        // a look at the disk. Removing a deep tree then costs a look at its top.
        if (directory != m_rootURL && !gonePaths.isEmpty() && gonePaths.contains(FS::parentPath(path))) {
            gone.insert(directory);
            gonePaths.insert(path);
            m_entriesByDirectory.remove(directory);
            continue;
        }
        // A refresh for changes on disk looks only at the folders that changed
        // and those right inside them (one may be gone): 1,000 open folders one
        // inside the other would otherwise cost a walk of each one's whole path.
        if (!changedPaths.isEmpty() && directory != m_rootURL && m_entriesByDirectory.contains(directory)
            && !changedPaths.contains(path) && !changedPaths.contains(FS::parentPath(path)))
            continue;
        QString real;
        if (directory == m_rootURL) {
            real = m_resolvedRoot;
        } else {
            const auto parent = resolved.constFind(FS::parentPath(path));
            real = parent == resolved.cend() || FS::isSymbolicLink(path)
                ? FS::resolvedPath(path)
                : childPath(parent.value(), directory.fileName());
        }
        if (!FS::contains(m_resolvedRoot, real))
            continue;
        if (directory != m_rootURL && !FS::isDirectory(path)) {
            // Deleted (or replaced by a file) since it was expanded: dropped quietly.
            gone.insert(directory);
            gonePaths.insert(path);
            m_entriesByDirectory.remove(directory);
            continue;
        }
        resolved.insert(path, real);
        // A refresh for changes on disk reads only the folders that changed,
        // and a large one off the main thread (its rows stay until then).
        if (!changedPaths.isEmpty() && m_entriesByDirectory.contains(directory)) {
            if (!changedPaths.contains(path))
                continue;
            if (FS::hasMoreEntriesThan(path, immediateListingEntries)) {
                listOffMainThread(directory, m_pendingRefreshes, false, [this](const QUrl& url, ListedRows& listed) {
                    if (!listed.listing || !m_entriesByDirectory.contains(url))
                        return;
                    if (takeListing(url, listed))
                        Q_EMIT fileSystemRefreshed();
                });
                continue;
            }
        }
        // Read here: a listing still on its way would be older.
        listedHere = true;
        m_pendingRefreshes.remove(directory);
        auto listing = FS::contents(path, m_showHiddenFiles);
        if (listing) {
            m_entriesByDirectory.insert(directory, listing.value());
        } else {
            m_entriesByDirectory.insert(directory, {});
            if (!failure)
                failure = listing.error();
        }
    }
    if (!gone.isEmpty())
        setExpandedDirectories(m_expandedDirectories - gone);
    // A change on disk beside a large tree that is shown (a small folder next
    // to one of 100,000 files) would build and compare all its rows here.
    const bool behind
        = listedHere && !changedPaths.isEmpty() && gone.isEmpty() && m_visibleRows.size() > immediateListingEntries;
    if (behind)
        rebuildVisibleRowsOffMainThread();
    else if (listedHere || !gone.isEmpty())
        rebuildVisibleRows();
    reloadChangedCleanBuffers();
    updateDirectoryMonitors();
    if (failure)
        setErrorMessage(failure);
    if (!behind)
        Q_EMIT fileSystemRefreshed();
}

QList<WorkspaceTreeRow> ChatFilesModel::buildRows(const QUrl& root, const QString& resolvedRoot,
    const QHash<QUrl, QList<WorkspaceFileEntry>>& entries, const QSet<QUrl>& expanded)
{
    QList<WorkspaceTreeRow> rows;
    QSet<QString> visited { resolvedRoot };
    std::function<void(const QUrl&, const QString&, int)> append
        = [&](const QUrl& directory, const QString& resolvedDirectory, int depth) {
              const auto it = entries.constFind(directory);
              if (it == entries.constEnd())
                  return;
              for (const WorkspaceFileEntry& entry : *it) {
                  rows.append({ entry, depth });
                  if (!entry.isDirectory || !expanded.contains(entry.url))
                      continue;
                  const QString resolved = entry.isSymbolicLink ? FS::resolvedPath(entry.url.toLocalFile())
                                                                : childPath(resolvedDirectory, entry.url.fileName());
                  if (visited.contains(resolved))
                      continue; // a link back to an ancestor, or a second link to one folder
                  visited.insert(resolved);
                  append(entry.url, resolved, depth + 1);
              }
          };
    append(root, resolvedRoot, 0);
    return rows;
}

void ChatFilesModel::rebuildVisibleRows()
{
    if (m_rootURL.isEmpty()) {
        setVisibleRows({});
        return;
    }
    setVisibleRows(buildRows(m_rootURL, m_resolvedRoot, m_entriesByDirectory, m_expandedDirectories));
}

void ChatFilesModel::rebuildVisibleRowsOffMainThread()
{
    const quint64 generation = ++m_rowsGeneration;
    m_rowsBuilding = true;
    auto work = [root = m_rootURL, resolvedRoot = m_resolvedRoot, entries = m_entriesByDirectory,
                    expanded = m_expandedDirectories, shown = m_visibleRows] {
        BuiltRows built { buildRows(root, resolvedRoot, entries, expanded), false };
        built.changed = built.rows != shown;
        return built;
    };
    handOffToMainThread(QtConcurrent::run(std::move(work)), this,
        [this, generation, entries = m_entriesByDirectory, expanded = m_expandedDirectories, shown = m_visibleRows](
            BuiltRows& built) mutable {
            // A newer build is on its way and says when the rows are in.
            if (generation != m_rowsGeneration) {
                releaseOffMainThread(std::make_tuple(std::move(built), std::move(entries), std::move(shown)));
                return;
            }
            if (!m_entriesByDirectory.isSharedWith(entries) || m_expandedDirectories != expanded
                || !m_visibleRows.isSharedWith(shown)) {
                // The tree changed meanwhile: built again from it as it is now.
                releaseOffMainThread(std::make_tuple(std::move(built), std::move(entries), std::move(shown)));
                if (m_rootURL.isEmpty()) {
                    m_rowsBuilding = false;
                    rebuildVisibleRows();
                    Q_EMIT fileSystemRefreshed();
                } else {
                    rebuildVisibleRowsOffMainThread();
                }
                return;
            }
            if (built.changed) {
                m_visibleRows = std::move(built.rows);
                Q_EMIT visibleRowsChanged();
            }
            // The old rows may be held only here now: 100,000 of them are let go of on another thread.
            releaseOffMainThread(std::make_tuple(std::move(built), std::move(entries), std::move(shown)));
            m_rowsBuilding = false;
            Q_EMIT fileSystemRefreshed();
        });
}

bool ChatFilesModel::takeListing(const QUrl& url, ListedRows& listed)
{
    // The replaced listing and rows of a large folder are let go of on another thread.
    QList<WorkspaceFileEntry> old = std::exchange(m_entriesByDirectory[url], std::move(listed.listing).value());
    if (!listed.rows) {
        releaseOffMainThread(std::move(old));
        // Rows built before the tree changed: built again, on another thread too.
        if (std::max(m_visibleRows.size(), m_entriesByDirectory.value(url).size()) > immediateListingEntries) {
            rebuildVisibleRowsOffMainThread();
            return false;
        }
        rebuildVisibleRows();
        return true;
    }
    QList<WorkspaceTreeRow> oldRows = std::exchange(m_visibleRows, std::move(*listed.rows));
    Q_EMIT visibleRowsChanged();
    releaseOffMainThread(std::make_pair(std::move(old), std::move(oldRows)));
    return true;
}

void ChatFilesModel::toggleDirectory(const QUrl& url)
{
    if (reportLinkOutside(url) || !isInsideRoot(url) || !isDirectory(url))
        return;
    setFocusedURL(url);
    setCurrentURL(url);
    if (m_expandedDirectories.contains(url) || m_pendingListings.remove(url)) {
        setExpandedDirectories(m_expandedDirectories - QSet<QUrl> { url });
    } else if (FS::hasMoreEntriesThan(pathOf(url), immediateListingEntries)) {
        // A large folder opens when it is read; a second toggle before then,
        // or another project, drops the result.
        listOffMainThread(url, m_pendingListings, true, [this](const QUrl& directory, ListedRows& listed) {
            if (!listed.listing) {
                setErrorMessage(listed.listing.error());
                return;
            }
            setExpandedDirectories(m_expandedDirectories + QSet<QUrl> { directory });
            takeListing(directory, listed);
            setErrorMessage(std::nullopt);
            updateDirectoryMonitors();
        });
        return;
    } else {
        expandWith(url, FS::contents(pathOf(url), m_showHiddenFiles));
    }
    rebuildVisibleRows();
    updateDirectoryMonitors();
}

void ChatFilesModel::listOffMainThread(
    const QUrl& url, QHash<QUrl, quint64>& pending, bool expanding, std::function<void(const QUrl&, ListedRows&)> then)
{
    const quint64 generation = ++m_listingGeneration;
    pending.insert(url, generation);
    const QString path = pathOf(url);
    const bool hidden = m_showHiddenFiles;
    // The rows with the new listing are built there too, from the tree as it
    // is now; they are taken only if the tree is still so when they arrive.
    auto entries = m_entriesByDirectory;
    QSet<QUrl> expanded = m_expandedDirectories;
    if (expanding)
        expanded.insert(url);
    auto work = [path, hidden, url, root = m_rootURL, resolvedRoot = m_resolvedRoot, entries, expanded] {
        ListedRows listed { FS::contents(path, hidden), std::nullopt };
        if (listed.listing) {
            auto withListing = entries;
            withListing.insert(url, listed.listing.value());
            listed.rows = buildRows(root, resolvedRoot, withListing, expanded);
        }
        return listed;
    };
    handOffToMainThread(QtConcurrent::run(std::move(work)), this,
        [this, url, generation, &pending, entries, expanded, expanding, then = std::move(then)](
            ListedRows& listed) mutable {
            if (pending.value(url) != generation)
                return;
            pending.remove(url);
            const QSet<QUrl> expandedNow
                = expanding ? m_expandedDirectories + QSet<QUrl> { url } : m_expandedDirectories;
            if (!m_entriesByDirectory.isSharedWith(entries) || expandedNow != expanded)
                listed.rows.reset();
            then(url, listed);
            // The last hold on the listing it replaced may be this one.
            releaseOffMainThread(std::move(entries));
        });
}

void ChatFilesModel::expandWith(const QUrl& url, const Listing& listing)
{
    if (!listing) {
        setErrorMessage(listing.error());
        return;
    }
    m_entriesByDirectory.insert(url, listing.value());
    QSet<QUrl> expanded = m_expandedDirectories;
    expanded.insert(url);
    setExpandedDirectories(std::move(expanded));
    setErrorMessage(std::nullopt);
}

void ChatFilesModel::collapseAllDirectories()
{
    ++m_ancestorsGeneration;
    m_revealing.clear();
    setExpandedDirectories({});
    rebuildVisibleRows();
    updateDirectoryMonitors();
}

void ChatFilesModel::expandAncestors(const QUrl& url)
{
    if (m_rootURL.isEmpty())
        return;
    const QUrl directory = isDirectory(url) ? FS::fileURL(url.toLocalFile()) : parentURL(url);
    const QString rootPath = pathOf(m_rootURL);
    const auto inner = FS::relativePath(rootPath, pathOf(directory));
    if (!inner)
        return;
    // The folders from the root down to the file's.
    QList<QUrl> chain;
    QStringList chainPaths; // clean already: the root's and the pieces between
    QString path = rootPath;
    for (const QString& piece : inner->split(u'/', Qt::SkipEmptyParts)) {
        path = childPath(path, piece);
        chain.append(QUrl::fromLocalFile(path));
        chainPaths.append(path);
    }
    // Resolved once: without a link on the way the deepest folder resolves to
    // its own path below the resolved root, and so does every folder above it.
    // With one, each folder is looked at, and those above the first (from the
    // bottom) that leads out stay closed.
    if (FS::resolvedPath(pathOf(directory)) != childPath(m_resolvedRoot, *inner)) {
        qsizetype first = chain.size();
        while (first > 0 && FS::contains(m_resolvedRoot, FS::resolvedPath(chainPaths.at(first - 1))))
            --first;
        chain.remove(0, first);
        chainPaths.remove(0, first);
    }
    // Many folders not read yet (a file 1,000 folders down) are read on a
    // worker and open together when they are all read; a few are read here.
    qsizetype unread = 0;
    for (const QUrl& folder : std::as_const(chain))
        unread += isListingCurrent(folder) ? 0 : 1;
    if (unread > ancestorsReadAtOnce) {
        readAncestorsOffMainThread(url, std::move(chain), std::move(chainPaths));
        return;
    }
    ++m_ancestorsGeneration;
    m_revealing.clear();
    QList<bool> wanted;
    wanted.reserve(chain.size());
    for (const QUrl& folder : std::as_const(chain))
        wanted.append(!isListingCurrent(folder));
    auto listings = readChain(chainPaths, wanted, m_showHiddenFiles);
    QSet<QUrl> expanded = m_expandedDirectories;
    for (qsizetype i = 0; i < chain.size(); ++i) {
        if (listings[i])
            m_entriesByDirectory.insert(chain.at(i), std::move(*listings[i]));
        expanded.insert(chain.at(i));
    }
    setExpandedDirectories(std::move(expanded));
    updateDirectoryMonitors();
}

bool ChatFilesModel::isListingCurrent(const QUrl& directory) const
{
    // A closed folder is not watched: what was read of it may be old.
    return m_entriesByDirectory.contains(directory) && m_expandedDirectories.contains(directory);
}

QList<std::optional<QList<WorkspaceFileEntry>>> ChatFilesModel::readChain(
    const QStringList& chainPaths, const QList<bool>& wanted, bool includeHidden)
{
    QList<std::optional<QList<WorkspaceFileEntry>>> listings(chainPaths.size());
    // Each folder is opened from the one above it: reading 1,000 folders
    // by their paths would walk each whole path again.
    int above = chainPaths.isEmpty()
        ? -1
        : ::open(FS::encodeName(FS::parentPath(chainPaths.constFirst())).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    for (qsizetype i = 0; i < chainPaths.size(); ++i) {
        const QString& path = chainPaths.at(i);
        const int opened = above < 0
            ? -1
            : ::openat(above, FS::encodeName(QStringView(path).sliced(path.lastIndexOf(u'/') + 1)).constData(),
                O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (above >= 0)
            ::close(above);
        above = opened;
        if (wanted.at(i)) {
            auto listing
                = opened >= 0 ? FS::contentsOf(opened, path, includeHidden) : FS::contents(path, includeHidden);
            if (listing)
                listings[i] = std::move(listing).value();
        }
    }
    if (above >= 0)
        ::close(above);
    return listings;
}

void ChatFilesModel::readAncestorsOffMainThread(const QUrl& target, QList<QUrl> chain, QStringList chainPaths)
{
    const quint64 generation = ++m_ancestorsGeneration;
    m_revealing = target;
    const bool hidden = m_showHiddenFiles;
    QList<bool> wanted;
    wanted.reserve(chain.size());
    for (const QUrl& folder : std::as_const(chain))
        wanted.append(!isListingCurrent(folder));
    // The folders are watched only once they open: a change made after they
    // were read is reported then.
    const qint64 readAt = WorkspacePathWatcher::nowNs();
    auto work = [chainPaths = std::move(chainPaths), wanted, hidden] { return readChain(chainPaths, wanted, hidden); };
    handOffToMainThread(QtConcurrent::run(std::move(work)), this,
        [this, generation, hidden, readAt, target, chain = std::move(chain)](
            QList<std::optional<QList<WorkspaceFileEntry>>>& listings) {
            if (generation != m_ancestorsGeneration)
                return;
            m_revealing.clear();
            // Read with the hidden files shown otherwise: read again.
            if (hidden != m_showHiddenFiles) {
                expandAncestors(target);
                rebuildVisibleRows();
                return;
            }
            QSet<QUrl> expanded = m_expandedDirectories;
            for (qsizetype i = 0; i < chain.size(); ++i) {
                // One read here meanwhile, or followed since, is as new as this one.
                if (listings[i] && !isListingCurrent(chain.at(i)))
                    m_entriesByDirectory.insert(chain.at(i), std::move(*listings[i]));
                expanded.insert(chain.at(i));
            }
            setExpandedDirectories(std::move(expanded));
            rebuildVisibleRows();
            m_monitorsAskedAt = m_monitorsAskedAt > 0 ? std::min(m_monitorsAskedAt, readAt) : readAt;
            updateDirectoryMonitors();
            // Its row is there now: the list brings it into sight.
            if (m_focusedURL == target)
                Q_EMIT focusedURLChanged();
        });
}

void ChatFilesModel::revealInTree(const QUrl& url)
{
    if (!isInsideRoot(url))
        return;
    expandAncestors(url);
    setFocusedURL(url);
    setCurrentURL(isDirectory(url) ? url : parentURL(url));
    rebuildVisibleRows();
}

void ChatFilesModel::updateDirectoryMonitors()
{
    if (m_monitorHold > 0) {
        m_monitorsStale = true;
        return;
    }
    m_monitorsStale = false;
    m_monitorTimer->stop();
    const qint64 askedAt = std::exchange(m_monitorsAskedAt, 0);
    if (m_rootURL.isEmpty()) {
        stopDirectoryMonitors();
        return;
    }
    QSet<QString> wanted { pathOf(m_rootURL) };
    // Large folders are watched entry by entry (see updateChangedEntries()).
    QSet<QString> large;
    // Not looked at here: 1,000 open folders one inside the other would cost
    // a walk of each one's whole path (the watcher passes over missing ones).
    for (const QUrl& directory : std::as_const(m_expandedDirectories)) {
        const auto listing = m_entriesByDirectory.constFind(directory);
        if (listing != m_entriesByDirectory.cend() && listing->size() > immediateListingEntries)
            large.insert(pathOf(directory));
        else
            wanted.insert(pathOf(directory));
    }
    m_entryWatcher->setFolders(large);
    for (const QString& folder : std::as_const(large))
        if (!m_entryWatcher->isWatching(folder))
            wanted.insert(folder);
    // Open files too, so that a file the agent rewrites in place is noticed,
    // and the selected one whatever it is now.
    for (auto it = m_textBuffers.cbegin(); it != m_textBuffers.cend(); ++it)
        if (FS::exists(pathOf(it.key())))
            wanted.insert(pathOf(it.key()));
    if (!m_selectedURL.isEmpty() && FS::exists(pathOf(m_selectedURL)))
        wanted.insert(pathOf(m_selectedURL));
    m_watcher->setPaths(wanted, askedAt);
}

void ChatFilesModel::stopDirectoryMonitors()
{
    m_watcher->setPaths({});
    m_entryWatcher->setFolders({});
    m_changedEntries.clear();
}

void ChatFilesModel::updateChangedEntries()
{
    // The rows of an earlier change are being built, or its entries looked
    // at: this one waits for them.
    if (m_rowsBuilding || m_entriesUpdating) {
        m_refreshTimer->start();
        return;
    }
    // Each entry is looked at, and its listing of 100,000 brought up to date,
    // on another thread; only the new listings are put in place here.
    struct Update {
        QUrl folder;
        QString path;
        QSet<QString> names;
        QList<WorkspaceFileEntry> base; // the listing as it is here
        QList<WorkspaceFileEntry> updated;
        bool gone = false;
        bool changed = false;
    };
    QList<Update> updates;
    QHash<QString, QSet<QString>> changed = std::exchange(m_changedEntries, {});
    for (auto it = changed.begin(); it != changed.end(); ++it) {
        const QUrl folder = FS::fileURL(it.key());
        const auto listing = m_entriesByDirectory.constFind(folder);
        if (listing == m_entriesByDirectory.cend() || !m_expandedDirectories.contains(folder))
            continue;
        updates.append({ folder, it.key(), std::move(it.value()), listing.value(), {}, false, false });
    }
    releaseOffMainThread(std::move(changed));
    if (updates.isEmpty()) {
        if (!m_changedPaths.isEmpty())
            scheduleFileSystemRefresh();
        Q_EMIT fileSystemRefreshed();
        return;
    }
    m_entriesUpdating = true;
    auto work = [updates = std::move(updates), includeHidden = m_showHiddenFiles]() mutable {
        for (Update& update : updates) {
            const int fd = ::open(FS::encodeName(update.path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) {
                update.gone = true;
                continue;
            }
            QStringList names;
            names.reserve(update.names.size());
            for (const QString& name : std::as_const(update.names))
                if (includeHidden || !name.startsWith(u'.'))
                    names.append(name);
            update.updated = update.base;
            update.changed = FS::updateEntries(update.updated, fd, update.path, names);
            ::close(fd);
        }
        return std::move(updates);
    };
    handOffToMainThread(QtConcurrent::run(std::move(work)), this,
        [this, root = m_rootURL, hidden = m_showHiddenFiles](QList<Update>& updates) {
            m_entriesUpdating = false;
            bool updated = false;
            for (Update& update : updates) {
                if (m_rootURL != root || m_showHiddenFiles != hidden)
                    break;
                const auto listing = m_entriesByDirectory.find(update.folder);
                // Read again meanwhile (or closed): what was read then stands.
                if (listing == m_entriesByDirectory.end() || !listing->isSharedWith(update.base)
                    || !m_expandedDirectories.contains(update.folder))
                    continue;
                if (update.gone) {
                    m_changedPaths.insert(update.path); // read whole, or found gone
                } else if (update.changed) {
                    update.base = std::exchange(*listing, std::move(update.updated));
                    updated = true;
                }
            }
            releaseOffMainThread(std::move(updates));
            if (!m_changedPaths.isEmpty())
                scheduleFileSystemRefresh();
            if (updated)
                rebuildVisibleRowsOffMainThread();
            else
                Q_EMIT fileSystemRefreshed();
        });
}

void ChatFilesModel::scheduleFileSystemRefresh()
{
    // A file written every few moments would otherwise put it off for ever.
    if (!m_refreshTimer->isActive())
        m_refreshWait.start();
    else if (m_refreshWait.elapsed() >= refreshLongestWaitMs)
        return;
    m_refreshTimer->start();
}

void ChatFilesModel::reloadChangedCleanBuffers()
{
    bool reloadSelected = false;
    for (auto it = m_textBuffers.begin(); it != m_textBuffers.end();) {
        const FS::FileStamp stamp = FS::stamp(pathOf(it.key()));
        // A read already under way looks at the file again when it is done.
        const bool beingRead = m_previewRead && m_previewRead->url == it.key();
        // A file whose save runs changes on disk by that save: the buffer
        // learns what it wrote when it ends, and keeps what was typed meanwhile.
        if (m_dirtyURLs.contains(it.key()) || stamp == it->stamp || beingRead || m_savingURLs.contains(it.key())) {
            ++it;
            continue;
        }
        // A tool that rewrites a file often empties it first: the old text
        // stays a moment, so that the new one lands where the reader was.
        const bool emptied = stamp.exists && stamp.size == 0 && !it->text.isEmpty()
            && FS::kindOf(pathOf(it.key())) == FS::ItemKind::RegularFile;
        if (emptied && (!m_emptiedURLs.contains(it.key()) || m_rewriteTimer->isActive())) {
            if (!m_emptiedURLs.contains(it.key())) {
                m_emptiedURLs.insert(it.key());
                m_rewriteTimer->start();
            }
            ++it;
            continue;
        }
        m_emptiedURLs.remove(it.key());
        // The selected file's buffer is left to the reload, which may keep its
        // text on screen while the new one is read.
        if (it.key() == m_selectedURL) {
            reloadSelected = true;
            ++it;
            continue;
        }
        it = m_textBuffers.erase(it);
    }
    // A file shown without its text follows its kind too: a pipe or a link
    // out that is a regular file again is read again.
    if (!reloadSelected && !m_selectedURL.isEmpty() && !m_textBuffers.contains(m_selectedURL) && !m_previewRead
        && m_shownItem && m_shownItem->url == m_selectedURL && shownItem(m_selectedURL) != *m_shownItem)
        reloadSelected = true;
    if (reloadSelected)
        loadPreview(m_selectedURL);
}

void ChatFilesModel::refreshGitStatus()
{
    if (m_rootURL.isEmpty())
        return;
    // A look under way at the same project sees most of what changed; a
    // second git beside it would only double the work on a large tree.
    if (m_gitLooking == m_gitGeneration && m_gitLooking != 0) {
        m_gitLookAgain = true;
        return;
    }
    m_gitFollowTimer->stop();
    m_gitSoonTimer->stop(); // this look sees what it was waiting for
    const quint64 generation = ++m_gitGeneration;
    const QUrl root = m_rootURL;
    if (!m_gitProvider) {
        setGitStatus({}, {});
        return;
    }
    m_gitLooking = generation;
    m_gitLookClock.start();
    handOffToMainThread(m_gitProvider(root), this, [this, generation, root](Result<GitRepositorySnapshot>& snapshot) {
        if (generation != m_gitGeneration || m_rootURL != root) {
            releaseOffMainThread(std::move(snapshot));
            endGitLook(generation);
        } else {
            compareGitStatus(generation, root, std::move(snapshot));
        }
    });
}

void ChatFilesModel::endGitLook(quint64 generation)
{
    if (m_gitLooking != generation)
        return;
    m_gitLooking = 0;
    m_gitLookMs = m_gitLookClock.elapsed();
    if (!std::exchange(m_gitLookAgain, false)) {
        m_gitBackoffMs = 0;
        return;
    }
    // Changes kept coming while git looked: look again after a pause that
    // grows while they go on, and is at least as long as the look took.
    const int took = int(std::min<qint64>(m_gitLookClock.elapsed(), gitBackoffLastMs));
    m_gitBackoffMs = std::min(gitBackoffLastMs, std::max({ 2 * took, 2 * m_gitBackoffMs, refreshDebounceMs }));
    m_gitFollowTimer->start(m_gitBackoffMs);
}

void ChatFilesModel::compareGitStatus(quint64 generation, const QUrl& root, Result<GitRepositorySnapshot> snapshot)
{
    // With a large status even comparing it with the one shown takes long:
    // the main thread only takes over the result when it differs.
    QFuture<GitLook> look = QtConcurrent::run([base = m_gitOverlay, snapshot = std::move(snapshot)] {
        if (!snapshot)
            return GitLook { false, base, {} };
        auto overlay = std::make_shared<const WorkspaceGitOverlay>(WorkspaceGitOverlay::of(*snapshot));
        if (*overlay == *base)
            return GitLook { true, base, {} };
        return GitLook { true, base, std::move(overlay) };
    });
    handOffToMainThread(std::move(look), this, [this, generation, root](GitLook& look) {
        takeGitLook(generation, root, look);
        // The look may hold the last reference to the overlay it replaced or
        // to one that came too late: freeing either is long on a large status.
        releaseOffMainThread(std::move(look));
    });
}

void ChatFilesModel::takeGitLook(quint64 generation, const QUrl& root, GitLook& look)
{
    const bool lookAgain = m_gitLookAgain;
    const bool current = generation == m_gitGeneration && m_rootURL == root;
    if (current && look.found && look.base != m_gitOverlay)
        m_gitLookAgain = true; // compared with an overlay that is gone
    endGitLook(generation);
    if (!current)
        return;
    if (!look.found) {
        setGitStatus({}, {});
        watchRepository();
        return;
    }
    if (look.base != m_gitOverlay)
        return;
    const bool changed = look.overlay != nullptr;
    if (changed) {
        const QUrl gitRoot = FS::fileURL(look.overlay->rootPath);
        setGitStatus(gitRoot, std::move(look.overlay));
    }
    watchRepository();
    if (!lookAgain)
        followGitStatus(changed);
}

void ChatFilesModel::watchRepository()
{
    const QString gitDirectory = m_gitRootURL.isEmpty() ? QString() : m_gitOverlay->gitDirectory;
    m_repositoryWatcher->watchRepository(m_rootURL.isEmpty() ? QString() : m_resolvedRoot, gitDirectory);
}

void ChatFilesModel::followGitStatus(bool changed)
{
    switch (m_repositoryWatcher->coverage()) {
    case WorkspaceTreeWatcher::Coverage::Complete:
        // Every change is reported.
        m_gitFollowDelay = 0;
        return;
    case WorkspaceTreeWatcher::Coverage::Partial:
        // Too many folders to watch: looked at again and again, for at most
        // a tenth of the time.
        m_gitFollowDelay = 0;
        m_gitFollowTimer->start(int(std::clamp<qint64>(10 * m_gitLookMs, gitPollMs, 60000)));
        return;
    case WorkspaceTreeWatcher::Coverage::None:
    case WorkspaceTreeWatcher::Coverage::Walking:
        break;
    }
    // Files can keep appearing where no watcher looks (in a folder that is
    // not expanded): while the status changes, it is looked at again.
    if (changed)
        m_gitFollowDelay = gitFollowFirstMs;
    else if (m_gitFollowDelay > 0)
        m_gitFollowDelay = m_gitFollowDelay * 2 > gitFollowLastMs ? 0 : m_gitFollowDelay * 2;
    if (m_gitFollowDelay > 0)
        m_gitFollowTimer->start(m_gitFollowDelay);
}

std::optional<GitFileChange> ChatFilesModel::gitChange(const QUrl& url) const
{
    if (m_gitRootURL.isEmpty())
        return std::nullopt;
    const QString path = pathOf(url);
    auto key = FS::relativePath(pathOf(m_gitRootURL), path);
    if (!key && !m_gitRootAlias.isEmpty())
        key = FS::relativePath(m_gitRootAlias, path);
    if (!key)
        return std::nullopt;
    const auto it = m_gitOverlay->changes.constFind(*key);
    return it == m_gitOverlay->changes.constEnd() ? std::nullopt : std::optional<GitFileChange>(*it);
}

bool ChatFilesModel::directoryContainsGitChanges(const QUrl& url) const
{
    if (m_gitRootURL.isEmpty())
        return false;
    const QString path = pathOf(url);
    for (const QString& base : { pathOf(m_gitRootURL), m_gitRootAlias }) {
        if (base.isEmpty())
            continue;
        if (path == base)
            return m_gitOverlay->holdsChangesBelow({});
        if (const auto inner = FS::relativePath(base, path))
            return m_gitOverlay->holdsChangesBelow(*inner);
    }
    return false;
}

// MARK: projects

void ChatFilesModel::setRoot(const QUrl& folder)
{
    const QUrl root = folder.isEmpty() ? QUrl() : FS::fileURL(folder.toLocalFile());
    if (!m_rootURL.isEmpty() && m_rootURL == root) {
        refreshFileSystem();
        refreshGitStatus();
        return;
    }
    stashCurrentProjectState();
    stopDirectoryMonitors();
    cancelSearch();
    ++m_gitGeneration;
    m_repositoryWatcher->watch({}, {});
    m_gitSoonTimer->stop();
    m_gitFollowTimer->stop();
    m_gitFollowDelay = 0;
    m_gitLookAgain = false;
    m_gitBackoffMs = 0;
    m_refreshTimer->stop();
    m_changedPaths.clear();
    m_pendingListings.clear();
    m_pendingRefreshes.clear();
    ++m_ancestorsGeneration;
    m_revealing.clear();
    m_rewriteTimer->stop();
    m_emptiedURLs.clear();

    m_rootURL = root;
    m_resolvedRoot = root.isEmpty() ? QString() : FS::resolvedPath(pathOf(root));
    Q_EMIT rootURLChanged();
    setCurrentURL(root);
    setSelectedURL({});
    setFocusedURL({});
    m_entriesByDirectory.clear();
    setExpandedDirectories({});
    setVisibleRows({});
    setSearchQuery(QString());
    setSearchResults({});
    setOpenTabURLs({});
    m_textBuffers.clear();
    setDirtyURLs({});
    setHistory({}, {});
    m_editorModes.clear();
    setGitStatus({}, {});
    clearPreview(false);
    if (const auto it = m_projectStates.constFind(root); !root.isEmpty() && it != m_projectStates.constEnd())
        restoreProjectState(*it);
    reportUnfinishedSaves();
    refreshFileSystem();
    // The folders above an item still being read when the project was left.
    if (!m_revealing.isEmpty()) {
        expandAncestors(std::exchange(m_revealing, QUrl()));
        rebuildVisibleRows();
    }
    if (!m_selectedURL.isEmpty()) {
        applyEditorMode(m_selectedURL);
        loadPreview(m_selectedURL);
    }
    refreshGitStatus();
}

void ChatFilesModel::reportUnfinishedSaves()
{
    if (m_resolvedRoot.isEmpty())
        return;
    const FS::UnfinishedSaves left = FS::recoverUnfinishedSaves(m_resolvedRoot);
    QStringList told;
    for (const auto& [file, copy] : left.keptCopies)
        told.append(
            QStringLiteral("“%1” was being written in place when its save was stopped, so it may hold only "
                           "part of the text saved. Its text from before that save is kept in “%2”.")
                .arg(FS::displayName(FS::relativePath(m_resolvedRoot, file).value_or(file)), FS::displayName(copy)));
    if (!told.isEmpty())
        setErrorMessage(told.join(QStringLiteral("\n\n")));
}

void ChatFilesModel::stashCurrentProjectState()
{
    if (m_rootURL.isEmpty())
        return;
    m_projectStates.insert(m_rootURL,
        ProjectState { m_currentURL, m_selectedURL, m_focusedURL, m_openTabURLs, m_textBuffers, m_dirtyURLs,
            m_backwardHistory, m_forwardHistory, m_expandedDirectories, m_editorModes, m_revealing });
}

void ChatFilesModel::restoreProjectState(const ProjectState& state)
{
    if (m_rootURL.isEmpty())
        return;
    auto inside = [this](const QUrl& url) { return isInsideRoot(url); };
    setCurrentURL(inside(state.currentURL) && isDirectory(state.currentURL) ? state.currentURL : m_rootURL);
    QList<QUrl> tabs;
    for (const QUrl& url : state.openTabURLs)
        if (inside(url))
            tabs.append(url);
    setOpenTabURLs(tabs);
    for (auto it = state.textBuffers.cbegin(); it != state.textBuffers.cend(); ++it)
        if (inside(it.key()))
            m_textBuffers.insert(it.key(), *it);
    QSet<QUrl> dirty;
    for (const QUrl& url : state.dirtyURLs)
        if (inside(url) && tabs.contains(url))
            dirty.insert(url);
    setDirtyURLs(std::move(dirty));
    QList<QUrl> backward;
    QList<QUrl> forward;
    for (const QUrl& url : state.backwardHistory)
        if (inside(url))
            backward.append(url);
    for (const QUrl& url : state.forwardHistory)
        if (inside(url))
            forward.append(url);
    setHistory(std::move(backward), std::move(forward));
    QSet<QUrl> expanded;
    for (const QUrl& url : state.expandedDirectories)
        if (inside(url) && isDirectory(url))
            expanded.insert(url);
    setExpandedDirectories(std::move(expanded));
    for (auto it = state.editorModes.cbegin(); it != state.editorModes.cend(); ++it)
        if (inside(it.key()))
            m_editorModes.insert(it.key(), *it);
    setSelectedURL(tabs.contains(state.selectedURL) ? state.selectedURL : QUrl());
    setFocusedURL(inside(state.focusedURL) ? state.focusedURL : QUrl());
    m_revealing = inside(state.revealing) ? state.revealing : QUrl();
}

bool ChatFilesModel::hasUnsavedBuffers() const { return !unsavedURLs().isEmpty(); }

QList<QUrl> ChatFilesModel::unsavedURLs() const
{
    QList<QUrl> urls(m_dirtyURLs.cbegin(), m_dirtyURLs.cend());
    for (auto it = m_projectStates.cbegin(); it != m_projectStates.cend(); ++it)
        if (it.key() != m_rootURL)
            urls += QList<QUrl>(it->dirtyURLs.cbegin(), it->dirtyURLs.cend());
    std::sort(urls.begin(), urls.end(), [](const QUrl& a, const QUrl& b) { return a.path() < b.path(); });
    return urls;
}

// MARK: editor

void ChatFilesModel::clearPreview(bool keepSelection)
{
    m_previewRead.reset();
    setPreviewTextValue(QString());
    setPreview(PreviewKind::empty());
    setIsDirtyValue(false);
    if (!keepSelection)
        setSelectedURL({});
}

ChatFilesModel::ShownItem ChatFilesModel::shownItem(const QUrl& url) const
{
    const QString path = pathOf(url);
    return { url, FS::kindOf(path), isInsideRoot(url), FS::stamp(path) };
}

void ChatFilesModel::loadPreview(const QUrl& url)
{
    // Whatever this load shows, a read still under way for an earlier one is dropped.
    m_previewRead.reset();
    m_shownItem = shownItem(url);
    // This file's clean text on screen stays there while a change on disk is read behind it.
    const bool showsCleanText = url == m_selectedURL && m_previewKind.kind == PreviewKind::Kind::Text
        && m_textBuffers.contains(url) && !m_dirtyURLs.contains(url);
    const auto showNoText = [this](const PreviewKind& kind, const QVariant& image = {}) {
        setPreview(kind, image);
        setPreviewTextValue(QString());
        setIsDirtyValue(false);
    };
    const QString path = pathOf(url);
    // A reload reads the file again by name: what the name leads to now must
    // still be inside the project and a regular file.
    if (FS::exists(path) && !isInsideRoot(url)) {
        m_textBuffers.remove(url);
        showNoText(PreviewKind::unavailable(leadsOutsideMessage));
        return;
    }
    if (const FS::ItemKind kind = FS::kindOf(path);
        kind != FS::ItemKind::RegularFile && kind != FS::ItemKind::Missing && kind != FS::ItemKind::Directory) {
        m_textBuffers.remove(url);
        showNoText(PreviewKind::unavailable(specialFileMessage.arg(FS::kindDescription(kind))));
        return;
    }
    if (m_imageDecoder && imageExtensions().contains(suffixOf(url))) {
        const QVariant image = m_imageDecoder(path);
        if (image.isValid()) {
            showNoText(PreviewKind::image(), image);
            return;
        }
    }
    const FS::FileStamp stamp = FS::stamp(path);
    if (!stamp.exists || FS::isDirectory(path)) {
        showNoText(PreviewKind::unavailable(noLongerExistsMessage));
        return;
    }
    if (stamp.size > maximumPreviewBytes) {
        showNoText(PreviewKind::unavailable(tooLargeMessage));
        return;
    }
    const bool large = stamp.size > immediatePreviewBytes;
    if (const auto it = m_textBuffers.constFind(url); it != m_textBuffers.constEnd()) {
        // A clean buffer whose file changed on disk is read again below,
        // unless the change is a save's that runs (see reloadChangedCleanBuffers()).
        if (m_dirtyURLs.contains(url) || it->stamp == stamp || m_savingURLs.contains(url)) {
            // The kind goes first, so the editor is never handed an empty text on the
            // way from one text to the next (it would lose the caret and the scroll).
            setPreview(PreviewKind::empty());
            setPreviewTextValue(it->text);
            m_isReadOnly = !FS::isWritable(path);
            setPreview(PreviewKind::text());
            setIsDirtyValue(m_dirtyURLs.contains(url));
            return;
        }
        if (!large || !showsCleanText)
            m_textBuffers.erase(it);
    }
    if (large) {
        if (!showsCleanText)
            showNoText(PreviewKind::loading());
        readOffMainThread(url, stamp);
        return;
    }
    setPreview(PreviewKind::empty());
    showReadText(url, stamp, readPreviewText(path, m_resolvedRoot));
}

Result<ChatFilesModel::ReadText> ChatFilesModel::readPreviewText(const QString& path, const QString& resolvedRoot)
{
    QFile file;
    if (!FS::openForReading(file, path, resolvedRoot))
        return Result<ReadText>::failure(unreadableMessage);
    const QByteArray bytes = file.read(maximumPreviewBytes + 1);
    if (file.error() != QFileDevice::NoError)
        return Result<ReadText>::failure(unreadableMessage);
    if (bytes.size() > maximumPreviewBytes)
        return Result<ReadText>::failure(tooLargeMessage);
    auto decoded = WorkspaceTextCodec::decode(bytes);
    if (!decoded)
        return Result<ReadText>::failure(binaryMessage);
    // Two copies that share no characters: the first edit then changes the
    // text in place instead of copying all of it in the middle of typing.
    QString text(decoded->text.constData(), decoded->text.size());
    return ReadText { std::move(text), std::move(decoded->text), decoded->byteOrderMark };
}

void ChatFilesModel::readOffMainThread(const QUrl& url, const FS::FileStamp& stamp)
{
    const quint64 generation = ++m_previewGeneration;
    m_previewRead = PreviewRead { url, generation };
    const QString path = pathOf(url);
    const QString root = m_resolvedRoot;
    handOffToMainThread(QtConcurrent::run([path, root] { return readPreviewText(path, root); }), this,
        [this, url, stamp, generation](const Result<ReadText>& read) {
            if (!m_previewRead || m_previewRead->generation != generation || url != m_selectedURL)
                return;
            m_previewRead.reset();
            // Edits made to the old text meanwhile are kept; saving them asks
            // first, since the file changed.
            if (m_dirtyURLs.contains(url))
                return;
            showReadText(url, stamp, read);
            // Changed again while it was read: read once more behind the text shown.
            if (read && FS::stamp(pathOf(url)) != stamp)
                loadPreview(url);
        });
}

void ChatFilesModel::showReadText(const QUrl& url, const FS::FileStamp& stamp, const Result<ReadText>& read)
{
    if (!read) {
        m_textBuffers.remove(url);
        setPreview(PreviewKind::unavailable(read.error()));
        setPreviewTextValue(QString());
        setIsDirtyValue(false);
        return;
    }
    m_textBuffers.insert(url, TextBuffer { read->text, read->savedText, read->byteOrderMark, stamp, ++m_readings });
    m_isReadOnly = !FS::isWritable(pathOf(url));
    setPreviewTextValue(read->text);
    setPreview(PreviewKind::text());
    setIsDirtyValue(false);
    updateDirectoryMonitors();
}

void ChatFilesModel::previewTextDidChange()
{
    if (m_isLoadingPreview || m_previewKind.kind != PreviewKind::Kind::Text || m_selectedURL.isEmpty())
        return;
    TextBuffer& buffer = m_textBuffers[m_selectedURL];
    buffer.text = m_previewText;
    QSet<QUrl> dirty = m_dirtyURLs;
    if (m_previewText != buffer.savedText)
        dirty.insert(m_selectedURL);
    else
        dirty.remove(m_selectedURL);
    setDirtyURLs(std::move(dirty));
    setIsDirtyValue(m_dirtyURLs.contains(m_selectedURL));
}

void ChatFilesModel::select(const QUrl& given, bool recordHistory)
{
    if (!given.isLocalFile())
        return;
    const QUrl url = FS::fileURL(given.toLocalFile());
    if (reportLinkOutside(url) || !isInsideRoot(url) || isDirectory(url))
        return;
    if (recordHistory && !m_selectedURL.isEmpty() && m_selectedURL != url) {
        QList<QUrl> backward = m_backwardHistory;
        if (backward.isEmpty() || backward.last() != m_selectedURL)
            backward.append(m_selectedURL);
        setHistory(std::move(backward), {});
    }
    // Opening a file deep down opens every folder above it and reads the
    // file: the watched paths are brought up to date once, in the next turn
    // (a file 1,000 folders down takes long enough without it).
    if (m_monitorHold++ == 0 && !m_monitorTimer->isActive())
        m_monitorsAskedAt = WorkspacePathWatcher::nowNs();
    const auto watchOnce = qScopeGuard([this] {
        if (--m_monitorHold == 0 && m_monitorsStale)
            m_monitorTimer->start();
        else if (m_monitorHold == 0 && !m_monitorTimer->isActive())
            m_monitorsAskedAt = 0;
    });
    setFocusedURL(url);
    setCurrentURL(parentURL(url));
    const QHash<QUrl, QList<WorkspaceFileEntry>> entriesBefore = m_entriesByDirectory;
    const QSet<QUrl> expandedBefore = m_expandedDirectories;
    expandAncestors(url);
    if (!m_openTabURLs.contains(url))
        setOpenTabURLs(m_openTabURLs + QList<QUrl> { url });
    // The previous file's text is never shown under the new file's name, not even for a moment.
    if (url != m_selectedURL)
        setPreview(PreviewKind::empty());
    setSelectedURL(url);
    applyEditorMode(url);
    loadPreview(url);
    // The rows change only when a folder above the file was opened or read:
    // building 100,000 of them again for nothing would hold the window.
    if (!m_entriesByDirectory.isSharedWith(entriesBefore) || m_expandedDirectories != expandedBefore) {
        if (m_visibleRows.size() > immediateListingEntries)
            rebuildVisibleRowsOffMainThread();
        else
            rebuildVisibleRows();
    }
}

void ChatFilesModel::select(const FileChange& change)
{
    if (m_rootURL.isEmpty() || change.path.isEmpty())
        return;
    const QString path = change.path.startsWith(u'/') ? change.path : pathOf(m_rootURL) + u'/' + change.path;
    const QUrl url = FS::fileURL(path);
    if (FS::exists(pathOf(url)) && isInsideRoot(url))
        select(url, true);
}

void ChatFilesModel::goBack()
{
    if (m_backwardHistory.isEmpty())
        return;
    QList<QUrl> backward = m_backwardHistory;
    QList<QUrl> forward = m_forwardHistory;
    const QUrl target = backward.takeLast();
    if (!m_selectedURL.isEmpty())
        forward.append(m_selectedURL);
    setHistory(std::move(backward), std::move(forward));
    select(target, false);
}

void ChatFilesModel::goForward()
{
    if (m_forwardHistory.isEmpty())
        return;
    QList<QUrl> backward = m_backwardHistory;
    QList<QUrl> forward = m_forwardHistory;
    const QUrl target = forward.takeLast();
    if (!m_selectedURL.isEmpty())
        backward.append(m_selectedURL);
    setHistory(std::move(backward), std::move(forward));
    select(target, false);
}

void ChatFilesModel::focus(const QUrl& url)
{
    if (!isInsideRoot(url))
        return;
    setFocusedURL(url);
    setCurrentURL(isDirectory(url) ? url : parentURL(url));
}

bool ChatFilesModel::closeTab(const QUrl& url, bool discardingChanges)
{
    const qsizetype position = m_openTabURLs.indexOf(url);
    if (position < 0)
        return true;
    if (m_dirtyURLs.contains(url) && !discardingChanges)
        return false;
    QList<QUrl> tabs = m_openTabURLs;
    tabs.removeAll(url);
    m_textBuffers.remove(url);
    m_editorModes.remove(url);
    QSet<QUrl> dirty = m_dirtyURLs;
    dirty.remove(url);
    QList<QUrl> backward = m_backwardHistory;
    QList<QUrl> forward = m_forwardHistory;
    backward.removeAll(url);
    forward.removeAll(url);
    setOpenTabURLs(tabs);
    setDirtyURLs(std::move(dirty));
    setHistory(std::move(backward), std::move(forward));
    if (url == m_selectedURL) {
        if (tabs.isEmpty())
            clearPreview(false);
        else
            select(tabs.at(std::min(position, tabs.size() - 1)), false);
    }
    updateDirectoryMonitors();
    return true;
}

void ChatFilesModel::closeOtherTabs(const QUrl& keeping)
{
    QList<QUrl> kept;
    for (const QUrl& url : std::as_const(m_openTabURLs)) {
        if (url == keeping || m_dirtyURLs.contains(url))
            kept.append(url);
        else {
            m_textBuffers.remove(url);
            m_editorModes.remove(url);
        }
    }
    setOpenTabURLs(std::move(kept));
    select(keeping, false);
    updateDirectoryMonitors();
}

bool ChatFilesModel::hasUnsavedChanges(const QUrl& inside) const
{
    for (const QUrl& url : m_dirtyURLs)
        if (isWithin(url, inside))
            return true;
    return false;
}

QString ChatFilesModel::writtenPath(const QUrl& url) const { return FS::resolvedPath(pathOf(url)); }

namespace {

// The file-system user and group a thread acts as (setfsuid), which is
// each thread's own.
struct FileSystemIdentity {
    uid_t user;
    gid_t group;
    static FileSystemIdentity current() { return { uid_t(::setfsuid(uid_t(-1))), gid_t(::setfsgid(gid_t(-1))) }; }
    // Acts as this identity on the calling thread; answers the one it acted as.
    FileSystemIdentity take() const
    {
        const FileSystemIdentity before = current();
        if (before.group != group)
            ::setfsgid(group);
        if (before.user != user)
            ::setfsuid(user);
        return before;
    }
};

// The file holds `saved` byte for byte. Sizes are compared first, so a file
// that grew is never read; one of the same size is read no further than that.
bool holdsBytes(const QString& target, const QString& root, const FS::FileStamp& onDisk, const QByteArray& saved)
{
    if (!onDisk.exists || onDisk.size != saved.size())
        return false;
    QFile current;
    if (!FS::openForReading(current, target, root))
        return false;
    constexpr qint64 chunk = 65536;
    for (qint64 at = 0; at < saved.size();) {
        const QByteArray read = current.read(std::min(chunk, saved.size() - at));
        if (read.isEmpty() || QByteArrayView(read) != QByteArrayView(saved).sliced(at, read.size()))
            return false;
        at += read.size();
    }
    return current.read(1).isEmpty();
}

// The one queue every save of the app runs on, so that two pages' saves of
// a file never cross. It outlives the page that started a save, which then
// goes without waiting for the disk; the end of the app waits for the saves
// (see UnfinishedWork) within its bound, not for the queue itself, so the
// queue is never destroyed. A process forked from this one has none of its
// threads, and gets a queue of its own.
SerialExecutor& saveQueue()
{
    static SerialExecutor* queue = nullptr;
    static pid_t owner = 0;
    if (!queue || owner != ::getpid()) {
        queue = new SerialExecutor(QStringLiteral("saves"));
        owner = ::getpid();
    }
    return *queue;
}

} // namespace

ChatFilesModel::SaveJob ChatFilesModel::saveJob(const QUrl& url, const SaveConsent& consent)
{
    const TextBuffer& buffer = m_textBuffers[url];
    SaveJob job { url, pathOf(url), FS::displayName(relativePath(url)), buffer.text };
    if (auto bytes = WorkspaceTextCodec::encode(buffer.text, buffer.byteOrderMark))
        job.bytes = std::move(bytes).value();
    else
        job.failure = bytes.error();
    if (auto saved = WorkspaceTextCodec::encode(buffer.savedText, buffer.byteOrderMark))
        job.savedBytes = std::move(saved).value();
    job.stamp = buffer.stamp;
    if (const auto consented = consent.overwriting.constFind(url); consented != consent.overwriting.cend())
        job.overwriting = consented.value();
    job.overwritingAnyChange = consent.overwritingAnyChange.contains(url);
    job.followsSave = m_savingURLs.contains(url);
    job.reading = buffer.reading;
    job.mode = consent.inPlace.contains(url) ? FS::WriteMode::InPlace
        : consent.asOwnFile.contains(url)    ? FS::WriteMode::AtomicAsOwnFile
                                             : FS::WriteMode::Atomic;
    return job;
}

ChatFilesModel::SaveDone ChatFilesModel::writeFile(const SaveJob& job, const QString& resolvedRoot)
{
    SaveDone done { job.url, job.text };
    done.reading = job.reading;
    const QString& name = job.name;
    if (!job.bytes) {
        done.failure = job.failure;
        return done;
    }
    // Write through a link to the file it names, and only inside the project.
    const QString target = FS::resolvedPath(job.path);
    if (!FS::contains(resolvedRoot, target)) {
        done.failure = QStringLiteral("“%1” was not saved: the file must stay inside the project.").arg(name);
        return done;
    }
    // Writing a special file's name would fail only with "Invalid argument".
    if (const FS::ItemKind kind = FS::kindOf(target);
        kind != FS::ItemKind::Missing && kind != FS::ItemKind::RegularFile && kind != FS::ItemKind::Directory) {
        done.failure = QStringLiteral("“%1” was not saved: it is %2 now, not a regular file.")
                           .arg(name, FS::kindDescription(kind));
        return done;
    }
    const FS::FileStamp onDisk = FS::stamp(target);
    const bool overwriting = job.overwritingAnyChange || (job.overwriting && *job.overwriting == onDisk);
    if (!overwriting && onDisk != job.stamp
        && !(job.savedBytes && holdsBytes(target, resolvedRoot, onDisk, *job.savedBytes))) {
        done.outcome = SaveOutcome::ChangedOnDisk;
        done.changedAgain = job.overwriting.has_value();
        return done;
    }
    if (onDisk.exists && FS::isOnReadOnlyFileSystem(target)) {
        done.failure = QStringLiteral("“%1” is on a read-only file system, so it was not saved. Your edits are kept "
                                      "in the editor; copy them elsewhere to keep them.")
                           .arg(name);
        return done;
    }
    // The atomic save would replace a file that was made read-only since it was opened, and quietly so.
    if (onDisk.exists && !FS::isWritable(target)) {
        done.failure = QStringLiteral("“%1” is read-only now, so it was not saved. Your edits are kept; make the "
                                      "file writable and save again.")
                           .arg(name);
        return done;
    }
    auto written = FS::writeAtomically(target, *job.bytes, job.mode);
    if (!written) {
        if ((written.error().newFilesRefused || written.error().otherNames) && job.mode != FS::WriteMode::InPlace) {
            done.outcome = SaveOutcome::NeedsInPlace;
            return done;
        }
        if (written.error().ownerNotKept || !written.error().attributesNotKept.isEmpty()) {
            done.outcome = SaveOutcome::OwnerNotKept;
            done.notKept = std::move(written).error();
            return done;
        }
        done.failure = QStringLiteral("“%1” could not be saved: %2").arg(name, written.error().reason);
        if (!written.error().keptCopy.isEmpty())
            done.failure += QStringLiteral(" Its old text could not all be written back; it is kept in “%1”.")
                                .arg(FS::displayName(written.error().keptCopy));
        return done;
    }
    if (!written.value().unnoted.isEmpty())
        done.notice = QStringLiteral("“%1” was saved, but %2.").arg(name, written.value().unnoted);
    done.outcome = SaveOutcome::Saved;
    done.stamp = FS::stamp(target);
    return done;
}

bool ChatFilesModel::save(bool overwritingChangesOnDisk, bool ownerMayChange)
{
    SaveConsent consent;
    if (overwritingChangesOnDisk)
        consent.overwriting = diskStamps({ m_selectedURL });
    if (ownerMayChange)
        consent.asOwnFile.insert(m_selectedURL);
    return save(consent);
}

bool ChatFilesModel::save(const SaveConsent& consent)
{
    if (m_previewKind.kind != PreviewKind::Kind::Text || m_selectedURL.isEmpty())
        return false;
    m_textBuffers[m_selectedURL].text = m_previewText;
    startSaving({ m_selectedURL }, consent, false);
    return true;
}

bool ChatFilesModel::saveAll(const SaveConsent& consent)
{
    QList<QUrl> urls;
    for (const QUrl& url : std::as_const(m_openTabURLs))
        if (m_dirtyURLs.contains(url) && m_textBuffers.contains(url))
            urls.append(url);
    if (urls.isEmpty())
        return false;
    startSaving(urls, consent, true);
    return true;
}

void ChatFilesModel::startSaving(const QList<QUrl>& urls, const SaveConsent& consent, bool all)
{
    QList<SaveJob> jobs;
    QStringList names;
    for (const QUrl& url : urls) {
        jobs.append(saveJob(url, consent));
        names.append(jobs.constLast().name);
        ++m_savingURLs[url];
    }
    Q_EMIT tabsChanged();
    UnfinishedWork::Handle running;
    if (m_unfinished)
        running = m_unfinished->begin(QStringLiteral("the save of %1 in %2")
                                          .arg(names.join(QStringLiteral(", ")), FS::displayName(m_resolvedRoot)));
    if (!m_lastWritten)
        m_lastWritten = std::make_shared<QHash<QUrl, FS::FileStamp>>();
    SaveReport report { m_rootURL, all, all ? QUrl() : urls.constFirst() };
    report.consent = consent;
    // The files are written with the file-system identity of the one who
    // asked (the user's own, unless a caller acts for another).
    const FileSystemIdentity asker = FileSystemIdentity::current();
    handOffToMainThread(saveQueue().run([jobs = std::move(jobs), root = m_resolvedRoot, running = std::move(running),
                                             asker, lastWritten = m_lastWritten]() mutable {
        const FileSystemIdentity own = asker.take();
        QList<SaveDone> done;
        for (SaveJob& job : jobs) {
            if (const auto last = lastWritten->constFind(job.url); job.followsSave && last != lastWritten->cend()) {
                job.stamp = *last;
                job.savedBytes.reset();
            }
            done.append(writeFile(job, root));
            if (done.constLast().outcome == SaveOutcome::Saved)
                lastWritten->insert(job.url, done.constLast().stamp);
            else
                lastWritten->remove(job.url);
        }
        own.take();
        running.reset();
        return done;
    }),
        this, [this, report = std::move(report)](QList<SaveDone>& done) { finishSaving(report, done); });
}

void ChatFilesModel::finishSaving(SaveReport report, const QList<SaveDone>& done)
{
    const bool shown = report.rootURL == m_rootURL;
    // A project put aside meanwhile gets its files' new state in what is kept for it.
    ProjectState* aside = nullptr;
    if (!shown) {
        const auto it = m_projectStates.find(report.rootURL);
        aside = it == m_projectStates.end() ? nullptr : &it.value();
    }
    QStringList failures;
    QStringList notices;
    for (const SaveDone& file : done) {
        if (auto it = m_savingURLs.find(file.url); it != m_savingURLs.end() && --it.value() <= 0)
            m_savingURLs.erase(it);
        if (!file.notKept)
            m_notKept.remove(file.url);
        if (!report.all)
            report.outcome = file.outcome;
        switch (file.outcome) {
        case SaveOutcome::Saved:
            if (shown || aside) {
                QHash<QUrl, TextBuffer>& buffers = aside ? aside->textBuffers : m_textBuffers;
                // A buffer read again meanwhile (reverted, closed and opened)
                // follows the disk as any clean buffer does.
                if (const auto buffer = buffers.find(file.url);
                    buffer != buffers.end() && buffer->reading == file.reading) {
                    buffer->savedText = file.text;
                    buffer->stamp = file.stamp;
                }
            }
            if (!file.notice.isEmpty())
                notices.append(file.notice);
            break;
        case SaveOutcome::ChangedOnDisk:
            report.changedOnDisk.append(file.url);
            if (file.changedAgain)
                report.keepsChanging.append(file.url);
            break;
        case SaveOutcome::OwnerNotKept:
            m_notKept.insert(file.url, *file.notKept);
            report.ownerNotKept.append(file.url);
            break;
        case SaveOutcome::NeedsInPlace:
            report.needInPlace.append(file.url);
            break;
        default:
            failures.append(file.failure);
        }
    }
    if (report.all)
        report.outcome = SaveOutcome::Saved;
    if (aside) {
        QSet<QUrl> dirty;
        for (const QUrl& url : std::as_const(aside->dirtyURLs))
            if (const auto it = aside->textBuffers.constFind(url);
                it != aside->textBuffers.cend() && it->text != it->savedText)
                dirty.insert(url);
        aside->dirtyURLs = std::move(dirty);
    }
    // What went wrong is told also when another project is shown by then,
    // naming the project the files are in.
    const QString where = shown ? QString()
                                : QStringLiteral("In the project “%1”: ")
                                      .arg(FS::displayName(report.rootURL.fileName()));
    if (failures.size() == 1)
        setErrorMessage(where + failures.constFirst());
    else if (!failures.isEmpty())
        setErrorMessage(where + QStringLiteral("%1 files were not saved.\n\n").arg(failures.size())
            + failures.join(QStringLiteral("\n\n")));
    else if (!notices.isEmpty())
        setErrorMessage(where + notices.join(QStringLiteral("\n\n")));
    if (shown) {
        // Also after a failure: every buffer's mark follows its text again.
        QSet<QUrl> dirty;
        for (const QUrl& url : std::as_const(m_openTabURLs)) {
            const auto it = m_textBuffers.constFind(url);
            if (it != m_textBuffers.constEnd() && it->text != it->savedText)
                dirty.insert(url);
        }
        setDirtyURLs(std::move(dirty));
        setIsDirtyValue(!m_selectedURL.isEmpty() && m_dirtyURLs.contains(m_selectedURL));
        // Only the saved files' folders changed.
        QSet<QString> folders;
        for (const SaveDone& file : done)
            folders.insert(FS::parentPath(pathOf(file.url)));
        reread(folders);
        refreshGitStatus();
    }
    Q_EMIT tabsChanged();
    Q_EMIT saveFinished(report);
}

QHash<QUrl, FS::FileStamp> ChatFilesModel::diskStamps(const QList<QUrl>& files) const
{
    QHash<QUrl, FS::FileStamp> stamps;
    for (const QUrl& url : files)
        if (!url.isEmpty())
            stamps.insert(url, FS::stamp(writtenPath(url)));
    return stamps;
}

std::optional<FS::WriteFailure> ChatFilesModel::notKept(const QUrl& url) const
{
    const auto it = m_notKept.constFind(url);
    return it == m_notKept.cend() ? std::nullopt : std::optional(it.value());
}

bool ChatFilesModel::canWriteInPlace(const QUrl& url) const
{
    const QString target = writtenPath(url);
    return FS::kindOf(target) == FS::ItemKind::RegularFile && FS::isWritable(target);
}

bool ChatFilesModel::hasOtherNames(const QUrl& url) const
{
    struct stat st { };
    return ::stat(FS::encodeName(writtenPath(url)).constData(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
}

void ChatFilesModel::revertSelected()
{
    if (m_selectedURL.isEmpty())
        return;
    m_textBuffers.remove(m_selectedURL);
    QSet<QUrl> dirty = m_dirtyURLs;
    dirty.remove(m_selectedURL);
    setDirtyURLs(std::move(dirty));
    loadPreview(m_selectedURL);
}

QList<WorkspaceEditorTab> ChatFilesModel::tabs() const
{
    QList<WorkspaceEditorTab> result;
    result.reserve(m_openTabURLs.size());
    for (const QUrl& url : m_openTabURLs)
        result.append({ url, m_dirtyURLs.contains(url), m_savingURLs.contains(url) });
    return result;
}

bool ChatFilesModel::isMarkdownSelected() const
{
    return !m_selectedURL.isEmpty() && markdownExtensions().contains(suffixOf(m_selectedURL));
}

QList<QUrl> ChatFilesModel::breadcrumbURLs(qsizetype nearest, qsizetype* leftOut) const
{
    if (leftOut)
        *leftOut = 0;
    if (m_rootURL.isEmpty())
        return {};
    const QUrl target = !m_selectedURL.isEmpty() ? m_selectedURL : !m_currentURL.isEmpty() ? m_currentURL : m_rootURL;
    if (!isInsideRoot(target) || target == m_rootURL)
        return { m_rootURL };
    QList<QUrl> urls { m_rootURL };
    const QStringList pieces = relativePath(target).split(u'/', Qt::SkipEmptyParts);
    // Only the items shown are made: a file 1,000 folders down would make a
    // URL of a long path for each of them.
    const qsizetype skipped = nearest >= 0 ? std::max<qsizetype>(0, pieces.size() - nearest) : 0;
    if (leftOut)
        *leftOut = skipped;
    QString path = pathOf(m_rootURL);
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        path = childPath(path, pieces.at(i));
        if (i >= skipped)
            urls.append(FS::fileURL(path));
    }
    return urls;
}

QString ChatFilesModel::displayPath(const QUrl& url) const
{
    if (m_rootURL.isEmpty())
        return FS::displayName(url.fileName());
    const QString relative = FS::displayName(relativePath(url));
    const QString rootName = FS::displayName(m_rootURL.fileName());
    if (relative == rootName)
        return rootName;
    return rootName + u'/' + relative;
}

// MARK: file operations

QUrl ChatFilesModel::actionURL() const { return !m_focusedURL.isEmpty() ? m_focusedURL : m_selectedURL; }

QUrl ChatFilesModel::creationDirectory() const
{
    const QUrl action = actionURL();
    if (!action.isEmpty())
        return isDirectory(action) ? action : parentURL(action);
    return !m_currentURL.isEmpty() ? m_currentURL : m_rootURL;
}

std::optional<QString> ChatFilesModel::validatedName(const QString& name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String("..") || trimmed.contains(u'/')
        || trimmed.contains(QChar(0))) {
        setErrorMessage(QStringLiteral("Use a name without slashes."));
        return std::nullopt;
    }
    return trimmed;
}

void ChatFilesModel::create(const QString& name, bool directory, const QUrl& in)
{
    const QUrl folder = !in.isEmpty()    ? FS::fileURL(in.toLocalFile())
        : !creationDirectory().isEmpty() ? creationDirectory()
                                         : m_rootURL;
    if (folder.isEmpty() || !isDirectory(folder))
        return;
    const auto clean = validatedName(name);
    if (!clean)
        return;
    const QUrl item = FS::fileURL(pathOf(folder) + u'/' + *clean);
    if (!isInsideRoot(item, true)) {
        setErrorMessage(QStringLiteral("The new item must stay inside the project."));
        return;
    }
    const Status status = directory ? FS::createDirectory(pathOf(item)) : FS::createFile(pathOf(item));
    if (!status) {
        setErrorMessage(status.error());
        return;
    }
    QSet<QUrl> expanded = m_expandedDirectories;
    if (folder != m_rootURL)
        expanded.insert(folder);
    setExpandedDirectories(std::move(expanded));
    setCurrentURL(folder);
    setFocusedURL(item);
    refreshFileSystem();
    refreshGitStatus();
    if (!directory)
        select(item, true);
}

void ChatFilesModel::rename(const QUrl& given, const QString& name)
{
    const QUrl url = FS::fileURL(given.toLocalFile());
    // A link is renamed itself, wherever it leads.
    if (url.isEmpty() || url == m_rootURL || !isItemInsideRoot(url))
        return;
    const auto clean = validatedName(name);
    if (!clean || *clean == url.fileName())
        return;
    const QUrl destination = FS::fileURL(FS::parentPath(pathOf(url)) + u'/' + *clean);
    if (!isInsideRoot(destination, true)) {
        setErrorMessage(QStringLiteral("The renamed item must stay inside the project."));
        return;
    }
    const Status status = FS::renameWithoutReplacing(pathOf(url), pathOf(destination));
    if (!status) {
        setErrorMessage(status.error());
        return;
    }
    remapState(url, destination);
    refreshFileSystem();
    refreshGitStatus();
    if (m_selectedURL == destination)
        loadPreview(destination);
}

QUrl ChatFilesModel::movedURL(const QUrl& url, const QUrl& from, const QUrl& to)
{
    if (url.isEmpty())
        return url;
    if (url == from)
        return to;
    if (const auto rest = FS::relativePath(pathOf(from), pathOf(url)))
        return FS::fileURL(pathOf(to) + u'/' + *rest);
    return url;
}

void ChatFilesModel::remapState(const QUrl& from, const QUrl& to)
{
    // First, so that whatever the views keep per file follows it before the tabs change.
    Q_EMIT itemMoved(from, to);
    auto map = [&](const QUrl& url) { return movedURL(url, from, to); };
    auto mapList = [&](const QList<QUrl>& list) {
        QList<QUrl> result;
        result.reserve(list.size());
        for (const QUrl& url : list)
            result.append(map(url));
        return result;
    };
    auto mapSet = [&](const QSet<QUrl>& set) {
        QSet<QUrl> result;
        for (const QUrl& url : set)
            result.insert(map(url));
        return result;
    };
    auto mapKeys = [&](const auto& hash) {
        std::remove_cvref_t<decltype(hash)> result;
        for (auto it = hash.cbegin(); it != hash.cend(); ++it)
            result.insert(map(it.key()), it.value());
        return result;
    };
    setOpenTabURLs(mapList(m_openTabURLs));
    m_textBuffers = mapKeys(m_textBuffers);
    m_editorModes = mapKeys(m_editorModes);
    setDirtyURLs(mapSet(m_dirtyURLs));
    setHistory(mapList(m_backwardHistory), mapList(m_forwardHistory));
    setExpandedDirectories(mapSet(m_expandedDirectories));
    m_entriesByDirectory = mapKeys(m_entriesByDirectory);
    setSelectedURL(map(m_selectedURL));
    setFocusedURL(map(m_focusedURL));
    setCurrentURL(map(m_currentURL));
}

void ChatFilesModel::trash(const QUrl& given)
{
    const QUrl url = FS::fileURL(given.toLocalFile());
    // A link goes to the trash itself, wherever it leads.
    if (url.isEmpty() || url == m_rootURL || !isItemInsideRoot(url))
        return;
    const Status status = FS::moveToTrash(pathOf(url));
    if (!status) {
        setErrorMessage(status.error());
        return;
    }
    removeState(url);
    refreshFileSystem();
    refreshGitStatus();
}

void ChatFilesModel::removeState(const QUrl& target)
{
    auto keepList = [&](const QList<QUrl>& list) {
        QList<QUrl> result;
        for (const QUrl& url : list)
            if (!isWithin(url, target))
                result.append(url);
        return result;
    };
    auto keepSet = [&](const QSet<QUrl>& set) {
        QSet<QUrl> result;
        for (const QUrl& url : set)
            if (!isWithin(url, target))
                result.insert(url);
        return result;
    };
    auto dropKeys = [&](auto& hash) {
        for (auto it = hash.begin(); it != hash.end();)
            it = isWithin(it.key(), target) ? hash.erase(it) : std::next(it);
    };
    setOpenTabURLs(keepList(m_openTabURLs));
    dropKeys(m_textBuffers);
    dropKeys(m_editorModes);
    setDirtyURLs(keepSet(m_dirtyURLs));
    setHistory(keepList(m_backwardHistory), keepList(m_forwardHistory));
    setExpandedDirectories(keepSet(m_expandedDirectories));
    dropKeys(m_entriesByDirectory);
    if (isWithin(m_selectedURL, target)) {
        setSelectedURL({});
        clearPreview(false);
        if (!m_openTabURLs.isEmpty())
            select(m_openTabURLs.last(), false);
    }
    if (isWithin(m_focusedURL, target))
        setFocusedURL({});
    if (isWithin(m_currentURL, target))
        setCurrentURL(m_rootURL);
}

void ChatFilesModel::attachSelected()
{
    if (m_selectedURL.isEmpty() || !isInsideRoot(m_selectedURL) || isDirectory(m_selectedURL))
        return;
    Q_EMIT AppEvents::instance().chatAttachFile(m_selectedURL);
}

// MARK: search

void ChatFilesModel::cancelSearch()
{
    ++m_searchGeneration;
    if (m_searchCancelled)
        m_searchCancelled->store(true);
    m_searchCancelled.reset();
    if (m_searchWatcher) {
        m_searchWatcher->disconnect(this);
        m_searchWatcher->deleteLater();
        m_searchWatcher = nullptr;
    }
}

void ChatFilesModel::scheduleSearch()
{
    cancelSearch();
    if (m_rootURL.isEmpty())
        return;
    const QString query = m_searchQuery.trimmed();
    if (query.isEmpty()) {
        setIsSearching(false);
        setSearchResults({});
        return;
    }
    WorkspaceFileSearch::Request request { pathOf(m_rootURL), query, m_showHiddenFiles, ignoredSearchDirectories() };
    auto cancelled = std::make_shared<std::atomic_bool>(false);
    m_searchCancelled = cancelled;
    setIsSearching(true);
    const quint64 generation = m_searchGeneration;
    const QUrl root = m_rootURL;
    auto* watcher = new QFutureWatcher<SearchBatch>(this);
    m_searchWatcher = watcher;
    connect(watcher, &QFutureWatcherBase::resultReadyAt, this, [this, watcher, generation, root, query](int index) {
        if (generation != m_searchGeneration || m_rootURL != root || m_searchQuery.trimmed() != query)
            return;
        const SearchBatch batch = watcher->resultAt(index);
        setSearchResults(batch.entries, query);
        // A result opened as it came ended this search.
        if (generation != m_searchGeneration)
            return;
        if (batch.final) {
            setIsSearching(false);
            m_searchWatcher = nullptr;
            watcher->deleteLater();
        }
    });
    watcher->setFuture(QtConcurrent::run([request, cancelled](QPromise<SearchBatch>& promise) {
        const auto progress = [&](const QList<WorkspaceFileEntry>& entries) {
            promise.addResult(SearchBatch { entries, false });
        };
        QList<WorkspaceFileEntry> entries = WorkspaceFileSearch::searchFiles(request, *cancelled, progress);
        if (!cancelled->load())
            promise.addResult(SearchBatch { std::move(entries), true });
    }));
}
