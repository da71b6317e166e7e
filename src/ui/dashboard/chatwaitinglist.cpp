#include "ui/dashboard/chatwaitinglist.h"

#include "chat/chatmarkdown.h"
#include "chat/chatstore.h"
#include "chat/chatwaiting.h"
#include "ui/components/qvsurface.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvpalette.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ChatWaitingList::ChatWaitingList(ChatStore& chat, std::function<void(const QString&)> open, QWidget* parent)
    : QWidget(parent)
    , m_chat(chat)
    , m_open(std::move(open))
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    m_heading = new QLabel(QStringLiteral("Waiting for you"), this);
    m_heading->setTextFormat(Qt::PlainText);
    m_heading->setFont(QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold));
    QPalette palette = m_heading->palette();
    palette.setColor(QPalette::WindowText, QVPalette::orange());
    m_heading->setPalette(palette);
    column->addWidget(m_heading);
    auto* card = new QVSurface(QVSurface::Kind::Panel, 12, this);
    auto* list = new QWidget;
    m_list = new QVBoxLayout(list);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    card->setContent(list, 8);
    column->addWidget(card);
    connect(&m_chat, &ChatStore::sessionsChanged, this, &ChatWaitingList::refresh);
    refresh();
}

QStringList ChatWaitingList::rowTexts() const
{
    QStringList texts;
    for (const QPushButton* row : m_rows) {
        if (!row->isHidden())
            texts.append(row->accessibleName());
    }
    return texts;
}

void ChatWaitingList::refresh()
{
    QStringList ids;
    QStringList names;
    QStringList details;
    for (const ChatSession& session : m_chat.sessions()) {
        if (!session.waitsForUser())
            continue;
        const std::optional<ChatOpenRequest> open = session.openRequest();
        const QString title = ChatMarkdown::withVisibleControls(session.title());
        ids.append(session.id);
        names.append(title + QStringLiteral(": ") + ChatWaiting::status(session));
        const QString detail = open ? ChatWaiting::sentence(session, *open, false)
                                    : AgentPlatforms::displayName(session.platform) + QStringLiteral(" waits for you");
        details.append(detail);
    }
    m_ids = ids;
    // Rows are kept and updated in place; only the count changes.
    while (m_rows.size() < ids.size()) {
        auto* row = new QPushButton(m_list->parentWidget());
        row->setFlat(true);
        row->setCursor(Qt::PointingHandCursor);
        const qsizetype index = m_rows.size();
        connect(row, &QAbstractButton::clicked, this, [this, index] {
            if (index < m_ids.size() && m_open)
                m_open(m_ids.at(index));
        });
        m_list->addWidget(row);
        m_rows.append(row);
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        QPushButton* row = m_rows.at(i);
        const bool shown = i < ids.size();
        row->setVisible(shown);
        if (!shown)
            continue;
        row->setText(names.at(i) + QStringLiteral(" \u2014 ") + details.at(i));
        row->setAccessibleName(names.at(i));
        row->setAccessibleDescription(details.at(i));
        row->setToolTip(details.at(i));
    }
    setVisible(!ids.isEmpty());
}
