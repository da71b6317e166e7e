/*
 * Shows finished agent activity as one line: a small badge with a symbol, then a text. The
 * constructor builds the row once, and setActivity() swaps only the symbol and the words, so one
 * widget can be given activity repeatedly. The label itself holds the text, which summary() reads
 * back.
 */
#include "ui/chat/chatactivityblock.h"

#include "chat/chatturnmark.h"

#include "ui/chat/chatblockstyle.h"
#include "ui/chat/chatblocksurface.h"
#include "ui/chat/chatsymbolview.h"
#include "ui/components/qvlabels.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"

#include <QHBoxLayout>
#include <QLabel>

ChatActivityBlock::ChatActivityBlock(QWidget* parent)
    : QWidget(parent)
    , m_summary(QVLabels::make({}, QVFont::style(QVFont::TextStyle::Callout), QVPalette::secondary(), this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 1, 0, 1);
    layout->setSpacing(9);
    auto* badge = new ChatBlockSurface(QVPalette::white(0.055), QVCanvas::hairline(), 4, this);
    badge->setFixedSize(18, 18);
    auto* badgeLayout = new QHBoxLayout(badge);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    m_symbol = new ChatSymbolView(QStringLiteral("checkmark"), QVPalette::secondary(), 8, { 18, 18 }, badge);
    badgeLayout->addWidget(m_symbol);
    layout->addWidget(badge, 0, Qt::AlignVCenter);
    // An ignored width lets a long summary be narrower than its text instead of forcing the row
    // wider; the stretch gives it the space beside the badge.
    m_summary->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_summary, 1, Qt::AlignVCenter);
}

void ChatActivityBlock::setActivity(const ChatActivity& activity)
{
    // No mark means ordinary activity. Both branches set symbol and text, so nothing of an earlier
    // activity is left over.
    const std::optional<ChatTurnMark::Kind> mark = ChatTurnMark::of(ChatBlock::makeActivity(activity));
    if (mark) {
        m_symbol->setSymbol(*mark == ChatTurnMark::Kind::Stopped ? QStringLiteral("stop.fill")
                                                                 : QStringLiteral("exclamationmark.triangle.fill"),
            QVPalette::secondary());
        // The words the mark was saved with: they count what a stop ended with it.
        m_summary->setText(activity.actions.isEmpty() ? ChatTurnMark::text(*mark) : activity.actions.first());
    } else {
        m_symbol->setSymbol(QStringLiteral("checkmark"), QVPalette::secondary());
        m_summary->setText(ChatBlockStyle::activitySummary(activity.actions));
    }
    // Read back from the label, so this has to follow both branches.
    setAccessibleName(m_summary->text());
}

QString ChatActivityBlock::summary() const { return m_summary->text(); }
