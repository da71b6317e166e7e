/*
 * Folds a piece of content under a clickable row and builds it only when it is needed. A click on
 * the header goes through toggle() to setExpanded(), which makes the content if there is none yet
 * and opens or closes the reveal box. The box reports its progress while it moves, and that
 * progress turns the chevron, so both stay in step.
 */
#include "ui/chat/chatdisclosure.h"

#include "ui/components/qvpressbutton.h"
#include "ui/components/qvrevealbox.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

class ChevronView final : public QWidget {
public:
    explicit ChevronView(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(12, 12);
        // Clicks pass through to the header button underneath, so the chevron toggles like the
        // rest of the row.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    // 0 pointing right (closed) to 1 pointing down (open); turns with the content.
    void setTurn(qreal turn)
    {
        m_turn = turn;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
        // Fully open, the downward symbol itself is drawn instead of a rotated picture of the
        // other one.
        if (m_turn >= 1) {
            QVIcons::paint(painter, box, QStringLiteral("chevron.down"), QVPalette::tertiary());
            return;
        }
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // Turns about the box's centre rather than the widget's corner: a turn of 0.5 gives 45
        // degrees. Values below 0 are held at 0.
        painter.translate(box.center());
        painter.rotate(90 * std::max<qreal>(m_turn, 0));
        painter.translate(-box.center());
        QVIcons::paint(painter, box, QStringLiteral("chevron.right"), QVPalette::tertiary());
    }

private:
    qreal m_turn = 0;
};

namespace {

// The label row: one button whose children are the label's widgets.
class HeaderButton final : public QVPressButton {
public:
    explicit HeaderButton(QWidget* parent)
        : QVPressButton(parent, rowPressedScale, rowPressedOpacity)
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    // The button takes its size from the row inside it, so it grows with the label widgets added
    // later.
    QSize sizeHint() const override { return layout() ? layout()->sizeHint() : QSize(); }
    QSize minimumSizeHint() const override { return layout() ? layout()->minimumSize() : QSize(); }

protected:
    // The children paint themselves; the button adds only its press behaviour.
    void paintButton(QPainter&, const QRectF&) override { }
};

} // namespace

ChatDisclosure::ChatDisclosure(QWidget* parent)
    : QWidget(parent)
    , m_header(new HeaderButton(this))
    , m_labelLayout(new QHBoxLayout)
    , m_layout(new QVBoxLayout(this))
    , m_chevron(new ChevronView(m_header))
    , m_box(new QVRevealBox(this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_box->setTopGap(8);
    auto* row = new QHBoxLayout(m_header);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    row->addWidget(m_chevron, 0, Qt::AlignVCenter);
    m_labelLayout->setContentsMargins(0, 0, 0, 0);
    m_labelLayout->setSpacing(8);
    row->addLayout(m_labelLayout, 1);
    m_layout->addWidget(m_header);
    m_layout->addWidget(m_box);
    connect(m_box, &QVRevealBox::progressChanged, m_chevron, &ChevronView::setTurn);
    connect(static_cast<QAbstractButton*>(m_header), &QAbstractButton::clicked, this, &ChatDisclosure::toggle);
}

// The factory is used on opening only: one set while the section is already open waits for the
// next time it opens.
void ChatDisclosure::setContentFactory(std::function<QWidget*()> factory) { m_factory = std::move(factory); }

void ChatDisclosure::setContentSpacing(int spacing) { m_box->setTopGap(spacing); }

void ChatDisclosure::setAccessibleLabel(const QString& label) { m_header->setAccessibleName(label); }

void ChatDisclosure::setExpanded(bool expanded)
{
    if (m_expanded == expanded)
        return;
    m_expanded = expanded;
    // Content once made is kept through closing and reopening. If the factory returns null, it is
    // asked again at the next opening.
    if (expanded && !m_content && m_factory) {
        m_content = m_factory();
        m_box->setContent(m_content);
    }
    m_box->setOpen(expanded && m_content);
    // With no content the box is kept closed and has nothing to reveal, so the chevron is set
    // directly.
    if (!m_content)
        m_chevron->setTurn(expanded ? 1 : 0);
    updateGeometry();
    // Sent last, so a listener already finds the new state and the content in place.
    Q_EMIT expandedChanged(expanded);
}
