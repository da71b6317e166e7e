/*
 * Builds the menu bar popover once as a header, a scrolling column of sections and a footer, then
 * keeps it current by rewriting those same widgets. The constructor creates every widget the
 * update methods rely on and ends by applying an empty state. After that, setState() stores the
 * new state, runs each update method over it, renews the cached layouts and signals if the wanted
 * size changed. Wording comes from MenuBarTexts, while this code decides what is visible. The
 * clicks wired here leave as signals for the owner to act on, except for the next-port chip, which
 * writes to the clipboard itself.
 */
#include "ui/menubar/menubarview.h"

#include "ui/components/appicon.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvsymbolbadge.h"
#include "ui/components/qvtextlabel.h"
#include "ui/menubar/menuactivitycard.h"
#include "ui/menubar/menuagentrow.h"
#include "ui/menubar/menubartexts.h"
#include "ui/menubar/menuchipbutton.h"
#include "ui/menubar/menuhairline.h"
#include "ui/menubar/menuiconbutton.h"
#include "ui/menubar/menumorebutton.h"
#include "ui/menubar/menuplanmetercard.h"
#include "ui/menubar/menuportrow.h"
#include "ui/menubar/menuprimarybutton.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

using Style = QVFont::TextStyle;

// How long the next-port chip keeps its checkmark after a copy, in milliseconds.
constexpr int copiedConfirmationMs = 1500;

// A count on a faint capsule, beside a section title.
class CountBadge final : public QLabel {
public:
    explicit CountBadge(QWidget* parent)
        : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setFont(QVFont::style(Style::Caption2, QFont::DemiBold));
        QVLabels::setColor(this, QVPalette::secondary());
        // The margins widen the label's own rectangle, which is what the capsule fills, so the
        // text gets 6 pixels of capsule on each side and 2 above and below.
        setContentsMargins(6, 2, 6, 2);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        {
            // The inner block ends this painter before QLabel::paintEvent() opens its own, as a
            // widget can have only one active painter at a time. The capsule goes first so that
            // the number lands on top of it.
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QVPalette::white(0.055));
            painter.drawPath(QVMaterial::capsule(QRectF(rect())));
        }
        QLabel::paintEvent(event);
    }
};

QLabel* sectionTitle(const QString& text, QWidget* parent)
{
    return QVLabels::make(text, QVFont::sectionLabel(), QVPalette::primary(), parent);
}

QLabel* symbolLabel(const QString& symbol, qreal size, const QColor& color, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // A fractional symbol size is rounded up so the glyph is not cut off: 10.5 would reserve 11
    // pixels. Without a parent the pixmap is rendered for a device pixel ratio of 1.
    label->setFixedSize(qCeil(size), qCeil(size));
    label->setPixmap(QVIcons::pixmap(symbol, size, color, parent ? parent->devicePixelRatioF() : 1.0));
    return label;
}

QVBoxLayout* sectionColumn(QWidget* section)
{
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    return column;
}

QHBoxLayout* headerRow(int spacing)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    return row;
}

// The empty state of a section: a symbol on a faint circle and its texts.
// A warning sign beside a caption-sized orange text of at most `maxLines`
// lines; the text is `name` + "Text".
QWidget* warningRow(const QString& name, int maxLines, QWidget* parent, QVTextLabel*& text)
{
    auto* row = new QWidget(parent);
    row->setObjectName(name);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    layout->addWidget(
        symbolLabel(QStringLiteral("exclamationmark.triangle"), 10, QVPalette::orange(), row), 0, Qt::AlignTop);
    // The label goes back to the caller through the reference, because the row is built once and
    // its message is filled in later, by updatePortsSection() or showHandOff().
    text = new QVTextLabel(QString(), row);
    text->setObjectName(name + QStringLiteral("Text"));
    text->setFont(QVFont::style(Style::Caption2));
    text->setColor(QVPalette::orange());
    text->setMaxLines(maxLines);
    layout->addWidget(text, 1);
    return row;
}

