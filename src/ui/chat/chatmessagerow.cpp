#include "ui/chat/chatmessagerow.h"

#include "ui/chat/chatactivityblock.h"
#include "ui/chat/chatapprovalbanner.h"
#include "ui/chat/chatblockgrouplayout.h"
#include "ui/chat/chatblocksurface.h"
#include "ui/chat/chatcodeblockview.h"
#include "ui/chat/chatcopybutton.h"
#include "ui/chat/chaterrorcard.h"
#include "ui/chat/chatfilechangeblock.h"
#include "ui/chat/chatmarkdownview.h"
#include "ui/chat/chatoutputblock.h"
#include "ui/chat/chatthinkingblock.h"
#include "ui/chat/chattoolcallblock.h"
#include "ui/chat/chatworkingindicator.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvrevealbox.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvmotion.h"
#include "ui/theme/qvpalette.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString shortTime(const QDateTime& timestamp)
{
    return timestamp.isValid() ? QLocale::system().toString(timestamp.toLocalTime().time(), QStringLiteral("h:mm AP"))
                               : QString();
}

// What shows while the pointer is over the row fades in and out on the hover curve.
QVRevealBox* hoverBox(QWidget* content, QWidget* row)
{
    auto* box = new QVRevealBox(row);
    box->setAnimatesHeight(false);
    box->setSpec(QVMotion::hover());
    box->setContent(content);
    return box;
}

} // namespace

// What a call's view needs of the other blocks of its message, gathered once
// per update: looked up per call, a burst of calls took the square of their count.
struct ChatMessageRow::Relations {
    explicit Relations(const ChatMessage& message)
    {
        for (const ChatBlock& block : message.blocks) {
            if (const ToolCall* call = block.toolCall()) {
                ids.insert(call->id);
                if (!call->parentId.isEmpty() && call->parentId != call->id)
                    children[call->parentId].append(call);
            } else if (const PermissionRequest* request = block.permissionRequest()) {
                requests.append(request);
            }
        }
    }
    // A call whose request the agent took back never ran, though the turn goes on.
    bool neverRan(const ToolCall& call) const
    {
        return std::any_of(requests.cbegin(), requests.cend(),
            [&call](const PermissionRequest* request) { return request->withdrew(call); });
    }
    // Whether an open request of a sub-agent the call started waits for the user.
    bool waitsForTheUser(const ToolCall& call) const
    {
        const QList<const ToolCall*> subs = children.value(call.id);
        return std::any_of(requests.cbegin(), requests.cend(), [&subs](const PermissionRequest* request) {
            return request->isOpen() && std::any_of(subs.cbegin(), subs.cend(), [request](const ToolCall* sub) {
                return request->holds(*sub);
            });
        });
    }
    // The answered request that held the call back, whose answer it shows.
    const PermissionRequest* answeredFor(const ToolCall& call) const
    {
        for (const PermissionRequest* request : requests) {
            if (request->response && request->holds(call))
                return request;
        }
        return nullptr;
    }
    // A sub-agent's call shows inside the call that started it, when that is here.
    bool shownInItsParent(const ToolCall& call) const
    {
        return !call.parentId.isEmpty() && call.parentId != call.id && ids.contains(call.parentId);
    }

    QSet<QString> ids;
    QHash<QString, QList<const ToolCall*>> children;
    QList<const PermissionRequest*> requests;
};

namespace {

class CopyBar final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QVCanvas::canvas());
    }
};

// The width of the text's widest line, or `limit` once a line reaches it. A
// line is measured a piece at a time and only until it is that wide, and the
// whole text for at most so many characters, past which it counts as wide:
// shaping a pasted 150,000-character line whole only to learn that it fills
// the bubble held the window for a good part of a second on a busy machine.
int widestLine(const QString& text, const QFontMetrics& metrics, int limit)
{
    constexpr qsizetype piece = 256, budget = 16 * 1024;
    qsizetype measured = 0;
    int widest = 0;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        int width = 0;
        for (qsizetype at = 0; at < line.size() && width < limit;) {
            if (measured >= budget)
                return limit;
            qsizetype length = std::min(piece, line.size() - at);
            // A pair of surrogates stays in one piece.
            if (at + length < line.size() && line[at + length - 1].isHighSurrogate())
                --length;
            width += metrics.horizontalAdvance(line.sliced(at, length).toString());
            at += length;
            measured += length;
        }
        widest = std::max(widest, width);
        if (widest >= limit)
            return limit;
    }
    return widest;
}

} // namespace

