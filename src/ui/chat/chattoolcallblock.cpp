#include "ui/chat/chattoolcallblock.h"

#include "chat/chatmarkdown.h"
#include "ui/chat/chatblockstyle.h"
#include "ui/chat/chatdisclosure.h"
#include "ui/chat/chathairline.h"
#include "ui/chat/chatplaintextview.h"
#include "ui/chat/chatsymbolview.h"
#include "ui/chat/chattextview.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvtextlabel.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

ChatToolCallBlock::ChatToolCallBlock(QWidget* parent)
    : QWidget(parent)
    , m_disclosure(new ChatDisclosure(this))
    , m_symbol(new ChatSymbolView({}, QVPalette::secondary(), 10, { 16, 14 }, this))
    , m_name(QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold), QVPalette::primary(), this))
    , m_summary(new QVTextLabel({}, this))
    , m_status(QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption2), QVPalette::tertiary(), this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 3, 0, 3);
    layout->addWidget(m_disclosure);
    m_summary->setFont(ChatBlockStyle::monospace(10));
    m_summary->setColor(QVPalette::secondary());
    m_summary->setMaxLines(1);
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    QHBoxLayout* label = m_disclosure->labelLayout();
    label->addWidget(m_symbol, 0, Qt::AlignVCenter);
    label->addWidget(m_name, 0, Qt::AlignVCenter);
    label->addWidget(m_summary, 1, Qt::AlignVCenter);
    label->addWidget(m_status, 0, Qt::AlignVCenter);
    m_disclosure->setContentFactory([this] { return makeContent(); });
}

QWidget* ChatToolCallBlock::makeContent()
{
    auto* content = new QWidget(this);
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_fullSummary = new ChatTextView(ChatMarkdown::Presentation::Chat, content);
    m_rule = new ChatHairline(content);
    const QFont resultFont = ChatBlockStyle::monospace(10);
    const int cap = QFontMetrics(resultFont).lineSpacing() * resultLines + 2;
    m_result = new ChatPlainTextView(resultFont, QVPalette::secondary(), 0, cap, content);
    m_result->setAccessibleName(QStringLiteral("Result"));
    layout->addWidget(m_fullSummary);
    layout->addWidget(m_rule);
    layout->addWidget(m_result);
    updateContent();
    return content;
}

void ChatToolCallBlock::setCall(const ToolCall& call, bool live)
{
    m_call = call;
    const ChatBlockStyle::StatusLook look = ChatBlockStyle::toolStatus(call.status, live);
    m_symbol->setSymbol(look.symbol, ChatBlockStyle::color(look.tone));
    m_name->setText(call.name);
    m_summary->setText(ChatMarkdown::withVisibleControls(call.summary).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    m_status->setText(look.label);
    m_disclosure->setAccessibleLabel(call.name + QStringLiteral(", ") + look.label);
    updateContent();
}

QString ChatToolCallBlock::statusLabel() const { return m_status->text(); }

QString ChatToolCallBlock::statusSymbol() const { return m_symbol->symbol(); }

void ChatToolCallBlock::updateContent()
{
    if (!m_fullSummary)
        return;
    m_fullSummary->setVisible(!m_call.summary.isEmpty());
    const QString summary = ChatMarkdown::withVisibleControls(m_call.summary);
    if (!summary.isEmpty() && m_fullSummary->markdownSource() != summary)
        m_fullSummary->setPlainContent(summary, ChatBlockStyle::monospace(10), QVPalette::secondary());
    const bool hasResult = m_call.result && !m_call.result->isEmpty();
    m_rule->setVisible(hasResult);
    m_result->setVisible(hasResult);
    if (hasResult)
        m_result->setText(*m_call.result);
}
