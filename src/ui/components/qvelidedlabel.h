#pragma once

#include <QColor>
#include <QWidget>

// One line of plain text that is cut with an ellipsis (at the end, the
// middle or the start) when it does not fit its width. The whole text is its
// tooltip when cut.
class QVElidedLabel final : public QWidget {
    Q_OBJECT
public:
    QVElidedLabel(const QString& text, const QFont& font, const QColor& color, Qt::TextElideMode mode = Qt::ElideRight,
        QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    // The text as drawn at the current width.
    QString shownText() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateToolTip();

    QString m_text;
    QColor m_color;
    Qt::TextElideMode m_mode;
};
