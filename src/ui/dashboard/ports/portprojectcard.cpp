/*
 * Shows one project's ports as a card: a header, a column of primary rows, and a section of
 * internal rows behind a disclosure. The constructor builds the skeleton once, and setGroup then
 * brings header, columns and visibility in line with a group, for the first fill as for later
 * ones. Signals from the row columns are forwarded through addColumn. The expansion state belongs
 * to the owner: a click on the disclosure only asks for the opposite state, and the card changes
 * when setGroup is called with it. bodyHeight repeats the layout's arithmetic without needing a
 * card, so the two must be changed together.
 */
#include "ui/dashboard/ports/portprojectcard.h"

#include "models/portspagemodel.h"
#include "ui/components/qvelidedlabel.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvpressbutton.h"
#include "ui/dashboard/ports/portcontrolbutton.h"
#include "ui/dashboard/ports/portendpointrow.h"
#include "ui/dashboard/ports/portrowcolumn.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Shared by the disclosure widget and bodyHeight, so that the predicted height follows the real
// one.
constexpr int disclosureHeight = 38;

// A hairline, full width or inset from the leading edge.
class Hairline final : public QWidget {
public:
    Hairline(int inset, QWidget* parent)
        : QWidget(parent)
        , m_inset(inset)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(m_inset, 0, width() - m_inset, 0.75), QVCanvas::hairline());
    }

private:
    int m_inset;
};

class ProjectIcon final : public QWidget {
public:
    ProjectIcon(bool development, QWidget* parent)
        : QWidget(parent)
        , m_development(development)
    {
        setFixedSize(32, 32);
    }
    void setDevelopment(bool development)
    {
        if (development == m_development)
            return;
        m_development = development;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = m_development ? QVTheme::accent() : QVPalette::secondary();
        QVMaterial::fill(painter, QRectF(rect()), 8, QVPalette::withOpacity(color, 0.11));
        // (32 - 13) / 2 = 9.5 centres the 13 px glyph in the tile.
        QVIcons::paint(painter, QRectF(9.5, 9.5, 13, 13),
            m_development ? QStringLiteral("folder.fill") : QStringLiteral("network"), color);
    }

private:
    bool m_development;
};

class CountCapsule final : public QWidget {
public:
    CountCapsule(const QString& text, QWidget* parent)
        : QWidget(parent)
    {
        setFont(QVFont::style(QVFont::TextStyle::Caption2, QFont::Medium));
        // Needs the font set above, because setText measures with it to fix the capsule's size.
        setText(text);
    }
    void setText(const QString& text)
    {
        if (text == m_text)
            return;
        m_text = text;
        const QFontMetricsF fm(font());
        // Leaves 6 px on each side and 2 px above and below, rounded up: a text 41.3 px wide gives
        // 53.3, so the capsule is 54 px wide.
        setFixedSize(int(std::ceil(fm.horizontalAdvance(text) + 12)), int(std::ceil(fm.height() + 4)));
        setAccessibleName(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QVPalette::white(0.045));
        painter.drawPath(QVMaterial::capsule(QRectF(rect())));
        painter.setPen(QVPalette::secondary());
        painter.drawText(rect(), Qt::AlignCenter, m_text);
    }

private:
    QString m_text;
};

class InternalDisclosure final : public QVPressButton {
public:
    InternalDisclosure(int count, bool open, QWidget* parent)
        : QVPressButton(parent, rowPressedScale, rowPressedOpacity)
        , m_count(count)
        , m_open(open)
    {
        setFixedHeight(disclosureHeight);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(PortsPageModel::internalPortsText(count));
        qvHover(this, 7);
    }
    void setState(int count, bool open)
    {
        m_count = count;
        m_open = open;
        setAccessibleName(PortsPageModel::internalPortsText(count));
        update();
    }

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override
    {
        qreal x = rect.left() + 16;
        const qreal cy = rect.center().y();
        QVIcons::paint(painter, QRectF(x + 1.5, cy - 4.5, 9, 9),
            m_open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), QVPalette::tertiary());
        // The chevron's 12 px slot and a 9 px gap follow the 16 px inset, so the label begins 37
        // px from the left edge.
        x += 12 + 9;
        const QFont label = QVFont::style(QVFont::TextStyle::Caption, QFont::Medium);
        const QString count = PortsPageModel::internalPortsText(m_count);
        painter.setFont(label);
        painter.setPen(QVPalette::primary());
        // This rectangle and the next run past the right edge; with left alignment only their left
        // side and height place the text.
        painter.drawText(QRectF(x, rect.top(), rect.width(), rect.height()), Qt::AlignVCenter | Qt::AlignLeft, count);
        x += QFontMetricsF(label).horizontalAdvance(count) + 9;
        const QFont small = QVFont::style(QVFont::TextStyle::Caption2);
        painter.setFont(small);
        painter.setPen(QVPalette::tertiary());
        painter.drawText(QRectF(x, rect.top(), rect.width(), rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
            QStringLiteral("Workers and ephemeral services"));
        painter.setFont(QVFont::style(QVFont::TextStyle::Caption2, QFont::Medium));
        painter.setPen(QVPalette::secondary());
        painter.drawText(rect.adjusted(0, 0, -16, 0), Qt::AlignVCenter | Qt::AlignRight,
            m_open ? QStringLiteral("Hide") : QStringLiteral("Show"));
    }

private:
    int m_count;
    bool m_open;
};

} // namespace

