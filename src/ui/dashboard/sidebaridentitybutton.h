#pragma once

#include "ui/components/qvpressbutton.h"

// The sidebar footer's local user: a yellow avatar with the initials, the
// name and "@handle"; highlighted while the Profile page shows.
class SidebarIdentityButton final : public QVPressButton {
    Q_OBJECT
public:
    explicit SidebarIdentityButton(QWidget* parent = nullptr);

    // Reads the name and handle from the system again.
    void reload();
    QString name() const { return m_name; }
    QString initials() const { return m_initials; }
    QString handle() const { return m_handle; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted);

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override;

private:
    QString m_name;
    QString m_initials;
    QString m_handle;
    bool m_highlighted = false;
};
