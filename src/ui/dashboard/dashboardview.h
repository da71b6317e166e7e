#pragma once

#include "ui/commandpalette/palettecommand.h"
#include "ui/dashboard/dashboardcontext.h"
#include "ui/dashboard/sidebaritem.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class CommandPaletteView;
class DashboardLabelButton;
class ErrorBanner;
class QDialog;
class QHBoxLayout;
class QMenu;
class QVBoxLayout;
class QVLivePill;
class QVSettingsHeader;
class QVSymbolButton;
class SidebarView;

// The dashboard window's content: the sidebar beside the detail column, which
// shows the page named by the "sidebarSelection" setting (the overview when
// the key is absent or names no page) and follows every later change of it.
// A page is built when it is selected and destroyed when another one is. Every
// page but the chat page sits in one frame: the header bar, the sync-failure
// banner, the page's title and the page, no wider than the page allows. The
// command palette lies over everything while the store's palette flag is set,
// and the first-run welcome is shown until "onboarded" is stored.
class DashboardView final : public QWidget {
    Q_OBJECT
public:
    explicit DashboardView(const DashboardContext& context, QWidget* parent = nullptr);
    ~DashboardView() override;

    static QString onboardedKey();
    static SidebarItem selectedPage(const Settings& settings);
    // The banner's message: the sync failure unless the user dismissed that
    // very message.
    static std::optional<QString> visibleBanner(
        const std::optional<QString>& activeError, const std::optional<QString>& dismissedError);

    SidebarItem page() const { return m_page; }
    // The page's title as its page header shows it; empty where it has none.
    QString pageTitle() const;
    QWidget* pageWidget() const { return m_pageWidget; }
    QVSettingsHeader* pageHeader() const { return m_pageHeader; }
    SidebarView* sidebar() const { return m_sidebar; }
    ErrorBanner* banner() const { return m_banner; }
    // On the Overview: what the user must know about the chat history (chats
    // that could not be read, saves that fail), as the chat page says it.
    ErrorBanner* chatHistoryBanner() const { return m_chatBanner; }
    CommandPaletteView* palette() const;
    QDialog* onboarding() const;
    // The detail header's controls; null on the pages that lack them.
    DashboardLabelButton* pageMenuButton() const { return m_pageMenuButton; }
    QMenu* pageMenu() const { return m_pageMenu; }
    QVLivePill* livePill() const { return m_livePill; }
    QVSymbolButton* refreshButton() const { return m_refreshButton; }
    // The widest the page block may be, 0 when the page fills the column.
    int contentWidthLimit() const;

    // Shows the chat page at a chat, at the card of what it waits on (the
    // Agents page's rows and the desktop notification lead there).
    void openWaitingChat(const QString& sessionId);

    // Asks the page whether it may be destroyed (the user may lose work):
    // `answered` gets true to go on, at once when nothing would be lost, and
    // false while another such question is open. Selecting another page and
    // closing the window ask by themselves. The question goes, unanswered,
    // with `goesWith` when that is given.
    void askToLeave(std::function<void(bool)> answered, QObject* goesWith = nullptr);
    // Closes the window once its page lets it go; `done` gets whether it closed.
    void closeAsking(std::function<void(bool)> done, QObject* goesWith = nullptr);
    // From now on the window closes without asking its page.
    void leaveWithoutAsking() { m_leaveAllowed = true; }

Q_SIGNALS:
    // The content came on screen (each time the window is shown).
    void contentShown();
    void settingsRequested();
    void quitRequested();
    // The window was closed by the user or the window system.
    void closed();

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void followSelection();
    void buildPage();
    QWidget* buildHeader(QWidget* parent);
    QWidget* createPage(SidebarItem item, QWidget* parent);
    void updateBanner();
    void updateChatBanner();
    void updateHeaderState();
    void followPalette();
    void runPaletteCommand(const PaletteCommand& command);
    void presentOnboarding();

    DashboardContext m_context;
    SidebarView* m_sidebar;
    QWidget* m_detail;
    QVBoxLayout* m_detailLayout;
    SidebarItem m_page = SidebarItem::Overview;
    bool m_hasPage = false;
    bool m_confirmingLeave = false;
    bool m_leaveAllowed = false; // answered for the window's close

    QWidget* m_host = nullptr;
    QVBoxLayout* m_bannerSlot = nullptr;
    QWidget* m_pageBlock = nullptr;
    QWidget* m_pageWidget = nullptr;
    QVSettingsHeader* m_pageHeader = nullptr;
    DashboardLabelButton* m_pageMenuButton = nullptr;
    QMenu* m_pageMenu = nullptr;
    QVLivePill* m_livePill = nullptr;
    QVSymbolButton* m_refreshButton = nullptr;
    QWidget* m_refreshSpinner = nullptr;

    ErrorBanner* m_banner = nullptr;
    ErrorBanner* m_chatBanner = nullptr;
    std::optional<QString> m_dismissedError;
    QPointer<CommandPaletteView> m_palette;
    // Where the keyboard was before the palette opened; it goes back there.
    QPointer<QWidget> m_focusBeforePalette;
    QPointer<QDialog> m_onboarding;
    bool m_onboardingChecked = false;
};
