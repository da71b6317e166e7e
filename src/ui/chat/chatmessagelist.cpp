#include "ui/chat/chatmessagelist.h"

#include "chat/chatmessage.h"
#include "ui/components/qventrance.h"
#include "ui/theme/qvmotion.h"

#include <QApplication>
#include <QEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace {

constexpr int horizontalPadding = 24;
constexpr int topPadding = 20;
constexpr int bottomPadding = 20;
// Rows this far outside the visible part are made too, so that scrolling
// a little never shows an empty gap.
constexpr int overscan = 600;
// How far below its place a new message starts as it fades in.
constexpr qreal revealRise = 6;

bool sameMessage(const ChatMessage& a, const ChatMessage& b)
{
    if (a.id != b.id || a.role != b.role || a.timestamp != b.timestamp || a.platform != b.platform)
        return false;
    // Untouched messages share their blocks with the store's copy.
    return a.blocks.constData() == b.blocks.constData() || a.blocks == b.blocks;
}

} // namespace

ChatMessageList::ChatMessageList(std::function<void(const QUrl&)> linkHandler, QWidget* parent)
    : QAbstractScrollArea(parent)
    , m_linkHandler(std::move(linkHandler))
    , m_canvas(new QWidget(viewport()))
    , m_scrollAnimation(new QVariantAnimation(this))
{
    setFrameShape(QFrame::NoFrame);
    setAccessibleName(QStringLiteral("Messages"));
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setAutoFillBackground(false);
    m_canvas->setAutoFillBackground(false);
    verticalScrollBar()->setSingleStep(24);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant& value) { verticalScrollBar()->setValue(value.toInt()); });
    connect(m_scrollAnimation, &QVariantAnimation::finished, this, [this] {
        // Content may have grown while the animation ran.
        if (m_stickToBottom)
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
    });
}

int ChatMessageList::columnWidth() const
{
    return std::max(120, std::min(maximumColumnWidth, viewport()->width() - 2 * horizontalPadding));
}

int ChatMessageList::columnX() const { return std::max(0, (viewport()->width() - columnWidth()) / 2); }

int ChatMessageList::estimateHeight(const ChatMessage& message) const
{
    const qreal width = columnWidth();
    const qreal charsPerLine = std::max<qreal>(20, width / 7.0);
    const auto textHeight = [&](const QString& text) {
        qsizetype lines = 0;
        qsizetype run = 0;
        for (const QChar c : text) {
            if (c == QLatin1Char('\n')) {
                lines += 1 + qsizetype(run / charsPerLine);
                run = 0;
            } else {
                ++run;
            }
        }
        lines += 1 + qsizetype(run / charsPerLine);
        return int(std::min<qsizetype>(lines, 4000) * 19);
    };
    if (message.role == ChatRole::User)
        return 16 + 22 + textHeight(message.textContent());
    int height = 0;
    for (const ChatBlock& block : message.blocks) {
        switch (block.kind()) {
        case ChatBlock::Kind::Text:
            height += textHeight(block.string());
            break;
        case ChatBlock::Kind::PermissionRequest:
            height += 150;
            break;
        case ChatBlock::Kind::Error:
            height += 70;
            break;
        case ChatBlock::Kind::FileChange:
            height += 60;
            break;
        default:
            height += 26;
            break;
        }
        height += 14;
    }
    return std::max(22, height);
}

void ChatMessageList::setSession(const ChatSession& session, const AgentWaits& agentWaits)
{
    const qsizetype count = session.messages.size();
    const auto contextFor = [&](qsizetype i) {
        const ChatMessage& message = session.messages.at(i);
        ChatMessageRow::Context context;
        context.isActivelyStreaming = session.status == ChatSessionStatus::Streaming && i == count - 1;
        context.turnRunning = ChatSessionStatuses::isBusy(session.status) && i == count - 1;
        context.platform = message.platform.value_or(session.platform);
        context.agentWaitsForApproval = agentWaits ? agentWaits(context.platform) : true;
        return context;
    };

    // Messages added to a conversation already shown fade in; imported
    // history arrives all at once and does not.
    const bool revealNew = session.id == m_sessionId && !session.historySource;
    if (session.id != m_sessionId) {
        for (Entry& entry : m_entries)
            delete entry.row;
        m_entries.clear();
        m_sessionId = session.id;
        m_stickToBottom = true;
    }

    // Rows are kept by message id; the common case is the same prefix.
    bool samePrefix = m_entries.size() <= size_t(count);
    for (size_t i = 0; samePrefix && i < m_entries.size(); ++i)
        samePrefix = m_entries[i].message.id == session.messages.at(qsizetype(i)).id;
    if (!samePrefix) {
        QHash<QString, Entry> old;
        for (Entry& entry : m_entries)
            old.insert(entry.message.id, std::move(entry));
        std::vector<Entry> entries;
        entries.reserve(size_t(count));
        for (const ChatMessage& message : session.messages) {
            Entry entry = old.take(message.id);
            entries.push_back(std::move(entry));
        }
        for (Entry& gone : old)
            delete gone.row;
        m_entries = std::move(entries);
        for (size_t i = 0; i < m_entries.size(); ++i)
            m_entries[i].message.id.clear(); // forces the update below
    }

    size_t firstMoved = m_entries.size();
    const size_t oldCount = m_entries.size();
    m_entries.resize(size_t(count));
    for (size_t i = 0; i < size_t(count); ++i) {
        Entry& entry = m_entries[i];
        const ChatMessage& message = session.messages.at(qsizetype(i));
        const ChatMessageRow::Context context = contextFor(qsizetype(i));
        const bool fresh = i >= oldCount || entry.message.id.isEmpty();
        if (!fresh && sameMessage(entry.message, message) && entry.context == context)
            continue;
        entry.message = message;
        entry.context = context;
        if (i >= oldCount && revealNew)
            entry.reveal = true;
        const int before = entry.height;
        if (entry.row) {
            entry.row->setMessage(message, context);
            entry.height = measure(entry);
        } else {
            entry.height = estimateHeight(message);
        }
        if (fresh || entry.height != before)
            firstMoved = std::min(firstMoved, i);
    }
    if (oldCount > size_t(count))
        firstMoved = std::min(firstMoved, size_t(count));
    m_laidOutWidth = columnWidth();
    placeFrom(std::min(firstMoved, m_entries.size()));
    materialize();
}

