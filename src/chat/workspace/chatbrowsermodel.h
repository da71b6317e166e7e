#pragma once

#include <QObject>
#include <QUrl>

// The Browser pane's model: the page on screen and its navigation.
class ChatBrowserModel final : public QObject {
    Q_OBJECT
public:
    explicit ChatBrowserModel(QObject* parent = nullptr);

    void navigate(const QUrl& url);
    QUrl currentURL() const { return m_currentURL; }

private:
    QUrl m_currentURL;
};
