#pragma once

#include <QUrl>
#include <QWidget>

class ChatRunModel;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

// The Run pane: project, scheme and simulator menus, Build / Build and run /
// Stop, the phase pill, the simulator preview and the build output console.
class ChatRunView final : public QWidget {
    Q_OBJECT
public:
    static constexpr auto unavailableText = "Xcode command-line tools are not available on this system.";

    ChatRunView(ChatRunModel& model, const QUrl& projectURL, QWidget* parent = nullptr);

    void setProjectURL(const QUrl& projectURL);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void refreshOutput();
    void refreshPreview();
    void rebuildMenus();

    ChatRunModel& m_model;
    QUrl m_projectURL;
    bool m_toolsAvailable = false;
    QStackedWidget* m_stack = nullptr;
    QLabel* m_unavailable = nullptr;
    QToolButton* m_projectMenu = nullptr;
    QToolButton* m_schemeMenu = nullptr;
    QToolButton* m_deviceMenu = nullptr;
    QPushButton* m_build = nullptr;
    QPushButton* m_buildRun = nullptr;
    QPushButton* m_stop = nullptr;
    QToolButton* m_more = nullptr;
    QLabel* m_pill = nullptr;
    QLabel* m_live = nullptr;
    QLabel* m_preview = nullptr;
    QLabel* m_message = nullptr;
    QPushButton* m_tryAgain = nullptr;
    QPlainTextEdit* m_console = nullptr;
    QToolButton* m_consoleToggle = nullptr;
    QToolButton* m_consoleSend = nullptr;
    QToolButton* m_consoleClear = nullptr;
    bool m_alertShown = false;
};
