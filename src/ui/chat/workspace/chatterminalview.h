#pragma once

#include <QString>
#include <QUrl>
#include <QWidget>

#include <optional>

class ChatTerminalModel;
class QLabel;
class QLineEdit;
class QTimer;
class QVSymbolButton;
class TerminalOutputView;

// The Terminal pane: the folder and last exit status with three commands, the
// session's output as one selectable text that follows its end, and a command
// field with history on the arrow keys. All state lives in the model; the
// output view follows it at most once per frame, appending what is new (after
// a trim it re-indexes the model's text, which it shares without copying).
class ChatTerminalView final : public QWidget {
    Q_OBJECT
public:
    ChatTerminalView(ChatTerminalModel& model, const QUrl& projectURL, QWidget* parent = nullptr);

    // Points the pane (and its model) at another folder.
    void setProjectURL(const QUrl& projectURL);

    TerminalOutputView* outputView() const { return m_output; }
    QLineEdit* commandField() const { return m_field; }
    QString exitText() const;
    // Applies pending output now instead of at the next frame.
    void flushOutput();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateState();
    void updateProposal();
    void scheduleFlush();
    void scrollToEnd();

    ChatTerminalModel& m_model;
    QUrl m_projectURL;
    QLabel* m_folder;
    QLabel* m_exit;
    TerminalOutputView* m_output;
    QWidget* m_proposal;
    QLabel* m_proposalText;
    QLineEdit* m_field;
    QVSymbolButton* m_run;
    QVSymbolButton* m_stop;
    QTimer* m_flushTimer;
    QString m_pendingAppend;
    // The output was trimmed or its last line drawn again since the last
    // flush; the text on screen moved this many characters to the start.
    std::optional<qsizetype> m_pendingShift;
    bool m_pendingReset = false;
    bool m_appeared = false;
};
