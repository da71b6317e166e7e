/*
 * Shows one tool call as a row of symbol, name, summary and status, with details built by a
 * content factory. setCall() and setSubCalls() store their data first and then update the details
 * if they exist; otherwise makeContent() fills them later from the stored data. m_fullSummary and
 * m_subCallList are null until then, and serve as the sign that the details are there. Rows for
 * sub-agent calls are kept and reused instead of being built again on each update.
 */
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
    // An ignored width hint keeps a long summary from widening the block; the stretch of 1 gives
    // it the space the other labels leave.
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
    // The height limit for the result: with a line spacing of 13, 14 lines plus 2 make 184.
    const int cap = QFontMetrics(resultFont).lineSpacing() * resultLines + 2;
    m_result = new ChatPlainTextView(resultFont, QVPalette::secondary(), 0, cap, content);
    m_result->setAccessibleName(QStringLiteral("Result"));
    m_subCallList = new QWidget(content);
    m_subCallList->setAccessibleName(QStringLiteral("Sub-agent calls"));
    auto* subCalls = new QVBoxLayout(m_subCallList);
    subCalls->setContentsMargins(8, 0, 0, 0);
    subCalls->setSpacing(4);
    layout->addWidget(m_fullSummary);
    layout->addWidget(m_subCallList);
    layout->addWidget(m_rule);
    layout->addWidget(m_result);
    // Must come last, as it uses every widget made above. It brings in a call and sub-calls that
    // were set before the content existed.
    updateContent();
    return content;
}

// `heldBy` is used only during this call to work out the status; the pointer is not kept.
void ChatToolCallBlock::setCall(const ToolCall& call, bool live, bool waiting, const PermissionRequest* heldBy)
{
    m_call = call;
    const ChatBlockStyle::StatusLook look = ChatBlockStyle::callStatus(call, live, waiting, heldBy);
    m_symbol->setSymbol(look.symbol, ChatBlockStyle::color(look.tone));
    m_name->setText(call.name);
    // The folded row has one line, so line feeds become spaces: "a\nb" reads "a b". The details
    // show the summary with its line feeds.
    m_summary->setText(ChatMarkdown::withVisibleControls(call.summary).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    m_status->setText(look.label);
    m_disclosure->setAccessibleLabel(call.name + QStringLiteral(", ") + look.label);
    updateContent();
}

void ChatToolCallBlock::setSubCalls(const QList<SubCall>& calls)
{
    m_subCalls = calls;
    updateSubCalls();
}

QStringList ChatToolCallBlock::subCallLabels() const
{
    // Built from the stored calls, not from the rows, so it also works before the details exist.
    QStringList labels;
    for (const SubCall& sub : m_subCalls)
        labels.append(
            sub.call.name + QStringLiteral(", ") + ChatBlockStyle::toolStatus(sub.call.status, sub.live).label);
    return labels;
}

// One row per call, kept and updated in place as the sub-agent goes on.
void ChatToolCallBlock::updateSubCalls()
{
    // The calls are already stored, and makeContent() gets here again through updateContent().
    if (!m_subCallList)
        return;
    auto* layout = static_cast<QVBoxLayout*>(m_subCallList->layout());
    // Rows are added but never removed. When five rows meet three calls, the last two are hidden
    // below and used again once the list grows.
    while (m_subCallRows.size() < m_subCalls.size()) {
        auto* row = new QWidget(m_subCallList);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(6);
        // The order symbol, name, summary, status is fixed: the update below finds the widgets by
        // index 0 to 3 and casts them without a check, so a change here needs the same change
        // there.
        line->addWidget(new ChatSymbolView({}, QVPalette::secondary(), 9, { 14, 12 }, row), 0, Qt::AlignVCenter);
        line->addWidget(
            QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption2, QFont::DemiBold), QVPalette::primary(), row),
            0, Qt::AlignVCenter);
        auto* summary = new QVTextLabel({}, row);
        summary->setFont(ChatBlockStyle::monospace(9));
        summary->setColor(QVPalette::secondary());
        summary->setMaxLines(1);
        summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line->addWidget(summary, 1, Qt::AlignVCenter);
        line->addWidget(QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption2), QVPalette::tertiary(), row), 0,
            Qt::AlignVCenter);
        layout->addWidget(row);
        m_subCallRows.append(row);
    }
    for (qsizetype i = 0; i < m_subCallRows.size(); ++i) {
        QWidget* row = m_subCallRows.at(i);
        row->setVisible(i < m_subCalls.size());
        if (i >= m_subCalls.size())
            continue;
        const ToolCall& call = m_subCalls.at(i).call;
        const ChatBlockStyle::StatusLook look = ChatBlockStyle::toolStatus(call.status, m_subCalls.at(i).live);
        auto* line = row->layout();
        static_cast<ChatSymbolView*>(line->itemAt(0)->widget())
            ->setSymbol(look.symbol, ChatBlockStyle::color(look.tone));
        static_cast<QLabel*>(line->itemAt(1)->widget())->setText(call.name);
        static_cast<QVTextLabel*>(line->itemAt(2)->widget())
            ->setText(ChatMarkdown::withVisibleControls(call.summary).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        static_cast<QLabel*>(line->itemAt(3)->widget())->setText(look.label);
        row->setAccessibleName(call.name + QStringLiteral(", ") + look.label);
    }
    // A hidden list takes no space or spacing in the layout.
    m_subCallList->setVisible(!m_subCalls.isEmpty());
}

QString ChatToolCallBlock::statusLabel() const { return m_status->text(); }

QString ChatToolCallBlock::statusSymbol() const { return m_symbol->symbol(); }

void ChatToolCallBlock::updateContent()
{
    // The other detail widgets are made together with this one, so a single check covers them all.
    if (!m_fullSummary)
        return;
    updateSubCalls();
    m_fullSummary->setVisible(!m_call.summary.isEmpty());
    const QString summary = ChatMarkdown::withVisibleControls(m_call.summary);
    // setPlainContent() keeps its text as the markdown source, so an unchanged summary is noticed
    // here and not laid out again. The comparison uses the converted form, since that is what was
    // stored. An empty summary leaves the old text in the hidden view.
    if (!summary.isEmpty() && m_fullSummary->markdownSource() != summary)
        m_fullSummary->setPlainContent(summary, ChatBlockStyle::monospace(10), QVPalette::secondary());
    // A call without a result and one with an empty result look the same: neither the rule nor the
    // result view is shown.
    const bool hasResult = m_call.result && !m_call.result->isEmpty();
    m_rule->setVisible(hasResult);
    m_result->setVisible(hasResult);
    if (hasResult)
        m_result->setText(*m_call.result);
}
