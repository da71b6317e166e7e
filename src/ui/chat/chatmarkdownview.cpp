#include "ui/chat/chatmarkdownview.h"

#include "ui/chat/chatcodeblockview.h"
#include "ui/chat/chattextview.h"

#include "ui/theme/qvtheme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace ChatMarkdown;

namespace {

constexpr QStringView fence = u"```";

// Where the fence still open at the end of `text` is, given the one open at
// its start (-1: none) and where `text` starts. Fences pair up in the order
// they come, as the parser reads them.
qsizetype openFenceAfter(QStringView text, qsizetype offset, qsizetype open)
{
    for (qsizetype at = text.indexOf(fence); at >= 0; at = text.indexOf(fence, at + fence.size()))
        open = open >= 0 ? -1 : offset + at;
    return open;
}

// A layout asks a widget with a layout for its layout's height for width,
// never for its size hint; a column of code blocks alone has no height for
// width and would be given no height at all. This column always has one,
// made of its items' heights for width or their size hints.
class Column final : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;
    bool hasHeightForWidth() const override
    {
        QVBoxLayout::hasHeightForWidth(); // lays out the items again when they changed
        return true;
    }
};

} // namespace

ChatMarkdownView::ChatMarkdownView(Presentation presentation, QWidget* parent)
    : QWidget(parent)
    , m_presentation(presentation)
    , m_layout(new Column(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(presentation == Presentation::Document ? 18 : 12);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ChatMarkdownView::setLinkHandler(std::function<void(const QUrl&)> handler)
{
    m_linkHandler = std::move(handler);
    for (QWidget* view : std::as_const(m_views)) {
        if (auto* prose = qobject_cast<ChatTextView*>(view))
            prose->setLinkHandler(m_linkHandler);
    }
}

QList<QWidget*> ChatMarkdownView::segmentViews() const
{
    QList<QWidget*> views = m_views;
    for (const Part& part : m_parts) {
        if (part.view)
            views += part.view->segmentViews();
    }
    return views;
}

void ChatMarkdownView::setText(const QString& text)
{
    if (text == m_text && !m_views.isEmpty())
        return;
    // A released part takes what streams in when it is made again.
    if (m_released) {
        m_text = text;
        m_shown = text.size();
        return;
    }
    const QString before = std::exchange(m_text, text);
    // The parts before the last stay as long as their text does.
    const qsizetype lastStart = m_parts.constLast().start;
    if (lastStart > 0
        && (text.size() < lastStart || QStringView(text).left(lastStart) != QStringView(before).left(lastStart)))
        dropLaterParts();
    showPart(m_parts.size() - 1, -1);
    if (m_unfolding && m_shown < m_text.size())
        scheduleReveal();
    refreshShowAll();
}

void ChatMarkdownView::showPart(qsizetype index, qsizetype end)
{
    const Part& part = m_parts.at(index);
    if (end < 0)
        end = partEnd(part.start);
    const QString text = m_text.mid(part.start, end - part.start);
    if (part.view)
        part.view->setText(part.view->m_openFence >= 0 ? fence.toString() + u'\n' + text : text);
    else
        present(text);
    m_shown = end;
}

void ChatMarkdownView::scheduleReveal()
{
    if (std::exchange(m_revealScheduled, true))
        return;
    QTimer::singleShot(0, this, &ChatMarkdownView::revealMore);
}

void ChatMarkdownView::revealMore()
{
    m_revealScheduled = false;
    if (!m_unfolding || m_shown >= m_text.size())
        return refreshShowAll();
    settleParts();
    const Part& last = m_parts.constLast();
    const qsizetype openBefore = last.view ? last.view->m_openFence : -1;
    Part part;
    part.start = m_shown;
    part.view = new ChatMarkdownView(m_presentation);
    part.view->m_foldable = false;
    part.view->m_owner = this;
    part.view->m_offset = part.start;
    part.view->m_openFence
        = openFenceAfter(QStringView(m_text).sliced(last.start, m_shown - last.start), last.start, openBefore);
    part.view->setLinkHandler(m_linkHandler);
    // The part takes the view's width before its text is laid out, so it is laid out once.
    part.view->resize(width(), 1);
    m_parts.append(part);
    showPart(m_parts.size() - 1, -1);
    // Parts go into groups of a few dozen: a layout lays out all of its
    // items on every change, so a flat list would cost more with each part.
    if (m_groups.isEmpty() || m_groups.constLast()->layout()->count() >= partsPerGroup) {
        auto* group = new QWidget(this);
        auto* column = new Column(group);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(m_layout->spacing());
        m_layout->insertWidget(m_layout->indexOf(m_showAll), group);
        m_groups.append(group);
        group->show();
    }
    static_cast<QVBoxLayout*>(m_groups.constLast()->layout())->addWidget(part.view);
    part.view->show();
    if (m_shown < m_text.size())
        scheduleReveal();
    else
        scheduleSettle();
    refreshShowAll();
}

void ChatMarkdownView::watchScrolling()
{
    for (QWidget* ancestor = parentWidget(); ancestor; ancestor = ancestor->parentWidget()) {
        auto* area = qobject_cast<QAbstractScrollArea*>(ancestor);
        if (!area)
            continue;
        if (area != m_area) {
            m_area = area;
            connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &ChatMarkdownView::scheduleSettle);
        }
        return;
    }
}

bool ChatMarkdownView::event(QEvent* event)
{
    const bool handled = QWidget::event(event);
    // Parts move when they are laid out again. (Other events come in before the members are made.)
    if ((event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize) && m_area)
        scheduleSettle();
    return handled;
}

void ChatMarkdownView::scheduleSettle()
{
    if (std::exchange(m_settleScheduled, true))
        return;
    QTimer::singleShot(0, this, &ChatMarkdownView::settleParts);
}

// Parts far from what is seen give up their segment views; parts near it
// have them. A part the user is in stays, and so does the one just brought in.
void ChatMarkdownView::settleParts()
{
    m_settleScheduled = false;
    if (!m_area || !m_area->viewport()->isAncestorOf(this))
        return;
    const QWidget* port = m_area->viewport();
    const int top = -mapTo(port, QPoint()).y();
    const int bottom = top + port->height();
    const int near = std::max(port->height(), 600);
    const int far = 3 * near;
    const QWidget* focus = QApplication::focusWidget();
    const qsizetype settled = m_shown < m_text.size() ? m_parts.size() - 1 : m_parts.size();
    for (qsizetype i = 1; i < settled; ++i) {
        ChatMarkdownView* view = m_parts.at(i).view;
        // Not laid out yet.
        if (view->height() <= 1)
            continue;
        const int y = view->mapTo(this, QPoint()).y();
        const int distance = std::max({ 0, top - (y + view->height()), y - bottom });
        if (view->m_released && distance <= near)
            view->rebuild();
        else if (!view->m_released && distance > far && !(focus && view->isAncestorOf(focus)))
            view->release();
    }
}

void ChatMarkdownView::release()
{
    // Its own height: its place may be squeezed for now. A layout asks a widget
    // with a layout for its layout's height, so the height is held as a fixed one.
    setFixedHeight(heightForWidth(width()));
    m_released = true;
    qDeleteAll(m_views);
    m_views.clear();
    m_segments.clear();
}

void ChatMarkdownView::rebuild()
{
    m_released = false;
    setMinimumHeight(0);
    setMaximumHeight(QWIDGETSIZE_MAX);
    present(m_text);
}

QString ChatMarkdownView::wholeCode(qsizetype opening) const
{
    const qsizetype from = opening + fence.size();
    const qsizetype close = m_text.indexOf(fence, from);
    return parseCodeFence(normalizedLineBreaks(m_text.mid(from, close < 0 ? -1 : close - from))).second;
}

qsizetype ChatMarkdownView::partEnd(qsizetype start) const
{
    if (!m_foldable || start >= m_text.size())
        return m_text.size();
    const bool first = start == 0;
    const qsizetype characters = first ? foldCharacters : partCharacters;
    const qsizetype end
        = start + foldPoint(QStringView(m_text).sliced(start), characters, first ? foldFences : partFences);
    return end > start ? end : std::min(m_text.size(), start + characters);
}

void ChatMarkdownView::dropLaterParts()
{
    qDeleteAll(m_groups);
    m_groups.clear();
    m_parts.resize(1);
}

void ChatMarkdownView::refreshShowAll()
{
    const bool folded = m_shown < m_text.size();
    if (folded && !m_showAll && m_foldable) {
        m_showAll = new QPushButton(QStringLiteral("Show all"), this);
        m_showAll->setAccessibleName(QStringLiteral("Show all"));
        m_showAll->setCursor(Qt::PointingHandCursor);
        m_showAll->setFlat(true);
        m_showAll->setStyleSheet(QStringLiteral("QPushButton { color: %1; padding: 2px 0; text-align: left; }")
                                     .arg(QVTheme::accent().name(QColor::HexArgb)));
        connect(m_showAll, &QPushButton::clicked, this, [this] {
            m_unfolding = true;
            watchScrolling();
            m_showAll->setEnabled(false);
            revealMore();
        });
        m_layout->addWidget(m_showAll, 0, Qt::AlignLeft);
    }
    if (m_showAll) {
        m_showAll->setVisible(folded);
        m_showAll->setText(m_unfolding ? QStringLiteral("Showing all\u2026") : QStringLiteral("Show all"));
    }
}

void ChatMarkdownView::present(const QString& text)
{
    QList<Segment> segments = ChatMarkdown::segments(text);
    // The line feeds around a fence are not a paragraph of their own.
    if (segments.size() > 1)
        segments.removeIf([](const Segment& segment) {
            return segment.kind == Segment::Kind::Prose && segment.text.trimmed().isEmpty();
        });
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const Segment& segment = segments.at(i);
        const bool sameKind = i < m_views.size() && m_segments.at(i).kind == segment.kind;
        if (sameKind && m_segments.at(i) == segment)
            continue;
        if (!sameKind && i < m_views.size()) {
            delete m_views.takeAt(i);
            m_segments.removeAt(i);
        }
        if (i >= m_views.size() || !sameKind) {
            QWidget* view = nullptr;
            if (segment.kind == Segment::Kind::Code) {
                view = new ChatCodeBlockView(m_presentation, this);
            } else {
                auto* prose = new ChatTextView(m_presentation, this);
                prose->setLinkHandler(m_linkHandler);
                view = prose;
            }
            // Its width before its text: laid out at a default width first, a long segment would be laid out twice.
            view->resize(width(), view->height());
            m_views.insert(i, view);
            m_segments.insert(i, segment);
            m_layout->insertWidget(int(i), view);
            view->show();
        }
        if (segment.kind == Segment::Kind::Code)
            static_cast<ChatCodeBlockView*>(m_views.at(i))->setCode(segment.language, segment.text);
        else
            static_cast<ChatTextView*>(m_views.at(i))->setMarkdownSource(segment.text);
        m_segments[i] = segment;
    }
    while (m_views.size() > segments.size()) {
        delete m_views.takeLast();
        m_segments.removeLast();
    }
    // A fenced block cut between parts reads as one: its later pieces have
    // no header, and Copy in the first gives the whole block.
    const qsizetype bodyStart = m_openFence >= 0 ? fence.size() + 1 : 0;
    const qsizetype openAtEnd = openFenceAfter(QStringView(text).sliced(bodyStart), m_offset, m_openFence);
    const bool textFollows = m_offset + text.size() - bodyStart < m_owner->m_text.size();
    for (qsizetype i = 0; i < m_views.size(); ++i) {
        auto* code = qobject_cast<ChatCodeBlockView*>(m_views.at(i));
        if (!code)
            continue;
        const bool cut = i + 1 == m_views.size() && openAtEnd >= 0;
        code->setPiece(i == 0 && m_openFence >= 0, cut && textFollows);
        if (cut)
            code->setWholeCode([owner = m_owner, openAtEnd] { return owner->wholeCode(openAtEnd); });
        else
            code->setWholeCode({});
    }
    updateGeometry();
}

bool ChatMarkdownView::hasHeightForWidth() const { return true; }

int ChatMarkdownView::heightForWidth(int width) const { return m_layout->totalHeightForWidth(width); }
