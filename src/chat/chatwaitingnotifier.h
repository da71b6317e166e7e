#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <optional>

class ChatStore;
class Notifier;
class Settings;

// Tells the desktop when a chat starts to wait for the user: a request of
// its turn, or of work its agent does in the background, which the chat may
// show far above what the user looks at. Each request is told once; none is
// told while `seen` says the user has that chat in front of them.
class ChatWaitingNotifier final : public QObject {
    Q_OBJECT
public:
    // Whether the user sees the chat now (the window is active on it).
    using Seen = std::function<bool(const QString& sessionId)>;

    ChatWaitingNotifier(ChatStore& chat, Settings& settings, Notifier& notifier, Seen seen, QObject* parent = nullptr);

    // The target a notification carries for a chat, and back: the chat a
    // notification's target names, none for anything else.
    static QString targetFor(const QString& sessionId);
    static std::optional<QString> sessionFor(const QString& target);

private:
    void check();

    ChatStore& m_chat;
    Settings& m_settings;
    Notifier& m_notifier;
    Seen m_seen;
    QSet<QString> m_told; // "<chat id>\n<request id>" of the requests open when last looked
    bool m_authorized = false;
};
