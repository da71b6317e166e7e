#pragma once

#include "ui/components/qvpressbutton.h"

class QVAnimatedValue;

// The sidebar footer's local user: a yellow avatar with the initials, the
// name and "@handle"; highlighted while the Profile page shows, the
// highlight fading in and out with the state animation.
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
    // 0 to 1: how strongly the highlight shows now.
    qreal highlightShown() const;

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override;

private:
    QString m_name;
    QString m_initials;
    QString m_handle;
    bool m_highlighted = false;
    QVAnimatedValue* m_highlight;
};
