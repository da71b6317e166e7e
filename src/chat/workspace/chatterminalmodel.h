#pragma once

#include <QObject>
#include <QUrl>

// The Terminal pane's model: one shell in the project folder.
class ChatTerminalModel final : public QObject {
    Q_OBJECT
public:
    explicit ChatTerminalModel(QObject* parent = nullptr);

    // Follows `folder` (a file URL; empty for none). The same folder again changes nothing.
    void setProjectURL(const QUrl& folder);
    QUrl projectURL() const { return m_projectURL; }

private:
    QUrl m_projectURL;
};
