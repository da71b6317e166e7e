#pragma once

#include <QObject>

class AppStore;
class CloudAccount;
class DesktopServices;
class MenuBarView;
struct MenuBarState;

// Feeds the popover from the monitoring store and the cloud account, and
// carries its requests back: refresh to the store, an agent click to its
// desktop application, a server click to the browser. The view is only fed
// while it is on screen, so a closed popover costs nothing per refresh.
class MenuBarBinding final : public QObject {
    Q_OBJECT
public:
    MenuBarBinding(
        AppStore& store, CloudAccount& account, DesktopServices& desktop, MenuBarView& view, QObject* parent = nullptr);

    // What the popover shows right now, read from the store and the account.
    static MenuBarState read(const AppStore& store, const CloudAccount& account);

    // Pushes the current state to the view now.
    void push();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedulePush();

    AppStore& m_store;
    CloudAccount& m_account;
    DesktopServices& m_desktop;
    MenuBarView& m_view;
    bool m_pushPending = false;
};
