#include "ui/chat/chatmarkdownview.h"

#include "ui/chat/chatcodeblockview.h"
#include "ui/chat/chattextview.h"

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

void ChatMarkdownView::setText(const QString& text)
{
    if (text == m_text && !m_views.isEmpty())
        return;
    m_text = text;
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
