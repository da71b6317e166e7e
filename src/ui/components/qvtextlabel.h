#pragma once

#include <QColor>
#include <QWidget>

// Plain text (never rich text) that wraps onto at most `maxLines` lines and
// ends the last one with an ellipsis when more remains; it grows in height
// with its lines instead of cutting to one.
class QVTextLabel final : public QWidget {
    Q_OBJECT
public:
    explicit QVTextLabel(const QString& text = {}, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    QColor color() const { return m_color; }
    // 0 means unlimited.
    void setMaxLines(int lines);
    void setAlignment(Qt::Alignment alignment);

    // The lines drawn at a given width, the last one elided when cut.
    QStringList visibleLines(qreal width) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void forgetMeasures();

    QString m_text;
    QColor m_color;
    int m_maxLines = 0;
    Qt::Alignment m_alignment = Qt::AlignLeft | Qt::AlignVCenter;
    // The last height for width: a layout asks for it again and again, and
    // each answer lays out the text.
    mutable int m_heightWidth = -1;
    mutable int m_height = 0;
    mutable QSize m_sizeHint; // invalid: to be measured
};
