#include "ui/dashboard/ports/portprojectcard.h"

#include "models/portspagemodel.h"
#include "ui/components/qvelidedlabel.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvpressbutton.h"
#include "ui/dashboard/ports/portcontrolbutton.h"
#include "ui/dashboard/ports/portendpointrow.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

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

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = m_development ? QVTheme::accent() : QVPalette::secondary();
        QVMaterial::fill(painter, QRectF(rect()), 8, QVPalette::withOpacity(color, 0.11));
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
        , m_text(text)
    {
        setFont(QVFont::style(QVFont::TextStyle::Caption2, QFont::Medium));
        const QFontMetricsF fm(font());
        setFixedSize(int(std::ceil(fm.horizontalAdvance(text) + 12)), int(std::ceil(fm.height() + 4)));
        setAccessibleName(text);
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
        setFixedHeight(38);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(PortsPageModel::internalPortsText(count));
        qvHover(this, 7);
    }

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override
    {
        qreal x = rect.left() + 16;
        const qreal cy = rect.center().y();
        QVIcons::paint(painter, QRectF(x + 1.5, cy - 4.5, 9, 9),
            m_open ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right"), QVPalette::tertiary());
        x += 12 + 9;
        const QFont label = QVFont::style(QVFont::TextStyle::Caption, QFont::Medium);
        const QString count = PortsPageModel::internalPortsText(m_count);
        painter.setFont(label);
        painter.setPen(QVPalette::primary());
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
    , m_isExpanded(isExpanded)
    , m_forceExpanded(forceExpanded)
{
    setObjectName(QStringLiteral("portProjectCard"));
    setAccessibleName(group.title());
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setMinimumHeight(58);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 8, 14, 8);
    headerRow->setSpacing(12);
    headerRow->addWidget(new ProjectIcon(group.hasDevelopmentPort(), header), 0, Qt::AlignVCenter);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* titleLine = new QHBoxLayout;
    titleLine->setSpacing(8);
    auto* title = new QVElidedLabel(group.title(), QVFont::style(QVFont::TextStyle::Callout, QFont::DemiBold),
        QVPalette::primary(), Qt::ElideRight, header);
    title->setObjectName(QStringLiteral("projectTitle"));
    titleLine->addWidget(title, 0);
    titleLine->addWidget(
        new CountCapsule(PortsPageModel::portCount(int(group.ports.size())), header), 0, Qt::AlignVCenter);
    titleLine->addStretch(1);
    titles->addLayout(titleLine);
    m_subtitle = group.path(home).value_or(group.processSummary());
    auto* subtitle = new QVElidedLabel(
        m_subtitle, QVFont::style(QVFont::TextStyle::Caption2), QVPalette::tertiary(), Qt::ElideMiddle, header);
    subtitle->setObjectName(QStringLiteral("projectSubtitle"));
    titles->addWidget(subtitle);
    headerRow->addLayout(titles, 1);
    headerRow->addSpacing(16);
    if (const auto open = group.preferredOpenPort()) {
        m_openButton = new PortControlButton(QStringLiteral("Open :") + QString::number(open->port),
            QStringLiteral("arrow.up.right.square"), PortControlButton::Tone::Accent, 10, header);
        const QUrl url = open->localURL();
        m_openButton->setToolTip(QStringLiteral("Open ") + url.toString());
        m_openButton->setAccessibleName(m_openButton->text());
        connect(m_openButton, &QAbstractButton::clicked, this, [this, url] { Q_EMIT openRequested(url); });
        headerRow->addWidget(m_openButton, 0, Qt::AlignVCenter);
    }
    column->addWidget(header);
    column->addWidget(new Hairline(0, this));

    const QList<LocalPort> primary = group.primaryPorts();
    for (qsizetype i = 0; i < primary.size(); ++i) {
        if (i > 0)
            column->addWidget(new Hairline(16, this));
        column->addWidget(addRow(primary.at(i), copiedValue, this));
    }

    const QList<LocalPort> internal = group.internalPorts();
    if (!internal.isEmpty()) {
        column->addWidget(new Hairline(16, this));
        const bool open = forceExpanded || isExpanded;
        m_disclosure = new InternalDisclosure(int(internal.size()), open, this);
        m_disclosure->setEnabled(!forceExpanded);
        connect(m_disclosure, &QAbstractButton::clicked, this,
            [this] { Q_EMIT expansionToggled(m_group.id, !m_isExpanded); });
        column->addWidget(m_disclosure);
        m_internal = new QWidget(this);
        auto* internalColumn = new QVBoxLayout(m_internal);
        internalColumn->setContentsMargins(0, 0, 0, 0);
        internalColumn->setSpacing(0);
        for (const LocalPort& listener : internal) {
            internalColumn->addWidget(new Hairline(16, m_internal));
            internalColumn->addWidget(addRow(listener, copiedValue, m_internal));
        }
        m_internal->setVisible(open);
        column->addWidget(m_internal);
    }
}

PortEndpointRow* PortProjectCard::addRow(
    const LocalPort& listener, const std::optional<QString>& copiedValue, QWidget* parent)
{
    auto* row = new PortEndpointRow(listener, copiedValue, parent);
    connect(row, &PortEndpointRow::copyRequested, this, &PortProjectCard::copyRequested);
    connect(row, &PortEndpointRow::openRequested, this, &PortProjectCard::openRequested);
    connect(row, &PortEndpointRow::revealRequested, this, &PortProjectCard::revealRequested);
    connect(row, &PortEndpointRow::stopRequested, this, &PortProjectCard::stopRequested);
    m_rows.append(row);
    return row;
}

void PortProjectCard::setCopiedValue(const std::optional<QString>& copiedValue)
{
    for (PortEndpointRow* row : std::as_const(m_rows))
        row->setCopiedValue(copiedValue);
}

bool PortProjectCard::internalPortsShown() const { return m_internal && !m_internal->isHidden(); }

void PortProjectCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QVMaterial::panel(painter, QRectF(rect()), 12);
}
