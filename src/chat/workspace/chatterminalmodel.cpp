#include "chat/workspace/chatterminalmodel.h"

ChatTerminalModel::ChatTerminalModel(QObject* parent)
    : QObject(parent)
{
}

void ChatTerminalModel::setProjectURL(const QUrl& folder)
{
    m_projectURL = folder.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
}
