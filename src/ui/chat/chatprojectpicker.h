#pragma once

#include <QUrl>
#include <QWidget>

#include <optional>

class ChatDialogs;
class ChatMenuButton;
class ChatStore;
class QMenu;

// Chooses the folder a new task runs in: a folder chooser and the recently
// used project folders. It shows the choice it is given and reports a new one;
// it stores nothing.
class ChatProjectPicker final : public QWidget {
    Q_OBJECT
public:
    ChatProjectPicker(ChatStore& store, ChatDialogs& dialogs, QWidget* parent = nullptr);

    std::optional<QUrl> projectURL() const { return m_projectURL; }
    void setProjectURL(const std::optional<QUrl>& projectURL);
    ChatMenuButton* button() const { return m_button; }
    // The menu a click shows, built from the store's recent folders.
    QMenu* buildMenu(QWidget* parent);
    // The folder chooser.
    void pickFolder();

Q_SIGNALS:
    void projectChosen(const QUrl& projectURL);

private:
    ChatStore& m_store;
    ChatDialogs& m_dialogs;
    std::optional<QUrl> m_projectURL;
    ChatMenuButton* m_button;
};

// The last path component of a folder or file URL ("/" for the root).
QString chatLastPathComponent(const QUrl& url);
// A tooltip that shows outside text (names, paths, titles) as it is, even
// when it looks like markup.
QString chatPlainToolTip(const QString& text);
