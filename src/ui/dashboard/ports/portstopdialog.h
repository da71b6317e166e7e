#pragma once

#include "models/localport.h"
#include "ui/components/qvconfirmsheet.h"

// Asks before a listener's process is stopped. It names the process by its
// id and command; the caller stops exactly the listener it was given.
class PortStopDialog final : public QVConfirmSheet {
    Q_OBJECT
public:
    PortStopDialog(const LocalPort& listener, const QString& message, QWidget* parent = nullptr);

    const LocalPort& listener() const { return m_listener; }
    QPushButton* stopButton() const { return acceptButton(); }

private:
    LocalPort m_listener;
};
