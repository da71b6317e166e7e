#pragma once

#include "models/portprojectgroup.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <optional>

class PortControlButton;
class PortEndpointRow;
class QVPressButton;

// One project of the Ports page: a header with its name, listener count,
// folder and open button, a row per endpoint, and a disclosure over its
// internal ports. The page owns the expansion; the card asks to change it.
class PortProjectCard final : public QWidget {
    Q_OBJECT
public:
    PortProjectCard(const PortProjectGroup& group, const QString& home, bool isExpanded, bool forceExpanded,
        const std::optional<QString>& copiedValue, QWidget* parent = nullptr);

    const PortProjectGroup& group() const { return m_group; }
    void setCopiedValue(const std::optional<QString>& copiedValue);
    bool internalPortsShown() const;

    QList<PortEndpointRow*> rows() const { return m_rows; }
    PortControlButton* openButton() const { return m_openButton; }
    QVPressButton* disclosureButton() const { return m_disclosure; }
    QString subtitle() const { return m_subtitle; }

Q_SIGNALS:
    void expansionToggled(const QString& groupId, bool expanded);
    void copyRequested(const QString& text);
    void openRequested(const QUrl& url);
    void revealRequested(const QString& folder);
    void stopRequested(const LocalPort& listener);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PortEndpointRow* addRow(const LocalPort& listener, const std::optional<QString>& copiedValue, QWidget* parent);

    PortProjectGroup m_group;
    bool m_isExpanded;
    bool m_forceExpanded;
    QString m_subtitle;
    QList<PortEndpointRow*> m_rows;
    PortControlButton* m_openButton = nullptr;
    QVPressButton* m_disclosure = nullptr;
    QWidget* m_internal = nullptr;
};
