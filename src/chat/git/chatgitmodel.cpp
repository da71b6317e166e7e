#include "chat/git/chatgitmodel.h"

ChatGitModel::ChatGitModel(QObject* parent)
    : QObject(parent)
{
}

void ChatGitModel::setProjectURL(const QUrl& folder)
{
    m_projectURL = folder.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
}
