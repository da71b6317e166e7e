/*
 * Builds the card once in the constructor and afterwards only changes its contents. setSnapshot is
 * the single way in for data: it derives the activity colour, the texts, the tile states and the
 * figures from one snapshot and passes them to the small widgets defined here. Those widgets paint
 * themselves from the last values they were given. The accessors read back what the widgets
 * currently show, not the snapshot. Metrics are found by their label text, tiles by their
 * platform.
 */
#include "ui/menubar/menuactivitycard.h"

#include "models/agentsnapshot.h"
#include "models/usagenotes.h"
#include "ui/components/platformicon.h"
#include "ui/components/qvlabels.h"
#include "ui/menubar/menubartexts.h"
#include "ui/menubar/menuhairline.h"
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

namespace {

using Style = QVFont::TextStyle;

QColor activityColor(bool working) { return working ? QVTheme::working() : QVTheme::idle(); }

// A symbol on a faintly tinted circle.
class StatusBadge final : public QWidget {
public:
    explicit StatusBadge(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(34, 34);
        setObjectName(QStringLiteral("activityBadge"));
    }
    void set(const QString& symbol, const QColor& color)
    {
        // Snapshots can arrive with nothing changed for the badge, and then no repaint is
        // scheduled.
        if (symbol == m_symbol && color == m_color)
            return;
        m_symbol = symbol;
        m_color = color;
        // Mirrors the symbol as a dynamic property, so that it can be read through QObject without
        // knowing this local class.
        setProperty("symbol", symbol);
        update();
    }
    QString symbol() const { return m_symbol; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QVPalette::withOpacity(m_color, 0.14));
        painter.drawEllipse(QRectF(rect()));
        // Centres the glyph: 10 + 14 + 10 fills the badge's side of 34.
        const QRectF glyph(QPointF(10, 10), QSizeF(14, 14));
        QVIcons::paint(painter, glyph, m_symbol, m_color);
    }

private:
    QString m_symbol;
    QColor m_color;
};

// "LIVE" or "IDLE" on a capsule tinted in the activity colour.
class StatusPill final : public QLabel {
public:
    explicit StatusPill(QWidget* parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setObjectName(QStringLiteral("activityPill"));
        QFont font = QVFont::system(9, QFont::Bold);
        font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
        setFont(font);
        setContentsMargins(7, 4, 7, 4);
        setAlignment(Qt::AlignCenter);
        // The pill stays at its size hint, which includes the margins set above, so the capsule
        // fits closely around the text.
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    void set(const QString& text, const QColor& color)
    {
        m_color = color;
        QVLabels::setColor(this, color);
        setText(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // This painter lives in its own block because it must be finished before
            // QLabel::paintEvent opens another on the same widget; Qt allows one active painter
            // per device. The capsule comes first so that the text lies on top of it.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QVPalette::withOpacity(m_color, 0.1));
            painter.drawPath(QVMaterial::capsule(QRectF(rect())));
        }
        QLabel::paintEvent(event);
    }

private:
    QColor m_color;
};

// One platform: its icon, name and what its sessions do.
class PlatformTile final : public QWidget {
public:
    PlatformTile(AgentPlatform platform, QWidget* parent)
        : QWidget(parent)
        , m_platform(platform)
    {
        setObjectName(QStringLiteral("platformTile-") + AgentPlatforms::rawValue(platform));
        setMinimumHeight(38);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 8, 0);
        row->setSpacing(7);
        row->addWidget(new PlatformIcon(platform, 16, this));
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        column->addWidget(QVLabels::make(AgentPlatforms::displayName(platform),
            QVFont::style(Style::Caption, QFont::Medium), QVPalette::primary(), this));
        m_status = QVLabels::make(QString(), QVFont::style(Style::Caption2), QVPalette::secondary(), this);
        column->addWidget(m_status);
        row->addLayout(column);
        // Takes up the spare width, so icon and texts stay at the left however wide the tile
        // grows.
        row->addStretch(1);
    }
    void set(qint64 working, qint64 open)
    {
        // One working session is enough to switch both the status colour and the brighter
        // background in paintEvent; open sessions alone leave the tile dim.
        m_working = working > 0;
        m_status->setText(MenuBarTexts::platformStatusText(working, open));
        QVLabels::setColor(m_status, m_working ? QVTheme::working() : QVPalette::secondary());
        setToolTip(MenuBarTexts::platformToolTip(m_platform, working, open));
        update();
    }
    QString status() const { return m_status->text(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QVMaterial::fill(painter, QRectF(rect()), 8, QVPalette::white(m_working ? 0.055 : 0.025));
    }

private:
    AgentPlatform m_platform;
    QLabel* m_status;
    bool m_working = false;
};

// One line of text that shrinks down to 0.7 of its font before it is cut.
class FittingLabel final : public QLabel {
public:
    explicit FittingLabel(const QFont& font, QWidget* parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setFont(font);
        // With Ignored the layout may make the label narrower than its text. With a policy that
        // respects the size hint, the text would claim its full width and the shrinking in
        // paintEvent would have nothing to do.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setMinimumWidth(0);
        // The height comes from the unshrunk font, so the row keeps its height when a longer text
        // is drawn smaller.
        setFixedHeight(QFontMetrics(font).height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QFont f = font();
        // The loop counts in pixels, so the font has to carry a pixel size; Qt reports -1 for a
        // font set in points, and the loop would then not run at all.
        const qreal full = f.pixelSize();
        // Tries smaller sizes in half-pixel steps until the text fits. From 17 the limit is 11.9,
        // so the last size tried is 12. If nothing fits, `f` keeps that last size and the elision
        // below cuts the rest.
        for (qreal size = full; size >= full * 0.7; size -= 0.5) {
            f.setPixelSize(qMax(1, qRound(size)));
            if (QFontMetricsF(f).horizontalAdvance(text()) <= width())
                break;
        }
        painter.setFont(f);
        painter.setPen(palette().color(QPalette::WindowText));
        const QString shown = QFontMetrics(f).elidedText(text(), Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, shown);
    }
};

} // namespace

// Stacks the card from top to bottom: status row, platform tiles, hairline, three figures, and the
// line on what the cost leaves out. Child widgets get the card or one of its parts as parent, so
// Qt deletes them with it.
MenuActivityCard::MenuActivityCard(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("activityOverview"));
    auto* card = new QVBoxLayout(this);
    card->setContentsMargins(0, 0, 0, 0);
    card->setSpacing(0);