int ChatMessageList::measure(Entry& entry) const
{
    return entry.row ? std::max(1, entry.row->heightForWidth(columnWidth())) : estimateHeight(entry.message);
}

void ChatMessageList::build(Entry& entry)
{
    auto* row = new ChatMessageRow(m_linkHandler, m_canvas);
    connect(row, &ChatMessageRow::approveRequested, this, &ChatMessageList::approveRequested);
    connect(row, &ChatMessageRow::denyRequested, this, &ChatMessageList::denyRequested);
    row->setMessage(entry.message, entry.context);
    row->installEventFilter(this);
    entry.row = row;
    entry.height = measure(entry);
    // Placed now: when the estimate was right, nothing below moves and the
    // row would not be placed otherwise.
    row->setGeometry(columnX(), entry.y, columnWidth(), entry.height);
    row->show();
    if (entry.reveal)
        QVEntrance::run(row, revealRise, QVMotion::reveal());
    entry.reveal = false;
}

// Recomputes the positions from `first` on and moves the rows there.
void ChatMessageList::placeFrom(size_t first)
{
    const int oldScroll = verticalScrollBar()->value();
    // Keep what the user looks at in place when rows above it change.
    size_t anchor = m_entries.size();
    int anchorOffset = 0;
    if (!m_stickToBottom) {
        for (size_t i = 0; i < m_entries.size(); ++i) {
            if (m_entries[i].y + m_entries[i].height > oldScroll) {
                anchor = i;
                anchorOffset = oldScroll - m_entries[i].y;
                break;
            }
        }
    }
    int y = first == 0 || first > m_entries.size() || m_entries.empty()
        ? topPadding
        : m_entries[first - 1].y + m_entries[first - 1].height + rowSpacing;
    if (first > m_entries.size())
        first = m_entries.size();
    const int x = columnX();
    const int width = columnWidth();
    for (size_t i = first; i < m_entries.size(); ++i) {
        Entry& entry = m_entries[i];
        entry.y = y;
        if (entry.row)
            entry.row->setGeometry(x, y, width, entry.height);
        y += entry.height + rowSpacing;
    }
    m_contentHeight = m_entries.empty() ? topPadding + bottomPadding
                                        : m_entries.back().y + m_entries.back().height + bottomPadding + 1;
    updateScrollRange();
    if (m_stickToBottom) {
        if (m_scrollAnimation->state() != QAbstractAnimation::Running)
            verticalScrollBar()->setValue(verticalScrollBar()->maximum());
        else
            m_scrollAnimation->setEndValue(verticalScrollBar()->maximum());
    } else if (anchor < m_entries.size()) {
        verticalScrollBar()->setValue(m_entries[anchor].y + anchorOffset);
    }
    positionCanvas();
}

void ChatMessageList::updateScrollRange()
{
    const int maximum = std::max(0, m_contentHeight - viewport()->height());
    verticalScrollBar()->setPageStep(viewport()->height());
    verticalScrollBar()->setRange(0, maximum);
}

void ChatMessageList::positionCanvas()
{
    m_canvas->setGeometry(0, -verticalScrollBar()->value(), viewport()->width(), std::max(m_contentHeight, 1));
}