// Puts only the badge in the row. Callers add their texts by casting layout() to QHBoxLayout with
// a static_cast, so the layout type here must not change without changing them too.
QWidget* emptyState(const QString& symbol, qreal glyph, int verticalInset, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, verticalInset, 0, verticalInset);
    layout->setSpacing(9);
    layout->addWidget(new QVSymbolBadge(symbol, QVPalette::secondary(), QVPalette::white(0.035), 26, glyph, row));
    return row;
}

} // namespace

// The order matters: m_content has to exist before the section builders, which use it as parent,
// and setState() has to come last because the update methods dereference widgets from all the
// builders. m_limits is already set in the initializer list, so sizeHint() has a width to measure
// with from the start.
MenuBarView::MenuBarView(QWidget* parent)
    : QWidget(parent)
    , m_clock([] { return QDateTime::currentDateTime(); })
    , m_limits(frameLimits(std::nullopt))
{
    setObjectName(QStringLiteral("menuBarView"));
    auto* frame = new QVBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    frame->setSpacing(0);

    frame->addWidget(buildHeader());
    frame->addWidget(new MenuHairline(Qt::Horizontal, 0, this));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("menuScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    // Keeps the scroll area itself out of the tab order, so keyboard focus goes to the controls.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    // The content follows the width of the viewport, so the sections are laid out to the popover's
    // width and only ever scroll vertically.
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A thin overlay-like bar instead of the style's full-height trough.
    m_scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 2px 2px 2px 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 40); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::handle:vertical:hover { background: rgba(255, 255, 255, 70); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setAutoFillBackground(false);
    m_content = new QWidget;
    m_content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(16);
    m_activity = new MenuActivityCard(m_content);
    column->addWidget(m_activity);
    column->addWidget(buildPlanSection());
    column->addWidget(buildWorkingSection());
    column->addWidget(buildPortsSection());
    // Spare height collects below the last section instead of spreading the sections apart.
    column->addStretch(1);
    // The content was created without a parent, and the scroll area takes ownership of it here.
    // Its layout must already be in place at this call, otherwise QScrollArea would not show the
    // widget properly.
    m_scroll->setWidget(m_content);
    // The scroll area is the only stretching item in the frame, so a height limit shortens it
    // while the header and footer stay whole.
    frame->addWidget(m_scroll, 1);

    frame->addWidget(new MenuHairline(Qt::Horizontal, 0, this));
    frame->addWidget(buildFooter());

    setFrameLimits(m_limits);
    setState(MenuBarState {});
}

QWidget* MenuBarView::buildHeader()
{
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(9);

    auto* icon = new QLabel(header);
    icon->setFixedSize(28, 28);
    icon->setPixmap(AppIcon::pixmap(28, devicePixelRatioF()));
    row->addWidget(icon);

    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    titles->addWidget(QVLabels::make(
        QStringLiteral("Vantrel"), QVFont::style(Style::Callout, QFont::DemiBold), QVPalette::primary(), header));
    m_lastUpdated = QVLabels::make(QString(), QVFont::style(Style::Caption2), QVPalette::secondary(), header);
    m_lastUpdated->setObjectName(QStringLiteral("lastUpdated"));
    titles->addWidget(m_lastUpdated);
    row->addLayout(titles);
    row->addStretch(1);
    row->addSpacing(8);

    m_refresh = new MenuIconButton(QStringLiteral("Refresh activity"), QStringLiteral("arrow.clockwise"), header);
    m_refresh->setObjectName(QStringLiteral("refreshButton"));
    connect(m_refresh, &QAbstractButton::clicked, this, &MenuBarView::refreshRequested);
    row->addWidget(m_refresh);

    auto* dashboard
        = new MenuIconButton(QStringLiteral("Open dashboard"), QStringLiteral("rectangle.split.2x1"), header);
    dashboard->setObjectName(QStringLiteral("openDashboardButton"));
    // Passing nullopt asks for the dashboard without naming a sidebar item, unlike the chips and
    // "more" buttons below, which name the one they belong to.
    connect(dashboard, &QAbstractButton::clicked, this, [this] { Q_EMIT openDashboardRequested(std::nullopt); });
    row->addWidget(dashboard);
    return header;
}

QWidget* MenuBarView::buildPlanSection()
{
    m_planSection = new QWidget(m_content);
    m_planSection->setObjectName(QStringLiteral("planSection"));
    QVBoxLayout* column = sectionColumn(m_planSection);
    QHBoxLayout* header = headerRow(6);
    header->addWidget(sectionTitle(QStringLiteral("Plan usage"), m_planSection));
    header->addStretch(1);
    header->addWidget(
        QVLabels::make(QStringLiteral("used"), QVFont::style(Style::Caption2), QVPalette::tertiary(), m_planSection));
    column->addLayout(header);
    m_planGrid = new QGridLayout;
    m_planGrid->setContentsMargins(0, 0, 0, 0);
    m_planGrid->setHorizontalSpacing(8);
    m_planGrid->setVerticalSpacing(8);
    // Equal stretch and equal small minimums split the width evenly between the two columns,
    // whatever the cards in them would prefer.
    m_planGrid->setColumnStretch(0, 1);
    m_planGrid->setColumnStretch(1, 1);
    m_planGrid->setColumnMinimumWidth(0, 10);
    m_planGrid->setColumnMinimumWidth(1, 10);
    column->addLayout(m_planGrid);
    return m_planSection;
}

QWidget* MenuBarView::buildWorkingSection()
{
    auto* section = new QWidget(m_content);
    section->setObjectName(QStringLiteral("workingSection"));
    QVBoxLayout* column = sectionColumn(section);

    QHBoxLayout* header = headerRow(6);
    header->addWidget(sectionTitle(QStringLiteral("Working"), section));
    m_workingCount = new CountBadge(section);
    m_workingCount->setObjectName(QStringLiteral("workingCount"));
    header->addWidget(m_workingCount);
    header->addStretch(1);
    m_viewAll = new MenuChipButton(
        QStringLiteral("View all"), QStringLiteral("arrow.right"), QVTheme::accent(), std::nullopt, section);
    m_viewAll->setObjectName(QStringLiteral("viewAllChip"));
    connect(m_viewAll, &QAbstractButton::clicked, this, [this] { Q_EMIT openDashboardRequested(SidebarItem::Agents); });
    header->addWidget(m_viewAll);
    column->addLayout(header);

    m_workingEmpty = emptyState(QStringLiteral("moon.zzz"), 14, 4, section);
    m_workingEmpty->setObjectName(QStringLiteral("workingEmpty"));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    texts->addWidget(QVLabels::make(QStringLiteral("No agent is generating"),
        QVFont::style(Style::Caption, QFont::Medium), QVPalette::primary(), m_workingEmpty));
    texts->addWidget(QVLabels::make(QStringLiteral("Active sessions will appear here immediately."),
        QVFont::style(Style::Caption2), QVPalette::secondary(), m_workingEmpty));
    static_cast<QHBoxLayout*>(m_workingEmpty->layout())->addLayout(texts, 1);
    column->addWidget(m_workingEmpty);

    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    // A fixed set of rows is created up front and reused for whichever agents are working. The
    // click handler therefore asks the row for its agent at the moment of the click instead of
    // capturing one here.
    for (int i = 0; i < maxAgentRows; ++i) {
        auto* row = new MenuAgentRow(section);
        connect(row, &QAbstractButton::clicked, this,
            [this, row] { Q_EMIT agentActivationRequested(row->agent().platform); });
        m_agentRows.append(row);
        rows->addWidget(row);
    }
    m_workingMore = new MenuMoreButton(QString(), section);
    m_workingMore->setObjectName(QStringLiteral("workingMore"));
    connect(
        m_workingMore, &QAbstractButton::clicked, this, [this] { Q_EMIT openDashboardRequested(SidebarItem::Agents); });
    rows->addWidget(m_workingMore);
    column->addLayout(rows);
    return section;
}

QWidget* MenuBarView::buildPortsSection()
{
    auto* section = new QWidget(m_content);
    section->setObjectName(QStringLiteral("portsSection"));
    QVBoxLayout* column = sectionColumn(section);

    QHBoxLayout* header = headerRow(6);
    header->addWidget(sectionTitle(QStringLiteral("Local servers"), section));
    m_portsCount = new CountBadge(section);
    m_portsCount->setObjectName(QStringLiteral("portsCount"));
    header->addWidget(m_portsCount);
    header->addStretch(1);
    m_nextPort
        = new MenuChipButton(QString(), QStringLiteral("doc.on.doc"), QVPalette::secondary(), std::nullopt, section);
    m_nextPort->setObjectName(QStringLiteral("nextPortChip"));
    connect(m_nextPort, &QAbstractButton::clicked, this, [this] {
        // The port is read when the click arrives, not when the chip was built, so the copy
        // matches the current state. The check covers a state that has no free port.
        if (m_state.nextFreePort)
            copyPort(*m_state.nextFreePort);
    });
    header->addWidget(m_nextPort);
    auto* manage = new MenuChipButton(
        QStringLiteral("Manage"), QStringLiteral("slider.horizontal.3"), QVTheme::accent(), std::nullopt, section);
    manage->setObjectName(QStringLiteral("manageChip"));
    connect(manage, &QAbstractButton::clicked, this, [this] { Q_EMIT openDashboardRequested(SidebarItem::Ports); });
    header->addWidget(manage);
    column->addLayout(header);

    m_portError = warningRow(QStringLiteral("portScanError"), 2, section, m_portErrorText);
    column->addWidget(m_portError);
    // A server the desktop could not open, in the desktop's own words.
    m_handOff = warningRow(QStringLiteral("handOff"), 3, section, m_handOffText);
    // State updates never touch this row: only showHandOff() shows it, and that method or
    // hideEvent() hides it. A message therefore stays up while new snapshots arrive.
    m_handOff->hide();
    column->addWidget(m_handOff);

    m_portsEmpty = emptyState(QStringLiteral("network"), 13, 3, section);
    m_portsEmpty->setObjectName(QStringLiteral("portsEmpty"));
    m_portsEmptyText = QVLabels::make(QString(), QVFont::style(Style::Caption), QVPalette::secondary(), m_portsEmpty);
    m_portsEmptyText->setObjectName(QStringLiteral("portsEmptyText"));
    static_cast<QHBoxLayout*>(m_portsEmpty->layout())->addWidget(m_portsEmptyText, 1);
    column->addWidget(m_portsEmpty);

    auto* rows = new QVBoxLayout;
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(2);
    // As with the agent rows, the port is looked up on click because updatePortsSection() keeps
    // assigning new ports to the same rows.
    for (int i = 0; i < maxPortRows; ++i) {
        auto* row = new MenuPortRow(section);
        connect(row, &QAbstractButton::clicked, this, [this, row] { Q_EMIT urlOpenRequested(row->port().localURL()); });
        m_portRows.append(row);
        rows->addWidget(row);
    }
    m_portsMore = new MenuMoreButton(QString(), section);
    m_portsMore->setObjectName(QStringLiteral("portsMore"));
    connect(
        m_portsMore, &QAbstractButton::clicked, this, [this] { Q_EMIT openDashboardRequested(SidebarItem::Ports); });
    rows->addWidget(m_portsMore);
    column->addLayout(rows);
    return section;
}

QWidget* MenuBarView::buildFooter()
{
    auto* footer = new QWidget(this);
    auto* column = new QVBoxLayout(footer);
    column->setContentsMargins(12, 10, 12, 10);
    column->setSpacing(7);

    m_footerStatus = new QWidget(footer);
    m_footerStatus->setObjectName(QStringLiteral("footerStatus"));
    auto* status = new QHBoxLayout(m_footerStatus);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(5);
    m_footerIcon = new QLabel(m_footerStatus);
    m_footerIcon->setFixedSize(11, 11);
    // Aligned to the top so that the icon stays beside the first line when the status wraps to
    // two.
    status->addWidget(m_footerIcon, 0, Qt::AlignTop);
    m_footerText = new QVTextLabel(QString(), m_footerStatus);
    m_footerText->setObjectName(QStringLiteral("footerStatusText"));
    m_footerText->setFont(QVFont::style(Style::Caption2));
    m_footerText->setMaxLines(2);
    status->addWidget(m_footerText, 1);
    column->addWidget(m_footerStatus);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* open = new MenuPrimaryButton(QStringLiteral("Open dashboard"), QStringLiteral("rectangle.split.2x1"), footer);
    open->setObjectName(QStringLiteral("openDashboardRow"));
    open->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(open, &QAbstractButton::clicked, this, [this] { Q_EMIT openDashboardRequested(std::nullopt); });
    buttons->addWidget(open, 1);
    auto* quit = new MenuIconButton(QStringLiteral("Quit Vantrel"), QStringLiteral("power"), footer);
    quit->setObjectName(QStringLiteral("quitButton"));
    connect(quit, &QAbstractButton::clicked, this, &MenuBarView::quitRequested);
    buttons->addWidget(quit);
    column->addLayout(buttons);
    return footer;
}

// Replaces the source of the current time and at once redraws the parts that depend on it. The
// function must be callable, since an empty std::function throws when it is invoked.
void MenuBarView::setClock(std::function<QDateTime()> clock)
{
    m_clock = std::move(clock);
    updateHeader();
    updateWorkingSection();
}

// The size is measured before anything changes and again after refreshLayouts(), as the second
// figure would otherwise come from stale caches. The signal concerns the limited size: with a
// height limit of 740, content growing from 800 to 900 yields 740 both times and nothing is
// emitted.
void MenuBarView::setState(const MenuBarState& state)
{
    const QSize before = sizeHint();
    m_state = state;
    m_activity->setSnapshot(m_state.snapshot);
    updateHeader();
    updatePlanSection();
    updateWorkingSection();
    updatePortsSection();
    updateFooter();
    refreshLayouts();
    if (sizeHint() != before)
        Q_EMIT contentSizeChanged();
}

// Takes the outcome of trying to open a server. A failure shows its error text in the ports
// section, while a success hides that row and emits handedOff(), which comes after any size change
// has been announced.
void MenuBarView::showHandOff(const Status& outcome)
{
    const QSize before = sizeHint();
    m_handOffText->setText(outcome.error());
    m_handOff->setVisible(!outcome);
    refreshLayouts();
    if (sizeHint() != before)
        Q_EMIT contentSizeChanged();
    if (outcome)
        Q_EMIT handedOff();
}

// Has to run after texts or visibility change and before sizeHint() is read. The searches are
// recursive, so layouts nested inside sections and rows are renewed as well as the outer frame.
void MenuBarView::refreshLayouts()
{
    // Size hints are cached per layout and only renewed by the event loop; the
    // popover measures itself right after a change, before that has run.
    const QList<QLayout*> layouts = findChildren<QLayout*>();
    for (QLayout* layout : layouts)
        layout->invalidate();
    const QList<QWidget*> widgets = findChildren<QWidget*>();
    for (QWidget* widget : widgets)
        widget->updateGeometry();
}

QString MenuBarView::lastUpdatedText() const { return m_lastUpdated->text(); }

void MenuBarView::updateHeader()
{
    m_lastUpdated->setText(MenuBarTexts::lastUpdatedText(m_state.snapshot, m_clock()));
    // Agents and ports refresh separately but share one button, which stays busy until both have
    // finished.
    m_refresh->setBusy(m_state.isRefreshing || m_state.isRefreshingPorts);
}

void MenuBarView::updatePlanSection()
{
    const QList<MenuPlanMeter> items = MenuBarTexts::planMeterItems(m_state.snapshot);
    m_planSection->setVisible(!items.isEmpty());
    // Cards are added when more meters arrive and never deleted, so a later state with fewer
    // meters simply leaves some of them unused.
    while (m_planCards.size() < items.size())
        m_planCards.append(new MenuPlanMeterCard(m_planSection));
    for (qsizetype i = 0; i < m_planCards.size(); ++i) {
        MenuPlanMeterCard* card = m_planCards.at(i);
        if (i < items.size()) {
            card->setMeter(items.at(i));
            // A card already in the grid keeps its cell, as its position depends only on its
            // index: cards 0, 1 and 2 sit at row 0 column 0, row 0 column 1 and row 1 column 0.
            // Adding it again on every update would pile up duplicate items.
            if (m_planGrid->indexOf(card) < 0)
                m_planGrid->addWidget(card, int(i / 2), int(i % 2));
            card->show();
        } else {
            // An unused card leaves the grid, so its row takes no space, but it still belongs to
            // m_planSection and is added back when the meters grow again.
            m_planGrid->removeWidget(card);
            card->hide();
        }
    }
}

void MenuBarView::updateWorkingSection()
{
    const QList<AgentSession> working = m_state.snapshot.workingAgents();
    const qsizetype n = working.size();
    m_workingCount->setText(QString::number(n));
    m_workingCount->setVisible(n > 0);
    m_viewAll->setVisible(n > 0);
    m_workingEmpty->setVisible(n == 0);
    // The clock is read once, so all rows show times measured against the same instant.
    const QDateTime now = m_clock();
    for (int i = 0; i < m_agentRows.size(); ++i) {
        MenuAgentRow* row = m_agentRows.at(i);
        // Rows past the end of the list are hidden without being given an agent, so they keep
        // their previous one.
        if (i < n)
            row->setAgent(working.at(i), now);
        row->setVisible(i < n);
    }
    // The button appears only when the fixed rows cannot hold everything. Its text function
    // receives the full count of working agents, not the number left out.
    m_workingMore->setVisible(n > maxAgentRows);
    if (n > maxAgentRows)
        m_workingMore->setTitle(MenuBarTexts::moreWorkingText(n));
}

void MenuBarView::updatePortsSection()
{
    const QList<LocalPort>& ports = m_state.developmentPorts;
    const qsizetype n = ports.size();
    m_portsCount->setText(QString::number(n));
    m_portsCount->setVisible(n > 0);
    updateNextPortChip();

    const bool failed = m_state.portScanError.has_value();
    m_portError->setVisible(failed);
    if (failed)
        m_portErrorText->setText(*m_state.portScanError);
    // A failed scan takes precedence: the warning is shown and both the empty state and the rows
    // are hidden, so a failure is not presented as "nothing found".
    m_portsEmpty->setVisible(!failed && n == 0);
    // An empty list has two meanings, told apart by whether any scan has been recorded: no
    // servers, or no result yet.
    m_portsEmptyText->setText(m_state.lastPortScanAt ? QStringLiteral("No development servers detected")
                                                     : QStringLiteral("Scanning local development ports\u2026"));
    for (int i = 0; i < m_portRows.size(); ++i) {
        MenuPortRow* row = m_portRows.at(i);
        const bool shown = !failed && i < n;
        if (shown)
            row->setPort(ports.at(i));
        row->setVisible(shown);
    }
    m_portsMore->setVisible(!failed && n > maxPortRows);
    if (n > maxPortRows)
        m_portsMore->setTitle(MenuBarTexts::moreServersText(n));
}

void MenuBarView::updateNextPortChip()
{
    const std::optional<int> next = m_state.nextFreePort;
    m_nextPort->setVisible(next.has_value());
    if (!next)
        return;
    // The checkmark belongs to a port, not to the chip. If 5174 was copied and the next free port
    // then becomes 5175, the values differ and the chip returns to its copy symbol before the
    // timer has run out.
    const bool copied = m_copiedPort == next;
    m_nextPort->setTitle(MenuBarTexts::nextPortChipTitle(*next, copied));
    m_nextPort->setSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    m_nextPort->setTint(copied ? QVTheme::working() : QVPalette::secondary());
    m_nextPort->setHelpText(MenuBarTexts::nextPortHelpText(*next));
}

void MenuBarView::copyPort(int port)
{
    QGuiApplication::clipboard()->setText(MenuBarTexts::portClipboardText(port));
    // Must be set before updateNextPortChip(), which compares it with the offered port to choose
    // the title, symbol and tint.
    m_copiedPort = port;
    updateNextPortChip();
    // Every copy has its own timer; an older one never clears a newer port's confirmation.
    QTimer::singleShot(copiedConfirmationMs, this, [this, port] {
        // For example, if 3000 is copied and 3001 one second later, the first timer fires half a
        // second after that, finds 3001 stored and leaves it alone. The view is the timer's
        // context object, so the callback is dropped if the view is destroyed first.
        if (m_copiedPort != port)
            return;
        m_copiedPort.reset();
        updateNextPortChip();
    });
}

void MenuBarView::updateFooter()
{
    const std::optional<MenuFooterStatus> status
        = MenuBarTexts::footerStatus(m_state.lastError, m_state.syncEnabled, m_state.isSignedIn, m_state.lastSyncError);
    m_footerStatus->setVisible(status.has_value());
    // With no status the whole row is hidden, so the old text and icon can stay in it unseen.
    if (!status)
        return;
    m_footerText->setText(status->text);
    m_footerText->setColor(status->color);
    m_footerIcon->setPixmap(QVIcons::pixmap(status->symbol, 11, status->color, devicePixelRatioF()));
}

// Leaves 24 pixels of the visible width and 48 of its height free, then keeps the result within
// 320 to 396 by 360 to 740. A 1440 by 700 area gives 1416 by 652, which becomes 396 by 652. The
// lower bounds win on very small areas, so the result can exceed the room available. Without an
// area the upper bounds apply.
QSize MenuBarView::frameLimits(const std::optional<QRect>& visibleArea)
{
    if (!visibleArea)
        return QSize(396, 740);
    return QSize(std::min(std::max(visibleArea->width() - 24, 320), 396),
        std::min(std::max(visibleArea->height() - 48, 360), 740));
}

void MenuBarView::updateFrameLimits()
{
    // Uses the screen under the pointer, falling back to the primary one. If there is no screen at
    // all, frameLimits() receives nullopt and returns its defaults.
    QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    setFrameLimits(frameLimits(screen ? std::optional<QRect>(screen->availableGeometry()) : std::nullopt));
}

void MenuBarView::setFrameLimits(const QSize& limits)
{
    // sizeHint() reads m_limits, so it is stored before the size constraints below can cause a new
    // measurement. The width becomes fixed, while the height is only capped and can shrink with
    // the content. No contentSizeChanged() is emitted here, so the caller has to read the new size
    // itself.
    m_limits = limits;
    setFixedWidth(limits.width());
    setMaximumHeight(limits.height());
    refreshLayouts();
}

// Adds up the heights of the frame's items, which is the full height because the frame has no
// margins or spacing. Heights are asked for at the limited width wherever wrapping text makes them
// depend on it.
QSize MenuBarView::sizeHint() const
{
    const QLayout* frame = layout();
    int natural = 0;
    for (int i = 0; i < frame->count(); ++i) {
        QWidget* widget = frame->itemAt(i)->widget();
        if (!widget)
            continue;
        // QScrollArea caps its own size hint, so the content's layout is measured instead. That
        // gives the height at which nothing needs to scroll.
        if (widget == m_scroll) {
            QLayout* column = m_content->layout();
            natural += column->hasHeightForWidth() ? column->totalHeightForWidth(m_limits.width())
                                                   : column->totalSizeHint().height();
        } else {
            natural
                += widget->hasHeightForWidth() ? widget->heightForWidth(m_limits.width()) : widget->sizeHint().height();
        }
    }
    // Anything above the limit is left to scrolling: a natural height of 812 under a limit of 740
    // reports 740.
    return QSize(m_limits.width(), std::min(natural, m_limits.height()));
}

void MenuBarView::hideEvent(QHideEvent* event)
{
    // A failure is said while it is news; the next opening starts clean.
    m_handOff->hide();
    QWidget::hideEvent(event);
}

// Time-based texts are worked out only when something updates them, so they are renewed on opening
// in case no new state arrived while the popover was hidden.
void MenuBarView::showEvent(QShowEvent* event)
{
    updateHeader();
    updateWorkingSection();
    QWidget::showEvent(event);
}

void MenuBarView::keyPressEvent(QKeyEvent* event)
{
    // Return presses the focused control, as Space does (buttons take only Space).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // The cast gives null when nothing has focus or the focused widget is not a button. Such
        // cases, a button outside this view and a disabled button all fall through to the default
        // handling below.
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        if (button && isAncestorOf(button) && button->isEnabled()) {
            // Shows the button pressed for a moment before it emits clicked(), so the key gives
            // the same visible feedback as the mouse.
            button->animateClick();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

// Paints the sidebar colour over the whole widget, as the backdrop on which the child widgets
// draw.
void MenuBarView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QVCanvas::sidebar());
}
