#pragma once

#include "ui/components/qvpressbutton.h"

#include <QColor>

#include <optional>

// A small tinted capsule with a symbol and a title, for actions in the
// popover's section headers. Its tooltip is the help text, or the title.
class MenuChipButton final : public QVPressButton {
    Q_OBJECT
public:
    MenuChipButton(const QString& title, const QString& symbol, const QColor& tint,
        const std::optional<QString>& helpText = std::nullopt, QWidget* parent = nullptr);

    QString title() const { return text(); }
    QString symbol() const { return m_symbol; }
    QColor tint() const { return m_tint; }
    void setTitle(const QString& title);
    void setSymbol(const QString& symbol);
    void setTint(const QColor& tint);
    void setHelpText(const std::optional<QString>& helpText);

    QSize sizeHint() const override;

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override;

private:
    void updateToolTip();

    QString m_symbol;
    QColor m_tint;
    std::optional<QString> m_helpText;
};
