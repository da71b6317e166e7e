#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// A folder whose file system runs out of room on demand: a small tmpfs filled
// to the last byte where the test may mount one, else the writer's system
// calls made to fail with "No space left on device" for files in it.
class FullFolder final {
public:
    FullFolder();
    ~FullFolder();
    FullFolder(const FullFolder&) = delete;
    FullFolder& operator=(const FullFolder&) = delete;

    bool isValid() const { return m_dir.isValid(); }
    QString path() const { return m_dir.path(); }
    bool isRealFileSystem() const { return m_mounted; }
    // From now on no write into the folder finds room.
    void fill();

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
    bool m_shimmed = false;
};

// Lets other users through every folder above `folder` (a temporary folder
// is its owner's only), so that a test acting as one reaches it.
void openFoldersAbove(const QString& folder);

// Refuses new items in `folder` for as long as it lives, while its files stay
// writable: the folder loses its write permission, and a test running as root
// gives up the file-system rights that would override that (this thread only).
class RefusedFolder final {
public:
    explicit RefusedFolder(const QString& folder);
    ~RefusedFolder();
    RefusedFolder(const RefusedFolder&) = delete;
    RefusedFolder& operator=(const RefusedFolder&) = delete;

private:
    QByteArray m_folder;
    bool m_droppedRights = false;
};
