#pragma once

#include <QDialog>

class GitUnifiedDiffView;
class QPushButton;

// "Git operation failed" with what git said. The text (bounded by the model)
// sits in a scrollable, selectable view that lays out only what is on
// screen, and the dialog is never larger than the window it belongs to.
// OK, Return and Escape close it.
class GitFailureDialog final : public QDialog {
    Q_OBJECT
public:
    explicit GitFailureDialog(QWidget* parent);

    void setMessage(const QString& message);
    QString message() const;
    QPushButton* okButton() const { return m_ok; }
    GitUnifiedDiffView* output() const { return m_output; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fitToWindow();

    GitUnifiedDiffView* m_output;
    QPushButton* m_ok;
};
