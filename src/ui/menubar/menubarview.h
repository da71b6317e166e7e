#pragma once

#include "models/agentplatform.h"
#include "support/result.h"
#include "ui/dashboard/sidebaritem.h"
#include "ui/menubar/menubarstate.h"

#include <QWidget>

#include <functional>
#include <optional>

class MenuActivityCard;
class MenuAgentRow;
class MenuChipButton;
class MenuIconButton;
class MenuMoreButton;
class MenuPlanMeterCard;
class MenuPortRow;
class QGridLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class QVTextLabel;

// The tray popover: header, the activity overview, plan meters, working
// agents, local development servers and a footer. It draws the state it is
// given and reports what the user asks for through its signals; the only
// state of its own is the port whose "Copied" confirmation is showing.
class MenuBarView final : public QWidget {
    Q_OBJECT
public:
    static constexpr int maxAgentRows = 4;
    static constexpr int maxPortRows = 3;

    explicit MenuBarView(QWidget* parent = nullptr);

    void setState(const MenuBarState& state);
    const MenuBarState& state() const { return m_state; }
    // The time the age texts are measured against; the wall clock by default.
    void setClock(std::function<QDateTime()> clock);

    // Width W and greatest height H for a screen's visible area:
    // W = clamp(width − 24, 320, 396), H = clamp(height − 48, 360, 740);
    // 396 × 740 without a screen.
    static QSize frameLimits(const std::optional<QRect>& visibleArea);
    // Measures against the screen under the pointer.
    void updateFrameLimits();
    void setFrameLimits(const QSize& limits);
    QSize frameLimitsInUse() const { return m_limits; }

    // What became of the last urlOpenRequested(): a failure is said under
    // the servers until the popover closes; a success emits handedOff().
    void showHandOff(const Status& outcome);

    std::optional<int> copiedPort() const { return m_copiedPort; }
    QString lastUpdatedText() const;
    MenuActivityCard* activityCard() const { return m_activity; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void refreshRequested();
    // Shows the dashboard; with a page, selects that page first.
    void openDashboardRequested(std::optional<SidebarItem> page);
    void agentActivationRequested(AgentPlatform platform);
    void urlOpenRequested(const QUrl& url);
    // The desktop took the address asked for.
    void handedOff();
    void quitRequested();
    // The preferred size changed (sections appeared or vanished).
    void contentSizeChanged();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* buildHeader();
    QWidget* buildPlanSection();
    QWidget* buildWorkingSection();
    QWidget* buildPortsSection();
    QWidget* buildFooter();

    void updateHeader();
    void updatePlanSection();
    void updateWorkingSection();
    void updatePortsSection();
    void updateNextPortChip();
    void updateFooter();
    void copyPort(int port);
    void refreshLayouts();

    MenuBarState m_state;
    std::function<QDateTime()> m_clock;
    std::optional<int> m_copiedPort;
    QSize m_limits;

    QLabel* m_lastUpdated = nullptr;
    MenuIconButton* m_refresh = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_content = nullptr;
    MenuActivityCard* m_activity = nullptr;

    QWidget* m_planSection = nullptr;
    QGridLayout* m_planGrid = nullptr;
    QList<MenuPlanMeterCard*> m_planCards;

    QLabel* m_workingCount = nullptr;
    MenuChipButton* m_viewAll = nullptr;
    QWidget* m_workingEmpty = nullptr;
    QList<MenuAgentRow*> m_agentRows;
    MenuMoreButton* m_workingMore = nullptr;

    QLabel* m_portsCount = nullptr;
    MenuChipButton* m_nextPort = nullptr;
    QWidget* m_portError = nullptr;
    QVTextLabel* m_portErrorText = nullptr;
    QWidget* m_handOff = nullptr;
    QVTextLabel* m_handOffText = nullptr;
    QWidget* m_portsEmpty = nullptr;
    QLabel* m_portsEmptyText = nullptr;
    QList<MenuPortRow*> m_portRows;
    MenuMoreButton* m_portsMore = nullptr;

    QWidget* m_footerStatus = nullptr;
    QLabel* m_footerIcon = nullptr;
    QVTextLabel* m_footerText = nullptr;
};
