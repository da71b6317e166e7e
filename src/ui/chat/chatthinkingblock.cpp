/*
 * Shows reasoning text under a foldable title that changes with the active state. setThinking() is
 * the one way in: it updates symbol, title and accessible label each time, and the text only when
 * it differs. The text is kept in m_text, from which both the content factory and updateContent()
 * fill the view.
 */
#include "ui/chat/chatthinkingblock.h"

#include "ui/chat/chatblockstyle.h"
#include "ui/chat/chatdisclosure.h"
#include "ui/chat/chatsymbolview.h"
#include "ui/chat/chattextview.h"
#include "ui/components/qvlabels.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

ChatThinkingBlock::ChatThinkingBlock(QWidget* parent)
    : QWidget(parent)
    , m_disclosure(new ChatDisclosure(this))
    , m_symbol(new ChatSymbolView(QStringLiteral("sparkles"), QVPalette::secondary(), 10, { 12, 12 }, this))
    , m_title(QVLabels::make(QStringLiteral("Reasoning"), QVFont::style(QVFont::TextStyle::Caption, QFont::Medium),
          QVPalette::secondary(), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->addWidget(m_disclosure);
    m_disclosure->labelLayout()->setSpacing(7);
    m_disclosure->labelLayout()->addWidget(m_symbol, 0, Qt::AlignVCenter);
    m_disclosure->labelLayout()->addWidget(m_title, 0, Qt::AlignVCenter);
    m_disclosure->labelLayout()->addStretch(1);
    // Reads m_text when it runs, not when it is installed, so a view made late starts with the
    // latest text.
    m_disclosure->setContentFactory([this] {
        auto* view = new ChatTextView(ChatMarkdown::Presentation::Chat, this);
        view->setPlainContent(m_text, QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary());
        return view;
    });
}

void ChatThinkingBlock::setThinking(const QString& text, bool isActive)
{
    m_active = isActive;
    m_symbol->setSymbol(QStringLiteral("sparkles"), isActive ? QVTheme::working() : QVPalette::secondary());
    m_title->setText(isActive ? QStringLiteral("Thinking\u2026") : QStringLiteral("Reasoning"));
    // Has to follow the title change, because it reads the label back.
    m_disclosure->setAccessibleLabel(m_title->text());
    // Setting the content lays out the whole text again, so a change of state alone skips it.
    if (text != m_text) {
        m_text = text;
        updateContent();
    }
}

QString ChatThinkingBlock::title() const { return m_title->text(); }

void ChatThinkingBlock::updateContent()
{
    // The cast gives null while there is no content, and nothing is lost then: the factory will
    // read m_text.
    if (auto* view = qobject_cast<ChatTextView*>(m_disclosure->content()))
        view->setPlainContent(m_text, QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary());
}
