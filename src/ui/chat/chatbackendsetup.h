#pragma once

#include "chat/cliavailability.h"
#include "models/agentplatform.h"

#include <QUrl>
#include <QWidget>

class DesktopServices;
class QLabel;
class QPushButton;

// Shown in place of a conversation whose agent's program was not found: what
// to install, the command to run in a terminal, a button that opens one,
// and "Check again". It runs nothing itself.
class ChatBackendSetup final : public QWidget {
    Q_OBJECT
public:
    ChatBackendSetup(DesktopServices& desktop, QWidget* parent = nullptr);

    void setAvailability(AgentPlatform platform, const CLIAvailability& availability);
    // While a check runs, "Check again" is disabled and says so.
    void setChecking(bool checking);

    QString title() const;
    QString message() const;
    QString command() const;
    QString terminalError() const;
    QPushButton* docsButton() const { return m_docs; }
    QPushButton* terminalButton() const { return m_terminal; }
    QPushButton* checkAgainButton() const { return m_checkAgain; }

    static QString commandFor(AgentPlatform platform);
    static QUrl docsFor(AgentPlatform platform);

    // Its intended width, and as tall as its wrapped texts need.
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    static constexpr int intendedWidth = 560;

Q_SIGNALS:
    void retryRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    DesktopServices& m_desktop;
    AgentPlatform m_platform = AgentPlatform::Claude;
    class PlatformIcon* m_icon;
    QLabel* m_title;
    QLabel* m_message;
    QPushButton* m_docs;
    QLabel* m_chip;
    QPushButton* m_terminal;
    QLabel* m_terminalError;
    QPushButton* m_checkAgain;
};
