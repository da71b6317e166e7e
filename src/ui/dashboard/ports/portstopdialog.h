#pragma once

#include "models/localport.h"

#include <QDialog>

class QLabel;
class QPushButton;

// Asks before a listener's process is stopped. It names the process by its
// id and command; the caller stops exactly the listener it was given.
class PortStopDialog final : public QDialog {
    Q_OBJECT
public:
    PortStopDialog(const LocalPort& listener, const QString& message, QWidget* parent = nullptr);

    const LocalPort& listener() const { return m_listener; }
    QString title() const;
    QString message() const;
    QPushButton* stopButton() const { return m_stop; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    LocalPort m_listener;
    QLabel* m_title;
    QLabel* m_message;
    QPushButton* m_stop;
    QPushButton* m_cancel;
};
