#pragma once

#include <functional>

class QObject;
class QWidget;

// A dashboard page that may hold work the user would lose when the page is
// destroyed (another page is selected, the window closes, the app quits).
class DashboardPageGuard {
public:
    virtual ~DashboardPageGuard() = default;
    // Asks the user when something would be lost; `done` gets true to go on,
    // at once when nothing would be, and only while `context` lives.
    virtual void askToLeave(QWidget* parent, QObject* context, std::function<void(bool)> done) = 0;
};