ChatMessageRow::ChatMessageRow(std::function<void(const QUrl&)> linkHandler, QWidget* parent)
    : QWidget(parent)
    , m_linkHandler(std::move(linkHandler))
    , m_layout(new QVBoxLayout(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    setAttribute(Qt::WA_Hover);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ChatMessageRow::setMessage(const ChatMessage& message, const Context& context)
{
    const bool isUser = message.role == ChatRole::User;
    if (!m_built || isUser != m_isUser) {
        while (QLayoutItem* item = m_layout->takeAt(0)) {
            if (item->widget())
                delete item->widget();
            delete item;
        }
        m_blockViews.clear();
        m_blockKinds.clear();
        m_groups.clear();
        m_isUser = isUser;
        m_built = true;
        if (isUser)
            buildUser();
        else
            buildAssistant();
        for (int i = 0; i < m_layout->count(); ++i)
            if (QWidget* child = m_layout->itemAt(i)->widget())
                child->show();
    }
    m_message = message;
    m_context = context;
    if (isUser)
        updateUser();
    else
        updateAssistant(0, m_blockViews.size() + viewsPerPass);
    updateOverlays();
    updateGeometry();
}

int ChatMessageRow::heightForWidth(int width) const
{
    return m_layout->hasHeightForWidth() ? m_layout->totalHeightForWidth(width) : m_layout->totalSizeHint().height();
}

// ---- User ----

void ChatMessageRow::buildUser()
{
    // Room above the bubble for its time.
    m_layout->setContentsMargins(0, 16, 0, 0);
    auto* line = new QWidget(this);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addSpacing(96);
    // The bubble takes the room it wants up to its limit; the gap the rest.
    row->addStretch(1);
    m_bubble = new ChatBlockSurface(QVPalette::white(0.07), Qt::transparent, 14, line);
    m_bubble->setMaximumWidth(660);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    m_bubble->setSizePolicy(policy);
    auto* inner = new QVBoxLayout(m_bubble);
    inner->setContentsMargins(14, 11, 14, 11);
    m_bubbleText = new ChatMarkdownView(ChatMarkdown::Presentation::Chat, m_bubble);
    m_bubbleText->setLinkHandler(m_linkHandler);
    inner->addWidget(m_bubbleText);
    row->addWidget(m_bubble, 1000, Qt::AlignTop);
    m_layout->addWidget(line);
    m_userTime = QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption2), QVPalette::tertiary(), this);
    m_userTime->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_userTimeBox = hoverBox(m_userTime, this);
    m_userTimeBox->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ChatMessageRow::updateUser()
{
    m_bubbleText->setText(m_message.textContent());
    // Short bubbles hug their text; long ones wrap at the bubble's limit.
    constexpr int limit = 660, padding = 28 + 4;
    const int widest
        = widestLine(m_message.textContent(), QFontMetrics(QVFont::style(QVFont::TextStyle::Body)), limit - padding);
    // A code block takes the bubble's whole width: its header and lines need it.
    const QList<QWidget*> segments = m_bubbleText->segmentViews();
    const bool holdsCode = std::any_of(segments.cbegin(), segments.cend(),
        [](QWidget* view) { return qobject_cast<ChatCodeBlockView*>(view) != nullptr; });
    m_bubble->setMaximumWidth(holdsCode ? limit : std::min(limit, widest + padding));
    m_userTime->setText(shortTime(m_message.timestamp));
    m_userTime->adjustSize();
}

// ---- Assistant, system and tool messages ----

void ChatMessageRow::buildAssistant()
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    auto* blocks = new QWidget(this);
    m_blocksLayout = new QVBoxLayout(blocks);
    m_blocksLayout->setContentsMargins(0, 0, 0, 0);
    m_blocksLayout->setSpacing(14);
    m_layout->addWidget(blocks);
    m_working = new ChatWorkingIndicator(blocks);
    m_noResponse = QVLabels::make(QStringLiteral("No response was returned."),
        QVFont::style(QVFont::TextStyle::Caption), QVPalette::tertiary(), blocks);
    m_blocksLayout->addWidget(m_working);
    m_blocksLayout->addWidget(m_noResponse);

    m_copyBar = new CopyBar(this);
    auto* bar = new QHBoxLayout(m_copyBar);
    bar->setContentsMargins(12, 0, 0, 0);
    bar->setSpacing(10);
    m_copyTime = QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption2), QVPalette::tertiary(), m_copyBar);
    bar->addWidget(m_copyTime, 0, Qt::AlignVCenter);
    m_copyButton = new ChatCopyButton([this] { return m_message.textContent(); }, false, m_copyBar);
    m_copyButton->setToolTips(QStringLiteral("Copy response"), QStringLiteral("Copied"));
    bar->addWidget(m_copyButton, 0, Qt::AlignVCenter);
    m_copyBox = hoverBox(m_copyBar, this);
    // Copy shows while the keyboard is in the answer, so Tab can reach it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        const bool within = now && isAncestorOf(now);
        if (std::exchange(m_focusWithin, within) == within)
            return;
        updateOverlays();
        if (within)
            placeCopyInTabOrder();
    });
    connect(m_copyButton, &QAbstractButton::clicked, this, [this] {
        updateOverlays();
        // The feedback ends on its own; the bar follows it.
        QTimer::singleShot(ChatCopyButton::feedbackMs + 10, this, [this] { updateOverlays(); });
    });
}

