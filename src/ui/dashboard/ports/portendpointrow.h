#pragma once

#include "models/localport.h"

#include <QUrl>
#include <QWidget>

#include <optional>

class PortControlButton;
class QLabel;
class QMenu;
class QVSymbolButton;

// One listener inside a project card: its address, service, process id, a
// "Network" badge when it listens beyond this computer, and its actions.
// It changes nothing itself: copies, opening, revealing and stopping go out
// as requests.
class PortEndpointRow final : public QWidget {
    Q_OBJECT
public:
    PortEndpointRow(const LocalPort& listener, const std::optional<QString>& copiedValue, QWidget* parent = nullptr);

    const LocalPort& listener() const { return m_listener; }
    void setCopiedValue(const std::optional<QString>& copiedValue);
    bool isCopied() const { return m_copied; }

    QVSymbolButton* copyButton() const { return m_copyButton; }
    QVSymbolButton* menuButton() const { return m_menuButton; }
    PortControlButton* openButton() const { return m_openButton; }
    QWidget* networkBadge() const { return m_networkBadge; }
    // The row's controls in the order they stand, which is the keyboard's.
    QList<QWidget*> focusOrder() const;
    // The action menu as it would pop up now (the caller owns it).
    QMenu* createActionMenu(QWidget* parent);

Q_SIGNALS:
    void copyRequested(const QString& text);
    void openRequested(const QUrl& url);
    void revealRequested(const QString& folder);
    void stopRequested(const LocalPort& listener);

private:
    LocalPort m_listener;
    bool m_copied = false;
    QVSymbolButton* m_copyButton;
    QVSymbolButton* m_menuButton;
    PortControlButton* m_openButton = nullptr;
    QWidget* m_networkBadge = nullptr;
};
