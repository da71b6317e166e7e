#pragma once

#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

class QSocketNotifier;

// Tells which entries of a folder changed, by name: a change beside 100,000
// other entries then costs a look at the one it names, not a reading of the
// whole folder. Folders and names in WorkspaceFileSystem's spelling of raw names.
class WorkspaceEntryWatcher final : public QObject {
    Q_OBJECT
public:
    explicit WorkspaceEntryWatcher(QObject* parent = nullptr);
    ~WorkspaceEntryWatcher() override;

    // Watches exactly these folders; one that cannot be watched now (gone,
    // or refused) is left out and tried again at the next call.
    void setFolders(const QSet<QString>& folders);
    bool isWatching(const QString& folder) const { return m_watches.contains(folder); }

Q_SIGNALS:
    // Entries of `folder` were added, removed, renamed or written.
    void entriesChanged(const QString& folder, const QSet<QString>& names);
    // `folder` itself went away or moved, or events were lost: it must be read whole.
    void folderChanged(const QString& folder);

private:
    void readEvents();
    void forget(int watch);

    int m_descriptor = -1;
    QSocketNotifier* m_notifier = nullptr;
    QHash<int, QString> m_folders; // watch descriptor -> folder
    QHash<QString, int> m_watches; // folder -> watch descriptor
};
