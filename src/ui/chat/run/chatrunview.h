#pragma once

#include <QUrl>
#include <QWidget>

#include <memory>

class ChatMenuButton;
class ChatRunModel;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QStackedWidget;
class QTimer;
class QVSymbolButton;

namespace ChatRunViewParts {
class LiveBadge;
class PhasePill;
class PreviewCanvas;
class SelectionMenu;
class UnavailableState;
} // namespace ChatRunViewParts

// The Run pane: project, scheme and simulator menus, Build / Build and run /
// Stop, the phase pill, the simulator preview and the build output console.
class ChatRunView final : public QWidget {
    Q_OBJECT
public:
    static constexpr auto unavailableText = "Xcode command-line tools are not available on this system.";

    ChatRunView(ChatRunModel& model, const QUrl& projectURL, QWidget* parent = nullptr);
    ~ChatRunView() override;

    void setProjectURL(const QUrl& projectURL);

    // The overflow menu as it would open now; the caller owns it.
    QMenu* buildOverflowMenu(QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    // The console follows the model by appending what it appended, a slice
    // at a time and at most every 50 ms, however fast the tool writes.
    void queueOutput(const QString& text);
    void reloadOutput();
    void flushOutput();
    void updateConsoleButtons();
    void refreshPreview();
    void setConsoleShown(bool shown);
    void openInXcode();
    void revealProject();

    ChatRunModel& m_model;
    QUrl m_projectURL;
    bool m_toolsAvailable = false;
    bool m_showsConsole = true;
    QStackedWidget* m_body = nullptr;
    QWidget* m_toolbar = nullptr;
    ChatRunViewParts::UnavailableState* m_unavailable = nullptr;
    ChatRunViewParts::SelectionMenu* m_projectMenu = nullptr;
    ChatRunViewParts::SelectionMenu* m_schemeMenu = nullptr;
    ChatRunViewParts::SelectionMenu* m_deviceMenu = nullptr;
    ChatRunViewParts::PhasePill* m_pill = nullptr;
    QVSymbolButton* m_build = nullptr;
    QVSymbolButton* m_buildRun = nullptr;
    QVSymbolButton* m_stop = nullptr;
    QVSymbolButton* m_more = nullptr;
    ChatRunViewParts::PreviewCanvas* m_canvas = nullptr;
    QWidget* m_consoleBody = nullptr;
    QPlainTextEdit* m_console = nullptr;
    QVSymbolButton* m_consoleToggle = nullptr;
    QVSymbolButton* m_consoleSend = nullptr;
    QVSymbolButton* m_consoleClear = nullptr;
    QString m_pendingOutput; // appended to the model, not yet to the console
    QTimer* m_outputFlush = nullptr;
    std::shared_ptr<bool> m_alertOpen = std::make_shared<bool>(false);
    bool m_holdsPreview = false;
};
