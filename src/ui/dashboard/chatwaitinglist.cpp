/*
 * Keeps a headed card with one row for each chat session that waits for the user. refresh runs
 * once at construction and again on each sessionsChanged: it collects the waiting sessions, adds
 * rows when there are too few, fills those needed and hides the rest. Rows are reused and not
 * bound to a chat; a click looks up the row's fixed index in m_ids, which refresh rewrites in the
 * order of the rows.
 */
#include "ui/dashboard/chatwaitinglist.h"

#include "chat/chatmarkdown.h"
#include "chat/chatstore.h"
#include "chat/chatwaiting.h"
#include "ui/components/platformicon.h"
#include "ui/components/qvpressbutton.h"
#include "ui/components/qvsurface.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace {

// One waiting chat in the look of the page's agent rows: its agent's icon and
// its title, and below them what it waits on, the word in orange and then
// the request in words.
class WaitingChatRow final : public QVPressButton {
public:
    explicit WaitingChatRow(QWidget* parent)
        : QVPressButton(parent, rowPressedScale, rowPressedOpacity)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The sum, 51 px, follows the offsets in paintButton: padding, an 18 px title line, a 3 px
        // gap, a 16 px second line, padding.
        setFixedHeight(7 + 18 + 3 + 16 + 7);
        setCursor(Qt::PointingHandCursor);
        setMouseTracking(true);
    }

    void setChat(AgentPlatform platform, const QString& title, const QString& word, const QString& request)
    {
        m_platform = platform;
        m_title = title;
        m_word = word;
        m_request = request;
        // ChatWaitingList::rowTexts reads this name back, so its form matters beyond
        // accessibility.
        setAccessibleName(title + QStringLiteral(": ") + word);
        setAccessibleDescription(request);
        // The painted request may be elided; the tooltip carries all of it.
        setToolTip(request);
        update();
    }

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        if (const qreal hover = hoverProgress(); hover > 0) {
            QVMaterial::surface(painter, rect.adjusted(0.5, 0.5, -0.5, -0.5), 8, QVPalette::white(0.05 * hover),
                QVPalette::white(0.045 * hover));
        }
        const QRectF inner = rect.adjusted(8, 7, -8, -7);
        PlatformIcon::paint(painter, QRectF(inner.left(), inner.top() + 1, 18, 18), m_platform);
        const qreal x = inner.left() + 18 + 12;
        // Nothing sits at the trailing end of this row, so both lines may run to the inner edge.
        const qreal width = inner.right() - x;
        const QFont titleFont = QVFont::style(QVFont::TextStyle::Body, QFont::Medium);
        painter.setFont(titleFont);
        painter.setPen(QVPalette::primary());
        painter.drawText(QRectF(x, inner.top(), width, 18), Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(titleFont).elidedText(m_title, Qt::ElideRight, width));
        const QRectF line(x, inner.top() + 18 + 3, width, 16);
        const QFont wordFont = QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold);
        // The word gets the line first and the request only what is left. On a line from 38 to
        // 338, a word 90 px wide puts the request at 38 + 90 + 8 = 136, with 202 px to fill; a
        // word that uses up the line leaves the request out.
        const QString word = QFontMetricsF(wordFont).elidedText(m_word, Qt::ElideRight, line.width());
        painter.setFont(wordFont);
        painter.setPen(QVPalette::orange());
        painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, word);
        const qreal requestX = line.left() + QFontMetricsF(wordFont).horizontalAdvance(word) + 8;
        if (requestX >= line.right())
            return;
        const QFont requestFont = QVFont::style(QVFont::TextStyle::Caption);
        painter.setFont(requestFont);
        painter.setPen(QVPalette::secondary());
        painter.drawText(QRectF(requestX, line.top(), line.right() - requestX, line.height()),
            Qt::AlignLeft | Qt::AlignVCenter,
            QFontMetricsF(requestFont).elidedText(m_request, Qt::ElideRight, line.right() - requestX));
    }

private:
    // Only a starting value: refresh adds rows just when a chat needs one, and calls setChat on
    // them in the same pass.
    AgentPlatform m_platform = AgentPlatform::Claude;
    QString m_title;
    QString m_word;
    QString m_request;
};

} // namespace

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
    // isHidden is true only for rows hidden themselves, so the texts are also complete while the
    // page as a whole is not on screen. The spare rows that refresh has hidden are left out.
    for (const QAbstractButton* row : m_rows) {
        if (!row->isHidden())
            texts.append(row->accessibleName());
    }
    return texts;
}

void ChatWaitingList::refresh()
{
    // The pointers serve this call only; the ids, which clicks need later, are copied into m_ids.
    // Both lists are filled in step, so position i means the same chat in each and in m_rows.
    QList<const ChatSession*> waiting;
    m_ids.clear();
    for (const ChatSession& session : m_chat.sessions()) {
        if (session.waitsForUser()) {
            waiting.append(&session);
            m_ids.append(session.id);
        }
    }
    // Rows are kept and updated in place; only the count changes.
    while (m_rows.size() < waiting.size()) {
        // The layout's parent is the widget inside the card, so a new row is created directly
        // under it.
        auto* row = new WaitingChatRow(m_list->parentWidget());
        const qsizetype index = m_rows.size();
        // The index is captured and not the id, because a row shows different chats over time.
        // With three rows and one waiting chat left, rows 1 and 2 fail the bounds check and do
        // nothing; an empty callback is skipped as well.
        connect(row, &QAbstractButton::clicked, this, [this, index] {
            if (index < m_ids.size() && m_open)
                m_open(m_ids.at(index));
        });
        m_list->addWidget(row);
        m_rows.append(row);
    }
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        // Only WaitingChatRow objects are put into m_rows, which makes the static cast valid;
        // qobject_cast is no option, as the class has no Q_OBJECT.
        auto* row = static_cast<WaitingChatRow*>(m_rows.at(i));
        const bool shown = i < waiting.size();
        row->setVisible(shown);
        if (!shown)
            continue;
        const ChatSession& session = *waiting.at(i);
        // A session can wait without an open request; the row then names the platform, as in
        // "Claude waits for you".
        const std::optional<ChatOpenRequest> open = session.openRequest();
        row->setChat(session.platform, ChatMarkdown::withVisibleControls(session.title()), ChatWaiting::status(session),
            open ? ChatWaiting::sentence(session, *open, false)
                 : AgentPlatforms::displayName(session.platform) + QStringLiteral(" waits for you"));
    }
    // This hides the heading and the card along with the rows.
    setVisible(!waiting.isEmpty());
}
