#pragma once

#include "ui/dashboard/sidebaritem.h"

#include <QWidget>

class QLabel;
class Settings;

// The dashboard window's content. It shows the page named by the
// "sidebarSelection" setting (the overview when the key is absent or names no
// page) and follows later changes of that key.
class DashboardView final : public QWidget {
    Q_OBJECT
public:
    explicit DashboardView(Settings& settings, QWidget* parent = nullptr);

    SidebarItem page() const { return m_page; }
    QString pageTitle() const;

    static SidebarItem selectedPage(const Settings& settings);

Q_SIGNALS:
    // The content came on screen (each time the window is shown).
    void contentShown();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void followSelection();

    Settings& m_settings;
    SidebarItem m_page = SidebarItem::Overview;
    QLabel* m_title;
};
