/*
 * Puts a piece of text on the system clipboard and confirms it in place for a moment. A click runs
 * copy(), which fetches the text, writes it and switches to the copied state; a timer later
 * switches back. setCopied() is where that state changes, and it moves tooltip, accessible name
 * and fade together. Painting reads only the animated value, so the picture may still be fading
 * after the state has changed.
 */
#include "ui/chat/chatcopybutton.h"

#include "ui/chat/chatblockstyle.h"
#include "ui/components/qvhover.h"
#include "ui/theme/qvanimatedvalue.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>

#include <algorithm>

ChatCopyButton::ChatCopyButton(std::function<QString()> text, bool withLabel, QWidget* parent)
    : QVPressButton(parent)
    , m_text(std::move(text))
    , m_withLabel(withLabel)
    , m_check(new QVAnimatedValue(0, this))
{
    connect(m_check, &QVAnimatedValue::valueChanged, this, [this] { update(); });
    setCursor(Qt::PointingHandCursor);
    setFont(QVFont::style(QVFont::TextStyle::Caption2));
    setAccessibleName(QStringLiteral("Copy"));
    qvHover(this, 6);
    connect(this, &QAbstractButton::clicked, this, &ChatCopyButton::copy);
    // The size is measured here with the font set above, so the font has to come first.
    setFixedSize(sizeHint());
}

void ChatCopyButton::setToolTips(const QString& idle, const QString& copied)
{
    m_idleTip = idle;
    m_copiedTip = copied;
    setToolTip(m_copied ? m_copiedTip : m_idleTip);
    setAccessibleName(idle);
}

QSize ChatCopyButton::sizeHint() const
{
    // Without a label the button is a 22 px square, whatever the font.
    if (!m_withLabel)
        return { 22, 22 };
    const QFontMetrics metrics(font());
    // Room for the wider of the two words, so the button keeps its width when the label changes.
    const int textWidth = std::max(
        metrics.horizontalAdvance(QStringLiteral("Copy")), metrics.horizontalAdvance(QStringLiteral("Copied")));
    // Left padding, glyph, gap, text, right padding: a 40 px word gives 8 + 11 + 4 + 40 + 8 = 71.
    // paintButton() places glyph and text with the same numbers, so change both together.
    return { 8 + 11 + 4 + textWidth + 8, 20 };
}

void ChatCopyButton::copy()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    // The text is asked for at each press, so it is the current one; without a function the
    // clipboard gets an empty string.
    clipboard->setText(m_text ? m_text() : QString());
    setCopied(true);
    // With the button as context, the reset is dropped if the button is destroyed first.
    QTimer::singleShot(feedbackMs, this, [this] { setCopied(false); });
}

void ChatCopyButton::setCopied(bool copied)
{
    if (m_copied == copied)
        return;
    m_copied = copied;
    setToolTip(m_copied ? m_copiedTip : m_idleTip);
    setAccessibleName(m_copied ? QStringLiteral("Copied") : (m_idleTip.isEmpty() ? QStringLiteral("Copy") : m_idleTip));
    m_check->animateTo(m_copied ? 1 : 0, QVMotion::state());
    update();
}

qreal ChatCopyButton::checkShown() const { return m_check->value(); }

// The two looks cross-fade: the copy symbol fades out as the check mark fades in.
void ChatCopyButton::paintButton(QPainter& painter, const QRectF& rect)
{
    using ChatBlockStyle::Tone;
    const qreal shown = std::clamp<qreal>(m_check->value(), 0, 1);
    const qreal base = painter.opacity();
    const auto paintLook = [&](bool copied, qreal opacity) {
        if (opacity <= 0)
            return;
        // Scaled by the opacity the painter came with, so a fade already applied to the whole
        // button is kept. At 0.25 shown, the copy look is drawn at 0.75 of it and the check mark
        // at 0.25.
        painter.setOpacity(base * opacity);
        const QString symbol = copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
        const QColor tint = ChatBlockStyle::color(copied ? Tone::Green : Tone::Secondary);
        if (!m_withLabel) {
            const QPointF c = rect.center();
            QVIcons::paint(painter, QRectF(c.x() - 5.5, c.y() - 5.5, 11, 11), symbol, tint);
            return;
        }
        const qreal glyph = 11;
        QVIcons::paint(painter, QRectF(rect.left() + 8, rect.center().y() - glyph / 2, glyph, glyph), symbol, tint);
        painter.setFont(font());
        painter.setPen(tint);
        painter.drawText(rect.adjusted(8 + glyph + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
            copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    };
    paintLook(false, 1 - shown);
    paintLook(true, shown);
    painter.setOpacity(base);
}
