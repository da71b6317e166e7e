#pragma once

#include "models/agentplatform.h"
#include "ui/components/qvpressbutton.h"

#include <QColor>
#include <QFont>

#include <functional>
#include <optional>

class QMenu;

// The chat page's small label buttons: an optional leading platform icon or
// symbol, an optional text and an optional trailing symbol, in one tint, with
// the hover highlight. With a menu factory a click shows the menu it builds.
class ChatMenuButton final : public QVPressButton {
    Q_OBJECT
public:
    struct Look {
        QFont font;
        QColor tint;
        int height = 25;
        int horizontalPadding = 7;
        int spacing = 5;
        qreal cornerRadius = 6;
        qreal leadingSize = 12; // the leading symbol's or icon's side
        qreal trailingSize = 8;
        QColor trailingColor;
        QColor fill = Qt::transparent;
        QColor border = Qt::transparent;
        int fixedWidth = 0; // 0: as wide as the content
    };

    explicit ChatMenuButton(const Look& look, QWidget* parent = nullptr);

    void setLeadingSymbol(const QString& symbol);
    void setLeadingPlatform(std::optional<AgentPlatform> platform);
    void setText(const QString& text);
    QString labelText() const { return m_text; }
    void setTrailingSymbol(const QString& symbol);
    void setTint(const QColor& tint);
    QColor tint() const { return m_look.tint; }
    QString leadingSymbol() const { return m_leadingSymbol; }
    std::optional<AgentPlatform> leadingPlatform() const { return m_platform; }

    // Builds the menu shown on a click; tests read the same menu.
    void setMenuFactory(std::function<QMenu*(QWidget* parent)> factory);
    bool hasMenu() const { return static_cast<bool>(m_factory); }
    QMenu* buildMenu();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override;

private:
    void showMenu();
    QSize naturalSize() const;

    Look m_look;
    QString m_leadingSymbol;
    std::optional<AgentPlatform> m_platform;
    QString m_text;
    QString m_trailingSymbol;
    std::function<QMenu*(QWidget*)> m_factory;
};