QWidget* ChatMessageRow::groupFor(qsizetype index)
{
    const qsizetype group = index / viewsPerGroup;
    if (group < m_groups.size())
        return m_groups.at(group);
    auto* widget = new QWidget(m_blocksLayout->parentWidget());
    auto* layout = new ChatBlockGroupLayout(widget);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(m_blocksLayout->spacing());
    m_blocksLayout->insertWidget(int(m_groups.size()), widget);
    m_groups.append(widget);
    return widget;
}

QVBoxLayout* ChatMessageRow::groupLayout(QWidget* group) { return static_cast<QVBoxLayout*>(group->layout()); }

QWidget* ChatMessageRow::makeBlockView(std::optional<ChatBlock::Kind> kind, QWidget* parent)
{
    if (!kind)
        return new QWidget(parent);
    switch (*kind) {
    case ChatBlock::Kind::Text: {
        auto* view = new ChatMarkdownView(ChatMarkdown::Presentation::Chat, parent);
        view->setLinkHandler(m_linkHandler);
        return view;
    }
    case ChatBlock::Kind::Thinking:
        return new ChatThinkingBlock(parent);
    case ChatBlock::Kind::ToolCall:
        return new ChatToolCallBlock(parent);
    case ChatBlock::Kind::ToolResult:
        return new ChatOutputBlock(parent);
    case ChatBlock::Kind::PermissionRequest: {
        auto* banner = new ChatApprovalBanner(parent);
        connect(banner, &ChatApprovalBanner::approveRequested, this, &ChatMessageRow::approveRequested);
        connect(banner, &ChatApprovalBanner::denyRequested, this, &ChatMessageRow::denyRequested);
        return banner;
    }
    case ChatBlock::Kind::FileChange:
        return new ChatFileChangeBlock(parent);
    case ChatBlock::Kind::Activity:
        return new ChatActivityBlock(parent);
    case ChatBlock::Kind::Error:
        return new ChatErrorCard(parent);
    }
    return new QWidget(parent);
}

