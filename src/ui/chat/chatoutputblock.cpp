/*
 * Shows a tool's output as a titled fold over a translucent black fill. setOutput keeps the text
 * in m_text, which the factory given to the disclosure reads when it builds the text view, so
 * output can be set before any view exists. Once a view is there, later output goes straight into
 * it as well.
 */
#include "ui/chat/chatoutputblock.h"

#include "ui/chat/chatblockstyle.h"
#include "ui/chat/chatdisclosure.h"
#include "ui/chat/chatplaintextview.h"
#include "ui/components/qvlabels.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

ChatOutputBlock::ChatOutputBlock(QWidget* parent)
    : QWidget(parent)
    , m_disclosure(new ChatDisclosure(this))
    , m_title(QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption, QFont::Medium), QVPalette::primary(), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 9, 12, 9);
    layout->addWidget(m_disclosure);
    m_disclosure->labelLayout()->addWidget(m_title, 0, Qt::AlignVCenter);
    m_disclosure->labelLayout()->addStretch(1);
    m_disclosure->setContentFactory([this] {
        auto* view = new ChatPlainTextView(ChatBlockStyle::monospace(10), QVPalette::secondary(), 0, 220, this);
        view->setText(m_text);
        view->setAccessibleName(m_title->text());
        return view;
    });
}

ChatPlainTextView* ChatOutputBlock::textView() const
{
    // Null while the disclosure holds no content, so callers must check.
    return qobject_cast<ChatPlainTextView*>(m_disclosure->content());
}

void ChatOutputBlock::setOutput(const QString& title, const QString& text)
{
    m_title->setText(title);
    m_disclosure->setAccessibleLabel(title);
    // Stored even when a view exists, because a view built later starts from this copy.
    m_text = text;
    if (ChatPlainTextView* view = textView())
        view->setText(text);
}

void ChatOutputBlock::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QVMaterial::fill(painter, QRectF(rect()), 9, QColor::fromRgbF(0, 0, 0, 0.15f));
}
