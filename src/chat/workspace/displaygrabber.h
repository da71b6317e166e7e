#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

// Takes a picture of the display for the Computer pane. On X11 the widget
// library reads the screen itself; on Wayland the desktop portal asks the user.
class DisplayGrabber {
public:
    // Whether the desktop asks the user on each capture.
    enum class Consent { NotRequired, PerCapture };
    using Handler = std::function<void(const QByteArray& png, const QString& error)>;

    virtual ~DisplayGrabber() = default;
    virtual Consent consent() const = 0;
    // Answers once, possibly later, with PNG bytes or an error text.
    virtual void grab(QObject* context, Handler handler) = 0;
};

// The desktop portal's Screenshot call over the session bus.
class PortalDisplayGrabber final : public DisplayGrabber {
public:
    Consent consent() const override { return Consent::PerCapture; }
    void grab(QObject* context, Handler handler) override;
};
