#include "chat/workspace/chatbrowsermodel.h"

ChatBrowserModel::ChatBrowserModel(QObject* parent)
    : QObject(parent)
{
}

void ChatBrowserModel::navigate(const QUrl& url)
{
    m_currentURL = url;
}
