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

void ChatMarkdownView::setText(const QString& text)
{
    if (text == m_text && !m_views.isEmpty())
        return;
    m_text = text;
    const qsizetype shown = m_unfolding ? std::min(std::max(m_shown, qsizetype(0)), text.size())
                                        : foldPoint(text, foldCharacters, foldFences);
    if (m_unfolding && shown < text.size())
        QTimer::singleShot(0, this, &ChatMarkdownView::revealMore);
    present(shown == text.size() ? text : text.left(shown));
    m_shown = shown;
    if (shown < text.size() && !m_showAll) {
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
    }
    if (m_showAll) {
        m_layout->removeWidget(m_showAll);
        m_layout->addWidget(m_showAll, 0, Qt::AlignLeft);
        m_showAll->setVisible(shown < text.size());
        m_showAll->setText(m_unfolding ? QStringLiteral("Showing all\u2026") : QStringLiteral("Show all"));
    }
}

void ChatMarkdownView::revealMore()
{
    if (m_shown >= m_text.size())
        return;
    qsizetype next = foldPoint(m_text, m_shown + foldCharacters, fencesBefore(m_shown) + foldFences);
    if (next <= m_shown)
        next = std::min(m_text.size(), m_shown + foldCharacters);
    m_shown = next;
    const QString text = std::exchange(m_text, QString());
    setText(text);
}

qsizetype ChatMarkdownView::fencesBefore(qsizetype length) const
{
    return QStringView(m_text).left(length).count(u"```");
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
