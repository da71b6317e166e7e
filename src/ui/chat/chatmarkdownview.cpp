#include "ui/chat/chatmarkdownview.h"

#include "ui/chat/chatcodeblockview.h"
#include "ui/chat/chattextview.h"

#include "ui/theme/qvtheme.h"

#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace ChatMarkdown;

ChatMarkdownView::ChatMarkdownView(Presentation presentation, QWidget* parent)
    : QWidget(parent)
    , m_presentation(presentation)
    , m_layout(new QVBoxLayout(this))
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
        part.view->setText(part.inCode ? QStringLiteral("```\n") + text : text);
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
    const Part& last = m_parts.constLast();
    Part part;
    part.start = m_shown;
    // An odd number of fences in the last part flips whether the next starts in code.
    part.inCode = last.inCode != (QStringView(m_text).sliced(last.start, m_shown - last.start).count(u"```") % 2 == 1);
    part.view = new ChatMarkdownView(m_presentation);
    part.view->m_foldable = false;
    part.view->setLinkHandler(m_linkHandler);
    // The part takes the view's width before its text is laid out, so it is laid out once.
    part.view->resize(width(), 1);
    m_parts.append(part);
    showPart(m_parts.size() - 1, -1);
    // Parts go into groups of a few dozen: a layout lays out all of its
    // items on every change, so a flat list would cost more with each part.
    if (m_groups.isEmpty() || m_groups.constLast()->layout()->count() >= partsPerGroup) {
        auto* group = new QWidget(this);
        auto* column = new QVBoxLayout(group);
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
    refreshShowAll();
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
    updateGeometry();
}

int ChatMarkdownView::heightForWidth(int width) const
{
    return m_layout->hasHeightForWidth() ? m_layout->totalHeightForWidth(width) : m_layout->totalSizeHint().height();
}
