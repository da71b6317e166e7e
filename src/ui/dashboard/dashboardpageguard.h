#pragma once

class QWidget;

// A dashboard page that may hold work the user would lose when the page is
// destroyed (another page is selected, the window closes, the app quits).
class DashboardPageGuard {
public:
    virtual ~DashboardPageGuard() = default;
    // Asks the user when something would be lost; true to go on.
    virtual bool canLeave(QWidget* parent) = 0;
};