// Makes the rows near the visible part, then settles their real heights.
void ChatMessageList::materialize()
{
    if (m_inLayout)
        return;
    m_inLayout = true;
    for (int pass = 0; pass < 8; ++pass) {
        const int top = verticalScrollBar()->value() - overscan;
        const int bottom = verticalScrollBar()->value() + viewport()->height() + overscan;
        size_t firstChanged = m_entries.size();
        for (size_t i = 0; i < m_entries.size(); ++i) {
            Entry& entry = m_entries[i];
            if (entry.y + entry.height < top || entry.row)
                continue;
            if (entry.y > bottom)
                break;
            const int before = entry.height;
            build(entry);
            if (entry.height != before)
                firstChanged = std::min(firstChanged, i);
        }
        // Rows made at the bottom of a pinned list are laid out from the end
        // upwards, so keep going until the visible part is filled.
        if (firstChanged == m_entries.size()) {
            placeFrom(m_entries.size());
            break;
        }
        placeFrom(firstChanged);
    }
    releaseFarRows();
    m_inLayout = false;
}

// Rows far outside the visible part give up their widgets (documents, code
// views) and are made again when they come back; their measured height
// stays. A row the user is in (focus, an answer on its way) and the last
// one stay.
void ChatMessageList::releaseFarRows()
{
    const int reach = std::max(viewport()->height(), overscan) * 3;
    const int top = verticalScrollBar()->value() - reach;
    const int bottom = verticalScrollBar()->value() + viewport()->height() + reach;
    QWidget* focus = QApplication::focusWidget();
    for (size_t i = 0; i + 1 < m_entries.size(); ++i) {
        Entry& entry = m_entries[i];
        if (!entry.row || (entry.y + entry.height >= top && entry.y <= bottom))
            continue;
        if ((focus && entry.row->isAncestorOf(focus)) || holdsOpenRequest(entry.message))
            continue;
        ChatMessageRow* row = std::exchange(entry.row, nullptr);
        row->removeEventFilter(this);
        row->hide();
        // Possibly inside one of its own events.
        row->deleteLater();
    }
}

bool ChatMessageList::holdsOpenRequest(const ChatMessage& message)
{
    return std::any_of(message.blocks.cbegin(), message.blocks.cend(),
        [](const ChatBlock& block) { return block.permissionRequest() && block.permissionRequest()->isOpen(); });
}

void ChatMessageList::relayoutAll()
{
    m_relayoutPending = false;
    size_t first = m_entries.size();
    const bool widthChanged = m_laidOutWidth != columnWidth();
    // A column at its widest keeps its width while the viewport narrows (the
    // workspace opens), but it moves: every row is placed again.
    const bool moved = m_laidOutX != columnX();
    m_laidOutWidth = columnWidth();
    m_laidOutX = columnX();
    for (size_t i = 0; i < m_entries.size(); ++i) {
        Entry& entry = m_entries[i];
        if (!entry.row && !widthChanged)
            continue;
        const int height = measure(entry);
        if (height != entry.height || widthChanged) {
            entry.height = height;
            first = std::min(first, i);
        }
    }
    placeFrom(widthChanged || moved ? 0 : first);
    materialize();
}

void ChatMessageList::scheduleRelayout()
{
    if (m_relayoutPending || m_inLayout)
        return;
    m_relayoutPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_relayoutPending)
            relayoutAll();
    });
}

bool ChatMessageList::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LayoutRequest && qobject_cast<ChatMessageRow*>(watched))
        scheduleRelayout();
    return QAbstractScrollArea::eventFilter(watched, event);
}

void ChatMessageList::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    relayoutAll();
}

void ChatMessageList::scrollContentsBy(int, int)
{
    positionCanvas();
    if (m_inLayout)
        return;
    if (m_scrollAnimation->state() != QAbstractAnimation::Running)
        m_stickToBottom = isAtBottom();
    materialize();
}

bool ChatMessageList::isAtBottom() const { return verticalScrollBar()->value() >= verticalScrollBar()->maximum() - 2; }

void ChatMessageList::scrollToBottom(bool animated)
{
    m_stickToBottom = true;
    const int target = verticalScrollBar()->maximum();
    if (!animated || QVMotion::reduceMotion() || !isVisible()) {
        m_scrollAnimation->stop();
        verticalScrollBar()->setValue(target);
        return;
    }
    const QVAnimationSpec spec = QVMotion::state();
    m_scrollAnimation->stop();
    m_scrollAnimation->setDuration(spec.durationMs);
    m_scrollAnimation->setEasingCurve(spec.easing);
    m_scrollAnimation->setStartValue(verticalScrollBar()->value());
    m_scrollAnimation->setEndValue(target);
    m_scrollAnimation->start();
}

ChatMessageRow* ChatMessageList::rowFor(const QString& messageId) const
{
    for (const Entry& entry : m_entries) {
        if (entry.message.id == messageId)
            return entry.row;
    }
    return nullptr;
}

int ChatMessageList::builtRowCount() const
{
    return int(std::count_if(m_entries.cbegin(), m_entries.cend(), [](const Entry& e) { return e.row != nullptr; }));
}
