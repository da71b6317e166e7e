#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// A question asked over the window before something is done, in the app's
// own look: a title, a message (plain text, wrapped, selectable), Cancel and
// the action's button, red when it destroys something. Cancel is the default
// and focused answer and Escape cancels. Window-modal; the caller opens it
// with open() and acts on accepted().
class QVConfirmSheet : public QDialog {
    Q_OBJECT
public:
    QVConfirmSheet(const QString& title, const QString& message, const QString& acceptText, bool destructive,
        QWidget* parent = nullptr);

    QString title() const;
    QString message() const;
    void setMessage(const QString& message);
    QPushButton* acceptButton() const { return m_accept; }
    QPushButton* cancelButton() const { return m_cancel; }

private:
    QLabel* m_title;
    QLabel* m_message;
    QPushButton* m_accept;
    QPushButton* m_cancel;
};
