#pragma once

#include "chat/chatrecords.h"

#include <QObject>
#include <QUrl>

// The Files pane's model: the tree, previews and buffers of the project folder.
class ChatFilesModel final : public QObject {
    Q_OBJECT
public:
    explicit ChatFilesModel(QObject* parent = nullptr);

    // Points the model at a project folder (a file URL); the same folder again re-reads the tree.
    void setRoot(const QUrl& folder);
    QUrl rootURL() const { return m_rootURL; }

    // Opens the file a change names, when it lies inside the root.
    void select(const FileChange& change);

private:
    QUrl m_rootURL;
};