void ChatMessageRow::updateBlock(int index, const ChatBlock& block, const Relations& relations)
{
    QWidget* view = m_blockViews.at(index);
    switch (block.kind()) {
    case ChatBlock::Kind::Text:
        static_cast<ChatMarkdownView*>(view)->setText(block.string());
        break;
    case ChatBlock::Kind::Thinking:
        static_cast<ChatThinkingBlock*>(view)->setThinking(block.string(), m_context.isActivelyStreaming);
        break;
    case ChatBlock::Kind::ToolCall: {
        auto* callView = static_cast<ChatToolCallBlock*>(view);
        const ToolCall& call = *block.toolCall();
        const auto live = [&](const ToolCall& c) { return m_context.turnRunning && !relations.neverRan(c); };
        callView->setCall(
            call, live(call), call.inBackground && relations.waitsForTheUser(call), relations.answeredFor(call));
        QList<ChatToolCallBlock::SubCall> subCalls;
        for (const ToolCall* sub : relations.children.value(call.id))
            subCalls.append({ *sub, live(*sub) });
        callView->setSubCalls(subCalls);
        break;
    }
    case ChatBlock::Kind::ToolResult:
        static_cast<ChatOutputBlock*>(view)->setOutput(QStringLiteral("Tool output"), block.string());
        break;
    case ChatBlock::Kind::PermissionRequest:
        static_cast<ChatApprovalBanner*>(view)->setDrafts(m_context.drafts);
        static_cast<ChatApprovalBanner*>(view)->setRequest(
            *block.permissionRequest(), m_context.platform, m_context.agentWaitsForApproval);
        break;
    case ChatBlock::Kind::FileChange:
        static_cast<ChatFileChangeBlock*>(view)->setChange(*block.fileChange());
        break;
    case ChatBlock::Kind::Activity:
        static_cast<ChatActivityBlock*>(view)->setActivity(*block.activity());
        break;
    case ChatBlock::Kind::Error:
        static_cast<ChatErrorCard*>(view)->setError(block.string());
        break;
    }
}

void ChatMessageRow::updateAssistant(qsizetype from, qsizetype until)
{
    const QList<ChatBlock>& blocks = m_message.blocks;
    const qsizetype count = std::min(blocks.size(), until);
    const Relations relations(m_message);
    // Each view shown with the layout on would lay out every view above it.
    m_blocksLayout->setEnabled(false);
    QList<QWidget*> touched;
    for (int i = int(std::min(from, m_blockViews.size())); i < int(count); ++i) {
        // A sub-agent's call shown inside the call that started it has only a
        // hidden place here.
        const ToolCall* call = blocks.at(i).toolCall();
        const std::optional<ChatBlock::Kind> kind
            = call && relations.shownInItsParent(*call) ? std::nullopt : std::optional(blocks.at(i).kind());
        const bool made = i >= m_blockViews.size() || m_blockKinds.at(i) != kind;
        if (made) {
            QWidget* group = groupFor(i);
            if (!touched.contains(group)) {
                groupLayout(group)->setEnabled(false);
                touched.append(group);
            }
            QWidget* view = makeBlockView(kind, group);
            if (i < m_blockViews.size()) {
                dropBlockView(m_blockViews.at(i));
                m_blockViews[i] = view;
                m_blockKinds[i] = kind;
            } else {
                m_blockViews.append(view);
                m_blockKinds.append(kind);
            }
            groupLayout(group)->insertWidget(i % viewsPerGroup, view);
            // Shown now, not by the layout's later call, so the row measures it at once.
            view->setVisible(kind.has_value());
        }
        if (kind && (made || i >= from))
            updateBlock(i, blocks.at(i), relations);
    }
    while (m_blockViews.size() > blocks.size()) {
        dropBlockView(m_blockViews.takeLast());
        m_blockKinds.removeLast();
    }
    while (m_groups.size() > (m_blockViews.size() + viewsPerGroup - 1) / viewsPerGroup) {
        QWidget* group = m_groups.takeLast();
        touched.removeAll(group);
        m_blocksLayout->removeWidget(group);
        delete group;
    }
    for (QWidget* group : std::as_const(touched)) {
        groupLayout(group)->setEnabled(true);
        groupLayout(group)->activate();
    }
    // The last group may have lost views without being touched.
    if (!m_groups.isEmpty() && !touched.contains(m_groups.last()))
        touched.append(m_groups.last());
    // A group of hidden places only would leave a gap.
    for (QWidget* group : std::as_const(touched)) {
        const QVBoxLayout* layout = groupLayout(group);
        bool showsAView = false;
        for (int i = 0; i < layout->count() && !showsAView; ++i)
            showsAView = layout->itemAt(i)->widget() && !layout->itemAt(i)->widget()->isHidden();
        group->setVisible(showsAView);
    }
    // Laid out once for them all.
    m_blocksLayout->setEnabled(true);
    m_blocksLayout->activate();
    if (m_blockViews.size() < blocks.size() && !std::exchange(m_moreViewsPending, true))
        QTimer::singleShot(0, this, &ChatMessageRow::makeMoreViews);
    m_working->setVisible(m_context.isActivelyStreaming);
    m_noResponse->setVisible(!m_context.isActivelyStreaming && blocks.isEmpty());
    m_copyTime->setText(shortTime(m_message.timestamp));
}

