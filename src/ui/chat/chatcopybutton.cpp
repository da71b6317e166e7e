#include "ui/chat/chatcopybutton.h"

#include "ui/chat/chatblockstyle.h"
#include "ui/components/qvhover.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>
#include <QTimer>

ChatCopyButton::ChatCopyButton(std::function<QString()> text, bool withLabel, QWidget* parent)
    : QVPressButton(parent)
    , m_text(std::move(text))
    , m_withLabel(withLabel)
{
    setCursor(Qt::PointingHandCursor);
    setFont(QVFont::style(QVFont::TextStyle::Caption2));
    setAccessibleName(withLabel ? QStringLiteral("Copy") : QStringLiteral("Copy"));
    qvHover(this, 6);
    connect(this, &QAbstractButton::clicked, this, &ChatCopyButton::copy);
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
    if (!m_withLabel)
        return { 22, 22 };
    const QFontMetrics metrics(font());
    const int textWidth = std::max(
        metrics.horizontalAdvance(QStringLiteral("Copy")), metrics.horizontalAdvance(QStringLiteral("Copied")));
    return { 8 + 11 + 4 + textWidth + 8, 20 };
}

void ChatCopyButton::copy()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(m_text ? m_text() : QString());
    setCopied(true);
    QTimer::singleShot(feedbackMs, this, [this] { setCopied(false); });
}

void ChatCopyButton::setCopied(bool copied)
{
    if (m_copied == copied)
        return;
    m_copied = copied;
    setToolTip(m_copied ? m_copiedTip : m_idleTip);
    if (m_withLabel)
        setAccessibleName(m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    update();
}

void ChatCopyButton::paintButton(QPainter& painter, const QRectF& rect)
{
    using ChatBlockStyle::Tone;
    const QString symbol = m_copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc");
    const QColor tint = ChatBlockStyle::color(m_copied ? Tone::Green : Tone::Secondary);
    if (!m_withLabel) {
        const QPointF c = rect.center();
        QVIcons::paint(painter, QRectF(c.x() - 5.5, c.y() - 5.5, 11, 11), symbol, tint);
        return;
    }
    const qreal glyph = 11;
    QVIcons::paint(painter, QRectF(rect.left() + 8, rect.center().y() - glyph / 2, glyph, glyph), symbol, tint);
    painter.setFont(font());
    painter.setPen(m_copied ? tint : ChatBlockStyle::color(Tone::Secondary));
    painter.drawText(rect.adjusted(8 + glyph + 4, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
        m_copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
}
