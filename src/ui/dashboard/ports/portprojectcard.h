#pragma once

#include "models/portprojectgroup.h"

#include <QList>
#include <QUrl>
#include <QWidget>

#include <optional>

class PortControlButton;
class PortEndpointRow;
class PortRowColumn;
class QHBoxLayout;
class QVBoxLayout;
class QVElidedLabel;
class QVPressButton;

// One project of the Ports page: a header with its name, listener count,
// folder and open button, a row per endpoint, and a disclosure over its
// internal ports. The page owns the expansion; the card asks to change it.
// A new scan updates the card in place: rows are kept per endpoint, so the
// keyboard and a screen reader stay where they were.
class PortProjectCard final : public QWidget {
    Q_OBJECT
public:
    PortProjectCard(const PortProjectGroup& group, const QString& home, bool isExpanded, bool forceExpanded,
        const std::optional<QString>& copiedValue, QWidget* parent = nullptr);

    // How tall a card of `group` stands below its header, with the internal
    // ports shown (`open`) or not: the page places cards it has not made yet.
    static int bodyHeight(const PortProjectGroup& group, bool open);

    const PortProjectGroup& group() const { return m_group; }
    // The same project as a newer scan or search sees it.
    void setGroup(
        const PortProjectGroup& group, bool isExpanded, bool forceExpanded, const std::optional<QString>& copiedValue);
    void setCopiedValue(const std::optional<QString>& copiedValue);
    bool internalPortsShown() const;

    // The rows that exist as widgets now (a long list has only those near
    // the shown part), primary before internal.
    QList<PortEndpointRow*> rows() const;
    PortRowColumn* primaryColumn() const { return m_primary; }
    PortRowColumn* internalColumn() const { return m_internalRows; }
    PortControlButton* openButton() const { return m_openButton; }
    QVPressButton* disclosureButton() const { return m_disclosure; }
    QString subtitle() const { return m_subtitle; }
    // The card's controls in the order they stand, which is the keyboard's.
    QList<QWidget*> focusOrder() const;

Q_SIGNALS:
    void expansionToggled(const QString& groupId, bool expanded);
    void copyRequested(const QString& text);
    void openRequested(const QUrl& url);
    void revealRequested(const QString& folder);
    void stopRequested(const LocalPort& listener);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PortRowColumn* addColumn(bool leadingHairline, QWidget* parent);
    void updateHeader();
    void updateOpenButton();

    PortProjectGroup m_group;
    QString m_home;
    bool m_isExpanded;
    bool m_forceExpanded;
    QString m_subtitle;
    QWidget* m_header = nullptr;
    QHBoxLayout* m_headerRow = nullptr;
    QWidget* m_icon = nullptr;
    QVElidedLabel* m_title = nullptr;
    QWidget* m_count = nullptr;
    QVElidedLabel* m_subtitleLabel = nullptr;
    PortControlButton* m_openButton = nullptr;
    PortRowColumn* m_primary = nullptr;
    QWidget* m_internalSection = nullptr;
    QVPressButton* m_disclosure = nullptr;
    PortRowColumn* m_internalRows = nullptr;
};
