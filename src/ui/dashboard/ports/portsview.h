#pragma once

#include "support/result.h"

#include "models/localport.h"
#include "models/portprojectgroup.h"

#include "ui/components/qvlistmotion.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>

#include <QWidget>

#include <optional>

class AppStore;
class CopyAcknowledgement;
class DesktopServices;
class ErrorBanner;
class PortControlButton;
class PortProjectCard;
class PortScopeControl;
class PortStopDialog;
class QLabel;
class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QVDot;
class QVListMotion;
class QVPressButton;
class QVSectionHeader;
class QVSpinner;
class QVSymbolButton;
class Settings;
class StateView;

// The Ports page: a summary of the running development servers with the
// next free port, the scan and stop errors, and the searchable project cards
// of the user's listeners. It scans each time it is shown; scanning, the free
// port and stopping belong to the store.
class PortsView final : public QWidget {
    Q_OBJECT
public:
    // `home` is the folder shown as "~".
    PortsView(
        AppStore& store, Settings& settings, DesktopServices& desktop, const QString& home, QWidget* parent = nullptr);
    ~PortsView() override;

    static QString showAllListenersKey();

    bool showAllListeners() const { return m_showAll; }
    QString query() const { return m_query; }
    std::optional<QString> copiedValue() const;
    // The cards that exist now, in the list's order: those in and near the
    // view, and the one that holds the keyboard. Hundreds of projects cost
    // far too much to make as cards on every visit to the page.
    QList<PortProjectCard*> cards() const { return m_cards; }
    // Every project the list shows, in its order, whether its card exists or not.
    const QList<PortProjectGroup>& projects() const { return m_groups; }
    // Moves the cards when projects come, go or change places.
    QVListMotion* cardMotion() const { return m_cardMotion; }
    std::optional<LocalPort> pendingStop() const { return m_pendingStop; }
    PortStopDialog* stopDialog() const;

    // Widgets the tests and the screenshots look at.
    QLabel* summaryLabel() const { return m_summary; }
    QLabel* portsLabel() const { return m_portCount; }
    QLabel* scanStatusLabel() const { return m_scanStatus; }
    QLabel* nextFreeMessage() const { return m_nextFreeMessage; }
    QLabel* nextFreePortLabel() const { return m_nextFreePort; }
    PortControlButton* nextFreeCopyButton() const { return m_nextFreeCopy; }
    QVSectionHeader* listHeader() const { return m_listHeader; }
    QLineEdit* searchField() const { return m_search; }
    PortScopeControl* scopeControl() const { return m_scope; }
    QVPressButton* scanButton() const { return m_scanButton; }
    StateView* placeholder() const { return m_placeholder; }
    ErrorBanner* scanErrorBanner() const { return m_scanBanner; }
    ErrorBanner* stopErrorBanner() const { return m_stopBanner; }
    // Why the desktop could not open an address or show a folder; null while none.
    ErrorBanner* handOffBanner() const { return m_handOffBanner; }

    // Puts the text on the clipboard and marks it copied for a moment.
    void copy(const QString& text);
    // Asks to confirm stopping the listener's process.
    void requestStop(const LocalPort& listener);
    void setQuery(const QString& query);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void showHandOff(const Status& outcome);
    QWidget* buildOverviewBar();
    QWidget* buildToolbar();
    void updateOverview();
    void updateBanners();
    void updateList();
    // Works the scoped, searched and grouped listeners out again where what
    // they come from changed since the last time.
    void deriveLists();
    // Takes a card out of the column: set aside while its project is in
    // scope, else deleted.
    void putAway(PortProjectCard* card);
    // Deletes the set-aside cards of projects no longer in scope.
    void forgetSetAside();
    // Works out where each project's card stands in the column, made or not.
    void measureCards();
    // Makes the cards in and near the scrolled view, lets go of those far
    // off (the one that holds the keyboard stays) and puts each in its place.
    void placeCards();
    void placeCardsSoon();
    PortProjectCard* makeCard(const PortProjectGroup& group, bool searching);
    // The height of the card of project `index`, made or not.
    int cardHeight(qsizetype index, const PortProjectCard* card) const;
    // Every project's card as it stands, made or not, with pictures of the
    // made ones but the `unpictured`; `from` holds where they stood before a change.
    QList<QVListMotion::Row> cardRows(const QHash<QString, QRect>& from, const QSet<QString>& unpictured) const;
    void updateCopied();
    void onScanCompleted();
    void setExpanded(const QString& groupId, bool expanded);
    void finishStop(bool confirmed);

    AppStore& m_store;
    Settings& m_settings;
    DesktopServices& m_desktop;
    QString m_home;

    bool m_showAll = false;
    QString m_query;
    QSet<QString> m_expanded;
    std::optional<QString> m_dismissedScanError;
    std::optional<LocalPort> m_pendingStop;
    CopyAcknowledgement* m_copy;

    QVDot* m_statusDot = nullptr;
    QLabel* m_summary = nullptr;
    QLabel* m_portCount = nullptr;
    QVSpinner* m_scanSpinner = nullptr;
    QLabel* m_scanStatus = nullptr;
    QLabel* m_nextFreeMessage = nullptr;
    QWidget* m_nextFreeRow = nullptr;
    QLabel* m_nextFreePort = nullptr;
    PortControlButton* m_nextFreeCopy = nullptr;
    QVBoxLayout* m_bannerColumn = nullptr;
    ErrorBanner* m_scanBanner = nullptr;
    ErrorBanner* m_stopBanner = nullptr;
    ErrorBanner* m_handOffBanner = nullptr;
    QVSectionHeader* m_listHeader = nullptr;
    QLineEdit* m_search = nullptr;
    QVSymbolButton* m_clearSearch = nullptr;
    PortScopeControl* m_scope = nullptr;
    QVPressButton* m_scanButton = nullptr;
    QScrollArea* m_scrollArea = nullptr;
    QWidget* m_content = nullptr;
    // Holds the column's height; the cards stand over it, children of the content.
    QWidget* m_cardColumn = nullptr;
    bool m_placeQueued = false;
    QVBoxLayout* m_listColumn = nullptr;
    StateView* m_placeholder = nullptr;
    QList<PortProjectCard*> m_cards;
    QList<PortProjectGroup> m_groups;
    QHash<QString, qsizetype> m_indexOf;
    // The top of each project's card in the column, and the column's height last.
    QList<int> m_tops;
    // Every header stands as tall; learnt from the first card made.
    int m_headerHeight = 58;
    // Cards of projects still in scope that the search hides: kept, out of
    // the column, so erasing the search shows them again without making them anew.
    QHash<QString, PortProjectCard*> m_setAside;
    QVListMotion* m_cardMotion = nullptr;
    QPointer<PortStopDialog> m_stopDialog;

    // What the list and the overview were last worked out from, and what
    // came of it: a scan, a search or a store signal that changes nothing
    // costs no pass over thousands of listeners.
    struct Derived {
        QList<LocalPort> from;
        bool showAll = false;
        QString query;
        QList<LocalPort> scoped;
        QSet<QString> scopedGroups;
        QList<LocalPort> visible;
        QList<PortProjectGroup> groups;
    };
    std::optional<Derived> m_derived;
    struct Overview {
        QList<LocalPort> from;
        QList<qint64> occupied;
        bool scanned = false;
        bool failed = false;
        int developmentPorts = 0;
        int runningProjects = 0;
        std::optional<int> nextFree;
    };
    std::optional<Overview> m_overview;
};