// Taken out of the layout first: a layout that is off ignores its widgets
// going away and would keep an item for the deleted one.
void ChatMessageRow::dropBlockView(QWidget* view)
{
    groupLayout(view->parentWidget())->removeWidget(view);
    delete view;
}

void ChatMessageRow::makeMoreViews()
{
    m_moreViewsPending = false;
    if (m_isUser || isComplete())
        return;
    // The message has not changed since the views above were updated.
    const qsizetype made = m_blockViews.size();
    updateAssistant(made, made + viewsPerPass);
    updateOverlays();
    // The list measures the row again.
    updateGeometry();
    m_layout->invalidate();
}

// Tab reaches Copy after the answer's own controls.
void ChatMessageRow::placeCopyInTabOrder()
{
    QWidget* blocks = m_blocksLayout->parentWidget();
    QWidget* last = nullptr;
    // The window's focus chain, once round, at most so far.
    int steps = 0;
    for (QWidget* next = nextInFocusChain(); next != this && steps < 5'000; next = next->nextInFocusChain(), ++steps) {
        if (blocks->isAncestorOf(next) && (next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(this))
            last = next;
    }
    if (last && last->nextInFocusChain() != m_copyButton)
        QWidget::setTabOrder(last, m_copyButton);
}

ChatApprovalBanner* ChatMessageRow::bannerFor(const QString& requestId)
{
    const QList<ChatBlock>& blocks = m_message.blocks;
    const auto block = std::find_if(blocks.cbegin(), blocks.cend(),
        [&](const ChatBlock& b) { return b.permissionRequest() && b.permissionRequest()->id == requestId; });
    const qsizetype index = block - blocks.cbegin();
    if (m_isUser || block == blocks.cend())
        return nullptr;
    if (index >= m_blockViews.size()) {
        const qsizetype made = m_blockViews.size();
        updateAssistant(made, index + 1);
        updateGeometry();
        m_layout->invalidate();
    }
    return qobject_cast<ChatApprovalBanner*>(m_blockViews.value(index));
}

bool ChatMessageRow::showsWorkingIndicator() const { return m_working && !m_working->isHidden(); }

bool ChatMessageRow::showsNoResponse() const { return m_noResponse && !m_noResponse->isHidden(); }

bool ChatMessageRow::isCopyBarVisible() const { return m_copyBox && m_copyBox->isOpen(); }

// ---- Hover overlays ----

void ChatMessageRow::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void ChatMessageRow::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void ChatMessageRow::setHovered(bool hovered)
{
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    updateOverlays();
}

void ChatMessageRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    updateOverlays();
}

void ChatMessageRow::updateOverlays()
{
    if (m_isUser) {
        if (!m_bubble)
            return;
        m_bubble->setColors(QVPalette::white(0.07), m_hovered ? QVPalette::white(0.07) : QColor(Qt::transparent));
        const QPoint bubbleTopRight = m_bubble->mapTo(this, QPoint(m_bubble->width(), 0));
        m_userTimeBox->resize(m_userTime->sizeHint());
        m_userTimeBox->move(bubbleTopRight.x() - m_userTimeBox->width(), bubbleTopRight.y() - 16);
        m_userTimeBox->setOpen(m_hovered);
        m_userTimeBox->raise();
        return;
    }
    if (!m_copyBar)
        return;
    const bool visible = !m_message.textContent().isEmpty() && (m_hovered || m_focusWithin || m_copyButton->isCopied());
    m_copyBox->resize(m_copyBar->sizeHint());
    m_copyBox->move(width() - m_copyBox->width(), 0);
    m_copyBox->setOpen(visible);
    if (visible)
        m_copyBox->raise();
}