PortProjectCard::PortProjectCard(const PortProjectGroup& group, const QString& home, bool isExpanded,
    bool forceExpanded, const std::optional<QString>& copiedValue, QWidget* parent)
    : QWidget(parent)
    , m_group(group)
    , m_home(home)
    , m_isExpanded(isExpanded)
    , m_forceExpanded(forceExpanded)
{
    setObjectName(QStringLiteral("portProjectCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QWidget(this);
    m_header->setMinimumHeight(58);
    m_headerRow = new QHBoxLayout(m_header);
    m_headerRow->setContentsMargins(14, 8, 14, 8);
    m_headerRow->setSpacing(12);
    m_icon = new ProjectIcon(group.hasDevelopmentPort(), m_header);
    m_headerRow->addWidget(m_icon, 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    m_title = new QVElidedLabel(group.title(), QVFont::style(QVFont::TextStyle::Callout, QFont::DemiBold),
        QVPalette::primary(), Qt::ElideRight, m_header);
    m_title->setObjectName(QStringLiteral("projectTitle"));
    titleLine->addWidget(m_title, 0);
    m_count = new CountCapsule(PortsPageModel::portCount(int(group.ports.size())), m_header);
    titleLine->addWidget(m_count, 0, Qt::AlignVCenter);
    titleLine->addStretch(1);
    titles->addLayout(titleLine);
    m_subtitleLabel = new QVElidedLabel(
        QString(), QVFont::style(QVFont::TextStyle::Caption2), QVPalette::tertiary(), Qt::ElideMiddle, m_header);
    m_subtitleLabel->setObjectName(QStringLiteral("projectSubtitle"));
    titles->addWidget(m_subtitleLabel);
    m_headerRow->addLayout(titles, 1);
    m_headerRow->addSpacing(16);
    column->addWidget(m_header);
    column->addWidget(new Hairline(0, this));

    // The flags given to the two columns, false here and true for the internal one, are the same
    // values bodyHeight passes to heightFor.
    m_primary = addColumn(false, this);
    column->addWidget(m_primary);

    m_internalSection = new QWidget(this);
    auto* section = new QVBoxLayout(m_internalSection);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(0);
    section->addWidget(new Hairline(16, m_internalSection));
    m_disclosure = new InternalDisclosure(0, false, m_internalSection);
    connect(
        m_disclosure, &QAbstractButton::clicked, this, [this] { Q_EMIT expansionToggled(m_group.id, !m_isExpanded); });
    section->addWidget(m_disclosure);
    m_internalRows = addColumn(true, m_internalSection);
    section->addWidget(m_internalRows);
    column->addWidget(m_internalSection);

    // Everything that depends on the group is set the way a later scan sets it.
    m_group = {};
    // m_isExpanded and m_forceExpanded already hold these arguments, so it is the emptied m_group
    // that keeps setGroup from taking its early return.
    setGroup(group, isExpanded, forceExpanded, copiedValue);
}

void PortProjectCard::setGroup(
    const PortProjectGroup& group, bool isExpanded, bool forceExpanded, const std::optional<QString>& copiedValue)
{
    // An unchanged group may still come with a new copied value, so that alone is passed on and
    // the header and listeners are left as they are.
    if (group == m_group && isExpanded == m_isExpanded && forceExpanded == m_forceExpanded) {
        setCopiedValue(copiedValue);
        return;
    }
    // Stored before updateHeader, which reads m_group rather than taking the group as a parameter.
    m_group = group;
    m_isExpanded = isExpanded;
    m_forceExpanded = forceExpanded;
    updateHeader();

    const QList<LocalPort> internal = group.internalPorts();
    m_primary->setListeners(group.primaryPorts(), copiedValue, forceExpanded);
    m_internalRows->setListeners(internal, copiedValue, forceExpanded);

    // Forcing wins over the owner's choice, but m_isExpanded keeps that choice for when forcing
    // ends. While forced, the disclosure is disabled, because a click could not close the section.
    const bool open = forceExpanded || isExpanded;
    m_internalSection->setVisible(!internal.isEmpty());
    static_cast<InternalDisclosure*>(m_disclosure)->setState(int(internal.size()), open);
    m_disclosure->setEnabled(!forceExpanded);
    m_internalRows->setVisible(open);
}

// Gives the height of everything below the header. The open argument must already combine
// expansion and forcing, as setGroup does. With three internal ports and a primary column of
// height P, a closed card gives 1 + P + 1 + 38 = P + 40; an open one adds heightFor(3, true).
int PortProjectCard::bodyHeight(const PortProjectGroup& group, bool open)
{
    // A hairline under the header, and one over the disclosure.
    int height = 1 + PortRowColumn::heightFor(group.primaryPortCount(), false);
    if (const qsizetype internal = group.internalPortCount(); internal > 0)
        height += 1 + disclosureHeight + (open ? PortRowColumn::heightFor(internal, true) : 0);
    return height;
}

// Follows the card from top to bottom. The disclosure and the internal rows are listed even while
// hidden or disabled; Qt passes over such widgets when Tab moves the focus.
QList<QWidget*> PortProjectCard::focusOrder() const
{
    QList<QWidget*> order;
    if (m_openButton)
        order.append(m_openButton);
    for (const PortEndpointRow* row : m_primary->rows())
        order += row->focusOrder();
    order.append(m_disclosure);
    for (const PortEndpointRow* row : m_internalRows->rows())
        order += row->focusOrder();
    return order;
}

QList<PortEndpointRow*> PortProjectCard::rows() const { return m_primary->rows() + m_internalRows->rows(); }

void PortProjectCard::updateHeader()
{
    setAccessibleName(m_group.title());
    static_cast<ProjectIcon*>(m_icon)->setDevelopment(m_group.hasDevelopmentPort());
    m_title->setText(m_group.title());
    static_cast<CountCapsule*>(m_count)->setText(PortsPageModel::portCount(int(m_group.ports.size())));
    // A group without a path shows a summary of its processes instead.
    m_subtitle = m_group.path(m_home).value_or(m_group.processSummary());
    m_subtitleLabel->setText(m_subtitle);
    updateOpenButton();
}

void PortProjectCard::updateOpenButton()
{
    const auto open = m_group.preferredOpenPort();
    if (!open) {
        if (m_openButton) {
            // Deletion waits for the event loop, so the button is hidden at once and the pointer
            // cleared, which keeps focusOrder and the next update from using it.
            m_openButton->hide();
            m_openButton->deleteLater();
            m_openButton = nullptr;
        }
        return;
    }
    const QString title = QStringLiteral("Open :") + QString::number(open->port);
    if (!m_openButton) {
        m_openButton = new PortControlButton(
            title, QStringLiteral("arrow.up.right.square"), PortControlButton::Tone::Accent, 10, m_header);
        connect(m_openButton, &QAbstractButton::clicked, this, [this] {
            // Asks the group again at click time, since the button can outlive the group it was
            // created for: if a later setGroup moves the preferred port from 5173 to 5174, the
            // click opens 5174.
            if (const auto port = m_group.preferredOpenPort())
                Q_EMIT openRequested(port->localURL());
        });
        m_headerRow->addWidget(m_openButton, 0, Qt::AlignVCenter);
    }
    m_openButton->setTitle(title);
    m_openButton->setToolTip(QStringLiteral("Open ") + open->localURL().toString());
    m_openButton->setAccessibleName(title);
}

// Connects signal to signal, so the owner listens to the card alone and need not know which column
// or row a request came from.
PortRowColumn* PortProjectCard::addColumn(bool leadingHairline, QWidget* parent)
{
    auto* column = new PortRowColumn(leadingHairline, parent);
    connect(column, &PortRowColumn::copyRequested, this, &PortProjectCard::copyRequested);
    connect(column, &PortRowColumn::openRequested, this, &PortProjectCard::openRequested);
    connect(column, &PortRowColumn::revealRequested, this, &PortProjectCard::revealRequested);
    connect(column, &PortRowColumn::stopRequested, this, &PortProjectCard::stopRequested);
    return column;
}

void PortProjectCard::setCopiedValue(const std::optional<QString>& copiedValue)
{
    m_primary->setCopiedValue(copiedValue);
    m_internalRows->setCopiedValue(copiedValue);
}

// isHidden reports a widget's own flag, so the answer holds even while the card is off screen,
// where isVisible would be false. Both tests are needed: an expanded card without internal ports
// hides the section but does not hide the rows themselves.
bool PortProjectCard::internalPortsShown() const
{
    return !m_internalSection->isHidden() && !m_internalRows->isHidden();
}

void PortProjectCard::paintEvent(QPaintEvent* event)
{
    // A card of thousands of rows is far taller than the screen, and filling
    // its whole rounded shape costs a pass over every pixel row of it. The
    // panel is flat, so drawing it over the exposed band, with the ends cut
    // off beyond the corners, paints the same pixels.
    constexpr int reach = 16;
    const QRect exposed = event->rect();
    // For exposed rows 500 to 549 of a tall card the panel runs from 484 to 566, which leaves its
    // rounded ends outside the exposed band. QRect::bottom() is the last row inside the rectangle,
    // hence the + 1. Near the card's real ends the limits 0 and height() put the true corners in
    // place.
    const qreal top = std::max(0, exposed.top() - reach);
    const qreal bottom = std::min(height(), exposed.bottom() + 1 + reach);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The radius of 12 must stay below reach, or the band's rounded corners would show in the
    // middle of the card.
    QVMaterial::panel(painter, QRectF(0, top, width(), bottom - top), 12);
}