    auto* status = new QHBoxLayout;
    status->setContentsMargins(12, 12, 12, 12);
    status->setSpacing(10);
    m_badge = new StatusBadge(this);
    status->addWidget(m_badge);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    m_title = QVLabels::make(QString(), QVFont::system(18, QFont::DemiBold), QVPalette::primary(), this);
    m_title->setObjectName(QStringLiteral("activityTitle"));
    m_subtitle = QVLabels::make(QString(), QVFont::style(Style::Caption), QVPalette::secondary(), this);
    m_subtitle->setObjectName(QStringLiteral("activitySubtitle"));
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    // The titles take the spare width, which pushes the pill to the right edge.
    status->addLayout(titles, 1);
    status->addSpacing(4);
    m_pill = new StatusPill(this);
    status->addWidget(m_pill);
    card->addLayout(status);

    auto* platforms = new QHBoxLayout;
    platforms->setContentsMargins(12, 0, 12, 12);
    platforms->setSpacing(6);
    for (const AgentPlatform platform : AgentPlatforms::allCases) {
        auto* tile = new PlatformTile(platform, this);
        // The map serves lookup only. The order on screen follows allCases, through the order in
        // which the tiles join the layout.
        m_tiles.insert(platform, tile);
        platforms->addWidget(tile, 1);
    }
    card->addLayout(platforms);
    card->addWidget(new MenuHairline(Qt::Horizontal, 0, this));

    auto* metrics = new QHBoxLayout;
    metrics->setContentsMargins(0, 10, 0, 10);
    metrics->setSpacing(0);
    // These labels double as the keys of m_metrics. setSnapshot repeats the same strings, so a
    // label has to be changed in both places.
    metrics->addWidget(makeMetric(QStringLiteral("OPEN")), 1);
    metrics->addWidget(new MenuHairline(Qt::Vertical, 48, this));
    metrics->addWidget(makeMetric(QStringLiteral("USAGE")), 1);
    metrics->addWidget(new MenuHairline(Qt::Vertical, 48, this));
    QWidget* cost = makeMetric(QStringLiteral("RAW COST"));
    metrics->addWidget(cost, 1);
    card->addLayout(metrics);

    // Under the figures, across the card: a tile's third of the popover has
    // no room to name models and files.
    auto* leftOutRow = new QWidget(this);
    // The margins belong to this wrapper. setSnapshot hides the wrapper rather than the label
    // alone, so an empty line leaves no gap of 10 pixels at the foot of the card.
    auto* leftOutLayout = new QHBoxLayout(leftOutRow);
    leftOutLayout->setContentsMargins(12, 0, 12, 10);
    m_leftOut = new FittingLabel(QVFont::style(Style::Caption2), leftOutRow);
    m_leftOut->setObjectName(QStringLiteral("costLeftOut"));
    QVLabels::setColor(m_leftOut, QVPalette::secondary());
    leftOutLayout->addWidget(m_leftOut);
    card->addWidget(leftOutRow);

    // Has to come last, since it writes to the badge, pill, tiles, metrics and left-out line
    // created above. It gives the card a complete idle state before the first real snapshot.
    setSnapshot(AgentSnapshot::empty());
}

// Creates one figure as a column of label, value and detail, and records the pointers in m_metrics
// so that setSnapshot can fill them later. The caller places the returned tile in a layout.
QWidget* MenuActivityCard::makeMetric(const QString& label)
{
    auto* tile = new QWidget(this);
    tile->setObjectName(QStringLiteral("metric-") + label);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(11, 0, 11, 0);
    column->setSpacing(3);
    QFont labelFont = QVFont::system(9, QFont::DemiBold);
    labelFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.55);
    column->addWidget(QVLabels::make(label, labelFont, QVPalette::tertiary(), tile));
    // Only the value can shrink to fit; label and detail are ordinary labels.
    auto* value = new FittingLabel(QVFont::system(17, QFont::DemiBold), tile);
    QVLabels::setColor(value, QVPalette::primary());
    column->addWidget(value);
    QLabel* detail = QVLabels::make(QString(), QVFont::style(Style::Caption2), QVPalette::secondary(), tile);
    column->addWidget(detail);
    m_metrics.insert(label, { value, detail, tile });
    return tile;
}

