#pragma once

#include <QString>

// Desktop notifications. Title and body are plain text; an implementation
// escapes them for whatever markup its server understands.
class Notifier {
public:
    virtual ~Notifier() = default;

    // Prepares delivery (permission, server capabilities); asked at most once
    // per process by its users, before the first notification.
    virtual void requestAuthorization() = 0;
    // `target` names what the notification is about (a session id); when
    // given, the notification's default action hands it back to the app.
    virtual void post(const QString& title, const QString& body, const QString& target = QString()) = 0;
};
