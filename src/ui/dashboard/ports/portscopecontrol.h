#pragma once

#include <QWidget>

class QVPressButton;

// The "Projects" / "All" switch of the Ports page's toolbar, bound to the
// page's listener scope.
class PortScopeControl final : public QWidget {
    Q_OBJECT
public:
    explicit PortScopeControl(bool showAllListeners, QWidget* parent = nullptr);

    bool showAllListeners() const { return m_showAll; }
    // Shows the scope without emitting.
    void setShowAllListeners(bool showAll);

    QVPressButton* projectsButton() const { return m_projects; }
    QVPressButton* allButton() const { return m_all; }

    QSize sizeHint() const override { return { 144, 30 }; }

Q_SIGNALS:
    // Only when the user picks the other segment.
    void showAllListenersChanged(bool showAll);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void choose(bool showAll);

    bool m_showAll;
    QVPressButton* m_projects;
    QVPressButton* m_all;
};