void MenuActivityCard::setSnapshot(const AgentSnapshot& snapshot)
{
    const QList<AgentSession> working = snapshot.workingAgents();
    const bool anyWorking = !working.isEmpty();
    const QColor color = activityColor(anyWorking);

    // The header declares badge, pill and tiles by base class because their types are local to
    // this source file. The casts hold as long as the constructor is the only place that assigns
    // them.
    static_cast<StatusBadge*>(m_badge)->set(
        anyWorking ? QStringLiteral("bolt.fill") : QStringLiteral("checkmark"), color);
    m_title->setText(MenuBarTexts::activityTitle(working.size()));
    m_subtitle->setText(MenuBarTexts::activitySubtitle(snapshot));
    static_cast<StatusPill*>(m_pill)->set(anyWorking ? QStringLiteral("LIVE") : QStringLiteral("IDLE"), color);

    // Visits every tile, including those of platforms without sessions, so that counts from an
    // earlier snapshot are reset to zero.
    for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it) {
        const AgentPlatform platform = it.key();
        const qint64 w = std::count_if(working.cbegin(), working.cend(),
            [platform](const AgentSession& agent) { return agent.platform == platform; });
        // A platform missing from openCounts counts as having no open sessions.
        static_cast<PlatformTile*>(it.value())->set(w, snapshot.openCounts.value(platform, 0));
    }

    const auto setMetric = [this](const QString& label, const MenuSummary& summary) {
        // The label must be one that makeMetric has registered: on a non-const QMap, operator[]
        // inserts an entry for an unknown key, here one with null pointers.
        const Metric& metric = m_metrics[label];
        metric.value->setText(summary.value);
        metric.detail->setText(summary.detail);
    };
    setMetric(QStringLiteral("OPEN"),
        { QString::number(MenuBarTexts::openSessionCount(snapshot)), QStringLiteral("sessions") });
    setMetric(QStringLiteral("USAGE"), MenuBarTexts::usageSummary(snapshot));
    setMetric(QStringLiteral("RAW COST"), MenuBarTexts::costSummary(snapshot));
    const Metric& cost = m_metrics[QStringLiteral("RAW COST")];
    // Set on the whole tile, so the explanation appears over the label and detail as well as over
    // the figure.
    cost.tile->setToolTip(MenuBarTexts::rawCostToolTip(snapshot));
    // A screen reader hears what the figure leaves out along with it.
    const QString notes = UsageNotes::shown(UsageNotes::all(snapshot));
    cost.value->setAccessibleDescription(notes);
    // The visible line carries the brief wording, while the tooltip and the accessible description
    // carry the full notes.
    m_leftOut->setText(UsageNotes::brief(snapshot));
    m_leftOut->setToolTip(notes);
    m_leftOut->setAccessibleDescription(notes);
    m_leftOut->parentWidget()->setVisible(!m_leftOut->text().isEmpty());
}

QString MenuActivityCard::leftOutText() const
{
    // isHidden reports only the explicit hiding done in setSnapshot. isVisible would also be false
    // while the popover itself is closed, and the text would then seem to be missing.
    return m_leftOut->parentWidget()->isHidden() ? QString() : m_leftOut->text();
}

QString MenuActivityCard::title() const { return m_title->text(); }
QString MenuActivityCard::subtitle() const { return m_subtitle->text(); }
QString MenuActivityCard::pillText() const { return m_pill->text(); }
QString MenuActivityCard::badgeSymbol() const { return static_cast<StatusBadge*>(m_badge)->symbol(); }

QString MenuActivityCard::platformStatus(AgentPlatform platform) const
{
    // Expects a platform from allCases, since the constructor makes tiles for those only; another
    // value would yield a null tile.
    return static_cast<PlatformTile*>(m_tiles.value(platform))->status();
}

QString MenuActivityCard::metricValue(const QString& label) const
{
    // An unknown label gives an empty string instead of touching a null pointer.
    return m_metrics.contains(label) ? m_metrics.value(label).value->text() : QString();
}

QString MenuActivityCard::metricToolTip(const QString& label) const
{
    const auto metric = m_metrics.constFind(label);
    return metric == m_metrics.cend() ? QString() : metric->tile->toolTip();
}

QString MenuActivityCard::metricDetail(const QString& label) const
{
    return m_metrics.contains(label) ? m_metrics.value(label).detail->text() : QString();
}

void MenuActivityCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A parent paints before its children, so this surface lies behind the labels and tiles.
    QVMaterial::surface(painter, QRectF(rect()), 12, QVCanvas::surface(), QVCanvas::hairline(), 0.75);
}
