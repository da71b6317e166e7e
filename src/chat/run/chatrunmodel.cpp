#include "chat/run/chatrunmodel.h"

ChatRunModel::ChatRunModel(QObject* parent)
    : QObject(parent)
{
}

void ChatRunModel::setProjectURL(const QUrl& folder)
{
    m_projectURL = folder.adjusted(QUrl::NormalizePathSegments | QUrl::StripTrailingSlash);
}
