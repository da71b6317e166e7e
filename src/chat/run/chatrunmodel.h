#pragma once

#include <QObject>
#include <QUrl>

// The Run pane's model: discovery, build, install, launch and preview of an iOS project.
class ChatRunModel final : public QObject {
    Q_OBJECT
public:
    explicit ChatRunModel(QObject* parent = nullptr);

    // Follows `folder` (a file URL; empty for none). The same folder again changes nothing.
    void setProjectURL(const QUrl& folder);
    QUrl projectURL() const { return m_projectURL; }

private:
    QUrl m_projectURL;
};
