/*
 * Shows an error message under a fixed headline, beside a warning symbol. The constructor builds
 * the row once; after that only the body text changes, through setError(), and the widget paints
 * the tinted card behind its children.
 */
#include "ui/chat/chaterrorcard.h"

#include "ui/chat/chatsymbolview.h"
#include "ui/chat/chattextview.h"
#include "ui/components/qvlabels.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

ChatErrorCard::ChatErrorCard(QWidget* parent)
    : QWidget(parent)
    , m_body(new ChatTextView(ChatMarkdown::Presentation::Chat, this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    layout->addWidget(
        new ChatSymbolView(QStringLiteral("exclamationmark.triangle.fill"), QVPalette::orange(), 12, { 14, 14 }, this),
        0, Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(3);
    texts->addWidget(QVLabels::make(QStringLiteral("The agent hit an error"),
        QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold), QVPalette::primary(), this));
    texts->addWidget(m_body);
    layout->addLayout(texts, 1);
}

void ChatErrorCard::setError(const QString& text)
{
    // Setting the same text again does nothing. The second test matters while the body is still
    // empty: m_text starts out empty too, so comparing the texts alone would skip a first call
    // with an empty message.
    if (text == m_text && !m_body->document()->isEmpty())
        return;
    m_text = text;
    // The message goes in as plain content, so markup characters in it are not meant as
    // formatting.
    m_body->setPlainContent(text, QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary());
}

void ChatErrorCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QVMaterial::surface(painter, QRectF(rect()), 9, QVPalette::withOpacity(QVPalette::orange(), 0.08),
        QVPalette::withOpacity(QVPalette::orange(), 0.22));
}
