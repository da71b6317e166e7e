#include "chat/files/chatfilesmodel.h"

ChatFilesModel::ChatFilesModel(QObject* parent)
    : QObject(parent)
{
}

void ChatFilesModel::setRoot(const QUrl& folder)
{
    m_rootURL = folder.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
}

void ChatFilesModel::select(const FileChange&)
{
}
