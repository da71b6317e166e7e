/*
 * Builds the Ports page and keeps it in step with the store. Store signals lead to updateOverview,
 * updateBanners and updateList, which read the store afresh. updateList takes the scoped, searched
 * and grouped listeners from deriveLists, updates the cards that stay, and hands over to
 * measureCards, which works out each project's place, and placeCards, which makes cards near the
 * visible part. Cards are positioned by hand over m_cardColumn, an empty widget that reserves
 * their height in the layout. m_groups, m_indexOf and m_tops describe the same list and have to
 * change together.
 */
#include "ui/dashboard/ports/portsview.h"

#include "models/portspagemodel.h"
#include "platform/desktopservices.h"
#include "store/appstore.h"
#include "support/copyacknowledgement.h"
#include "support/datehelpers.h"
#include "support/settings.h"
#include "ui/components/errorbanner.h"
#include "ui/components/qvdot.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvlistmotion.h"
#include "ui/components/qvnumerictext.h"
#include "ui/components/qvpagetransition.h"
#include "ui/components/qvscrollpage.h"
#include "ui/components/qvsectionheader.h"
#include "ui/components/qvspinner.h"
#include "ui/components/qvsurface.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/components/stateview.h"
#include "ui/dashboard/ports/portcontrolbutton.h"
#include "ui/dashboard/ports/portprojectcard.h"
#include "ui/dashboard/ports/portscopecontrol.h"
#include "ui/dashboard/ports/portstopdialog.h"
#include "ui/theme/qvanimatedvalue.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A panel (radius 12) behind whatever it holds.
class Panel final : public QWidget {
public:
    explicit Panel(QWidget* parent)
        : QWidget(parent)
    {
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QVMaterial::panel(painter, QRectF(rect()), 12);
    }
};

class VerticalHairline final : public QWidget {
public:
    explicit VerticalHairline(QWidget* parent)
        : QWidget(parent)
    {
        setFixedSize(1, 24);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, 0.75, height()), QVCanvas::hairline());
    }
};

// The search field's rounded box; its outline brightens while the field has
// focus, along the state animation.
class SearchBox final : public QWidget {
public:
    explicit SearchBox(QWidget* parent)
        : QWidget(parent)
        , m_focus(new QVAnimatedValue(0, this))
    {
        setFixedSize(230, 30);
        connect(m_focus, &QVAnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    }
    void setFocused(bool focused) { m_focus->animateTo(focused ? 1 : 0, QVMotion::state()); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // With m_focus going from 0 to 1 the outline's white rises from 0.065 to 0.13 opacity.
        QVMaterial::surface(
            painter, QRectF(rect()), 7, QVCanvas::surface(), QVPalette::white(0.065 + 0.065 * m_focus->value()));
    }

private:
    QVAnimatedValue* m_focus;
};

class ScanButton final : public QVPressButton {
public:
    explicit ScanButton(QWidget* parent)
        : QVPressButton(parent)
        , m_spinner(new QVSpinner(14, this))
    {
        setFixedSize(26, 26);
        setToolTip(QStringLiteral("Scan now"));
        setAccessibleName(QStringLiteral("Scan now"));
        setCursor(Qt::PointingHandCursor);
        m_spinner->move(6, 6);
        m_spinner->hide();
        qvHover(this, 7);
    }
    void setBusy(bool busy)
    {
        m_spinner->setVisible(busy);
        setEnabled(!busy);
        update();
    }

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override
    {
        if (m_spinner->isVisible())
            return;
        const QPointF c = rect.center();
        QVIcons::paint(painter, QRectF(c.x() - 6.5, c.y() - 6.5, 13, 13), QStringLiteral("arrow.clockwise"),
            QVPalette::secondary());
    }

private:
    QVSpinner* m_spinner;
};

QFont monospaced(QFont font)
{
    font.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
    return font;
}

// The part of `widget` its scrolled ancestors show, in its own coordinates.
QRect seenPart(const QWidget* widget)
{
    QRect seen = widget->rect();
    for (const QWidget* child = widget; child && !child->isWindow(); child = child->parentWidget()) {
        const QWidget* parent = child->parentWidget();
        if (!parent)
            break;
        // Cuts the rectangle down by each ancestor in turn, up to the window. For a widget 3000 px
        // tall in a 600 px viewport scrolled by 1000, the viewport's origin maps to y 1000 and the
        // part left is 600 px from there. A widget scrolled out of view ends up with an empty
        // rectangle.
        seen &= QRect(widget->mapFrom(parent, QPoint(0, 0)), parent->size());
    }
    return seen;
}

} // namespace

// The scope is read from the settings before the widgets are built, because the toolbar's title
// and switch start from it. The three update calls stand at the end: they write to labels, buttons
// and columns created above without testing for null.
PortsView::PortsView(
    AppStore& store, Settings& settings, DesktopServices& desktop, const QString& home, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_settings(settings)
    , m_desktop(desktop)
    , m_home(home)
    , m_showAll(settings.boolValue(showAllListenersKey(), false))
    , m_copy(new CopyAcknowledgement(CopyAcknowledgement::defaultDurationMs, this))
{
    setObjectName(QStringLiteral("portsView"));
    setAccessibleName(QStringLiteral("Ports"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 4, 28, 24);
    column->setSpacing(20);
    column->addWidget(buildOverviewBar());
    m_bannerColumn = new QVBoxLayout;
    m_bannerColumn->setSpacing(12);
    m_bannerColumn->setContentsMargins(0, 0, 0, 0);
    column->addLayout(m_bannerColumn);
    auto* list = new QVBoxLayout;
    list->setSpacing(12);
    list->addWidget(buildToolbar());
    m_listColumn = new QVBoxLayout;
    m_listColumn->setSpacing(12);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    // Stays empty: the cards are its siblings under the content widget, and placeCards lays them
    // over its geometry. Its fixed height, set by measureCards, lets the page scroll as far as
    // cards that do not exist yet.
    m_cardColumn = new QWidget(content);
    m_cardColumn->setFixedHeight(0);
    m_listColumn->addWidget(m_cardColumn);
    list->addLayout(m_listColumn);
    column->addLayout(list);
    column->addStretch(1);
    m_content = content;
    m_scrollArea = QVScrollPage::make(content, 0, this);
    outer->addWidget(m_scrollArea);
    m_cardMotion = new QVListMotion(content, QVCanvas::canvas());
    connect(m_scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, &PortsView::placeCards);
    content->installEventFilter(this);
    m_cardColumn->installEventFilter(this);
    m_scrollArea->viewport()->installEventFilter(this);

    connect(&m_store, &AppStore::localPortsChanged, this, [this] {
        updateOverview();
        updateList();
    });
    connect(&m_store, &AppStore::occupiedPortsChanged, this, &PortsView::updateOverview);
    connect(&m_store, &AppStore::isRefreshingPortsChanged, this, [this] {
        updateOverview();
        updateList();
    });
    connect(&m_store, &AppStore::lastPortScanAtChanged, this, [this] {
        updateOverview();
        updateList();
    });
    connect(&m_store, &AppStore::portScanCompleted, this, &PortsView::onScanCompleted);
    connect(&m_store, &AppStore::portScanErrorChanged, this, [this] {
        updateOverview();
        updateBanners();
    });
    connect(&m_store, &AppStore::portActionErrorChanged, this, &PortsView::updateBanners);
    connect(m_copy, &CopyAcknowledgement::valueChanged, this, &PortsView::updateCopied);
    connect(&m_settings, &Settings::valueChanged, this, [this](const QString& key) {
        if (key != showAllListenersKey())
            return;
        // Follows a change of the setting made elsewhere. After a click in the toolbar m_showAll
        // already holds the new value, so this returns and the list is not updated twice.
        const bool showAll = m_settings.boolValue(key, false);
        if (showAll == m_showAll)
            return;
        m_showAll = showAll;
        m_scope->setShowAllListeners(showAll);
        updateList();
    });

    updateOverview();
    updateBanners();
    updateList();
}

PortsView::~PortsView() = default;

QString PortsView::showAllListenersKey() { return QStringLiteral("portsShowAllListeners"); }

std::optional<QString> PortsView::copiedValue() const { return m_copy->value(); }

PortStopDialog* PortsView::stopDialog() const { return m_stopDialog.data(); }

QWidget* PortsView::buildOverviewBar()
{
    auto* bar = new Panel(this);
    bar->setObjectName(QStringLiteral("portsOverview"));
    bar->setMinimumHeight(54);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(14, 8, 14, 8);
    row->setSpacing(12);
    m_statusDot = new QVDot(7, QVTheme::idle(), bar);
    row->addWidget(m_statusDot, 0, Qt::AlignVCenter);
    m_summary = QVLabels::make({}, QVFont::style(QVFont::TextStyle::Callout, QFont::Medium), QVPalette::primary(), bar);
    m_summary->setObjectName(QStringLiteral("projectSummary"));
    row->addWidget(m_summary);
    m_portCount = QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary(), bar);
    row->addWidget(m_portCount);
    row->addStretch(1);
    row->addSpacing(16);
    m_scanSpinner = new QVSpinner(12, bar);
    m_scanSpinner->setColor(QVPalette::tertiary());
    row->addWidget(m_scanSpinner, 0, Qt::AlignVCenter);
    m_scanStatus = QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption2), QVPalette::tertiary(), bar);
    m_scanStatus->setObjectName(QStringLiteral("scanStatus"));
    row->addWidget(m_scanStatus);
    row->addWidget(new VerticalHairline(bar), 0, Qt::AlignVCenter);

    m_nextFreeMessage = QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary(), bar);
    m_nextFreeMessage->setObjectName(QStringLiteral("nextFreeMessage"));
    row->addWidget(m_nextFreeMessage);
    m_nextFreeRow = new QWidget(bar);
    auto* free = new QHBoxLayout(m_nextFreeRow);
    free->setContentsMargins(0, 0, 0, 0);
    free->setSpacing(8);
    free->addWidget(QVLabels::make(
        QStringLiteral("Next free"), QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary(), m_nextFreeRow));
    m_nextFreePort = QVLabels::make({}, monospaced(QVFont::style(QVFont::TextStyle::Callout, QFont::DemiBold)),
        QVPalette::primary(), m_nextFreeRow);
    m_nextFreePort->setObjectName(QStringLiteral("nextFreePort"));
    free->addWidget(m_nextFreePort);
    m_nextFreeCopy = new PortControlButton(
        QStringLiteral("Copy"), QStringLiteral("doc.on.doc"), PortControlButton::Tone::Accent, 9, m_nextFreeRow);
    m_nextFreeCopy->setAccessibleName(QStringLiteral("Copy next free port"));
    connect(m_nextFreeCopy, &QAbstractButton::clicked, this, [this] {
        // Worked out from the store at the moment of the click, by the same rule as
        // updateOverview, instead of being read back from the label. Without a port there is
        // nothing to copy.
        const auto next
            = PortsPageModel::nextFreePort(m_store.lastPortScanAt().has_value(), m_store.portScanError().has_value(),
                m_store.nextAvailablePort(PortsPageModel::nextFreeRangeStart, PortsPageModel::nextFreeRangeEnd));
        if (next.port)
            copy(next.copyValue());
    });
    free->addWidget(m_nextFreeCopy);
    row->addWidget(m_nextFreeRow);
    return bar;
}

QWidget* PortsView::buildToolbar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    m_listHeader = new QVSectionHeader(PortsPageModel::listTitle(m_showAll), QString(), bar);
    row->addWidget(m_listHeader, 0, Qt::AlignVCenter);
    row->addStretch(1);
    row->addSpacing(16);

    auto* box = new SearchBox(bar);
    auto* boxRow = new QHBoxLayout(box);
    boxRow->setContentsMargins(10, 0, 10, 0);
    boxRow->setSpacing(8);
    auto* glass = new QLabel(box);
    glass->setPixmap(
        QVIcons::pixmap(QStringLiteral("magnifyingglass"), 11, QVPalette::tertiary(), devicePixelRatioF()));
    boxRow->addWidget(glass);
    m_search = new QLineEdit(box);
    m_search->setFrame(false);
    m_search->setPlaceholderText(QStringLiteral("Search ports"));
    m_search->setAccessibleName(QStringLiteral("Search ports"));
    m_search->setFont(QVFont::style(QVFont::TextStyle::Callout));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    boxRow->addWidget(m_search, 1);
    m_clearSearch
        = new QVSymbolButton(QStringLiteral("xmark.circle.fill"), QVPalette::tertiary(), 12, QSize(16, 16), box);
    m_clearSearch->setAccessibleName(QStringLiteral("Clear search"));
    m_clearSearch->hide();
    boxRow->addWidget(m_clearSearch);
    connect(m_clearSearch, &QAbstractButton::clicked, this, [this] { setQuery(QString()); });
    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text == m_query)
            return;
        m_query = text;
        m_clearSearch->setVisible(!m_query.isEmpty());
        updateList();
    });
    row->addWidget(box, 0, Qt::AlignVCenter);
    // Focus changes of the field restyle its box. The field is captured by
    // value: focus also moves while the page itself is being destroyed.
    connect(qApp, &QApplication::focusChanged, box,
        [box, search = m_search](QWidget*, QWidget* now) { static_cast<SearchBox*>(box)->setFocused(now == search); });

    m_scope = new PortScopeControl(m_showAll, bar);
    connect(m_scope, &PortScopeControl::showAllListenersChanged, this, [this](bool showAll) {
        // Set before the setting is written: the valueChanged handler in the constructor compares
        // against m_showAll and leaves the update to this slot.
        m_showAll = showAll;
        m_settings.setValue(showAllListenersKey(), showAll);
        updateList();
    });
    row->addWidget(m_scope, 0, Qt::AlignVCenter);

    auto* scan = new ScanButton(bar);
    m_scanButton = scan;
    connect(scan, &QAbstractButton::clicked, this, [this] { m_store.refreshPorts(true); });
    row->addWidget(scan, 0, Qt::AlignVCenter);
    return bar;
}

// Goes through the field, so typing, the clear button and callers share the textChanged handler,
// which stores the query and updates the list. Setting the text already there emits nothing.
void PortsView::setQuery(const QString& query) { m_search->setText(query); }

// Column changes are handled at once, so cards do not lag behind the space reserved for them;
// other resizes and layout requests are gathered into one later pass. The event is passed on in
// either case.
bool PortsView::eventFilter(QObject* watched, QEvent* event)
{
    // The column moved or the view changed size: the cards follow, and others may now be in view.
    if (watched == m_cardColumn && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
        placeCards();
    else if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)
        placeCardsSoon();
    return QWidget::eventFilter(watched, event);
}

void PortsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A spontaneous show comes from the window system, as when a minimised window is restored, and
    // starts no scan; being shown by the application does.
    if (!event->spontaneous())
        m_store.refreshPorts(true);
}

void PortsView::onScanCompleted()
{
    // A scan that succeeded ends the dismissal: the same error later shows again.
    if (!m_store.portScanError())
        m_dismissedScanError.reset();
    updateOverview();
    updateBanners();
}

void PortsView::updateOverview()
{
    const QList<LocalPort>& ports = m_store.localPorts();
    const bool scanned = m_store.lastPortScanAt().has_value();
    const bool failed = m_store.portScanError().has_value();
    const QList<qint64>& occupied = m_store.occupiedPorts();
    // The counts and the next free port are worked out again only when one of their inputs differs
    // from the copy kept with them. A call that merely follows the start or end of a scan reuses
    // them.
    if (!m_overview || !(m_overview->from == ports) || m_overview->occupied != occupied
        || m_overview->scanned != scanned || m_overview->failed != failed) {
        const QList<LocalPort> development = m_store.developmentPorts();
        m_overview = Overview { ports, occupied, scanned, failed, int(development.size()),
            PortsPageModel::runningProjectCount(development),
            m_store.nextAvailablePort(PortsPageModel::nextFreeRangeStart, PortsPageModel::nextFreeRangeEnd) };
    }
    m_statusDot->setColor(m_overview->developmentPorts == 0 ? QVTheme::idle() : QVTheme::working());
    QVNumericText::setText(m_summary, PortsPageModel::projectSummary(m_overview->runningProjects));
    QVNumericText::setText(m_portCount, PortsPageModel::developmentPortsText(m_overview->developmentPorts));

    const bool refreshing = m_store.isRefreshingPorts();
    m_scanSpinner->setVisible(refreshing);
    if (refreshing) {
        m_scanStatus->setText(QStringLiteral("Scanning"));
        m_scanStatus->show();
    } else if (const auto at = m_store.lastPortScanCompletedAt()) {
        m_scanStatus->setText(QStringLiteral("Updated ") + DateHelpers::ageString(at, QDateTime::currentDateTime())
            + QStringLiteral(" ago"));
        m_scanStatus->show();
    } else {
        m_scanStatus->hide();
    }

    const auto next = PortsPageModel::nextFreePort(scanned, failed, m_overview->nextFree);
    m_nextFreeMessage->setVisible(!next.port);
    m_nextFreeRow->setVisible(next.port.has_value());
    m_nextFreeMessage->setText(next.message);
    // The colon makes :3000 out of 3000. updateCopied reads this label and cuts that one character
    // off again, so it has to run after the text is set.
    if (next.port)
        QVNumericText::setText(m_nextFreePort, QLatin1Char(':') + QString::number(*next.port));
    updateCopied();
}

// Brings the scan and stop banners in line with the store's errors. A banner whose message still
// holds is left standing, so repeated calls do not rebuild it; a changed message replaces it.
void PortsView::updateBanners()
{
    const std::optional<QString> scanError = m_store.portScanError();
    // The dismissal is remembered as text, so a scan error with another message shows even though
    // an earlier one was dismissed.
    const bool showScan = scanError && scanError != m_dismissedScanError;
    if (m_scanBanner && (!showScan || m_scanBanner->message() != *scanError)) {
        m_scanBanner->hide();
        // Deleted later because the banner's own dismiss callback can lead here, while the banner
        // is still in use. Hiding it first takes it out of sight without waiting for the event
        // loop.
        m_scanBanner->deleteLater();
        m_scanBanner = nullptr;
    }
    if (showScan && !m_scanBanner) {
        const QString text = *scanError;
        m_scanBanner = new ErrorBanner(text, [this, text] {
            m_dismissedScanError = text;
            updateBanners();
        });
        m_scanBanner->setObjectName(QStringLiteral("scanErrorBanner"));
        m_bannerColumn->insertWidget(0, m_scanBanner);
    }

    const std::optional<QString> stopError = m_store.portActionError();
    // Unlike a scan error, a stop error is not remembered as dismissed here: its banner asks the
    // store to clear it, and goes when updateBanners finds the error gone.
    if (m_stopBanner && (!stopError || m_stopBanner->message() != *stopError)) {
        m_stopBanner->hide();
        m_stopBanner->deleteLater();
        m_stopBanner = nullptr;
    }
    if (stopError && !m_stopBanner) {
        // A process that ignored the request to stop can be ended without asking.
        m_stopBanner = m_store.unstoppedPort()
            ? new ErrorBanner(
                *stopError, [this] { m_store.clearPortActionError(); }, [this] { m_store.forceStopPort(); },
                QStringLiteral("Force Stop"))
            : new ErrorBanner(*stopError, [this] { m_store.clearPortActionError(); });
        m_stopBanner->setObjectName(QStringLiteral("stopErrorBanner"));
        m_bannerColumn->addWidget(m_stopBanner);
    }
}

// Shows why opening a link or revealing a folder failed. The earlier banner goes first whatever
// the outcome, so at most one stands, and a success simply clears it. Dismissing the banner uses
// that same path.
void PortsView::showHandOff(const Status& outcome)
{
    if (m_handOffBanner) {
        m_handOffBanner->hide();
        m_handOffBanner->deleteLater();
        m_handOffBanner = nullptr;
    }
    if (outcome)
        return;
    m_handOffBanner = new ErrorBanner(outcome.error(), [this] { showHandOff(Status::success()); });
    m_handOffBanner->setObjectName(QStringLiteral("handOffBanner"));
    m_bannerColumn->addWidget(m_handOffBanner);
}

// Works in two stages, each redone only when needed. New ports or a new scope rebuild the scoped
// list and then the filtered one; a new query keeps the scoped list and filters it again; with
// nothing changed the previous result stays. updateList can therefore call this every time, even
// after a mere expansion.
void PortsView::deriveLists()
{
    const QList<LocalPort>& ports = m_store.localPorts();
    const bool rescope = !m_derived || !(m_derived->from == ports) || m_derived->showAll != m_showAll;
    if (rescope) {
        m_derived = Derived { ports, m_showAll, {}, PortsPageModel::scopedPorts(ports, m_showAll), {}, {}, {} };
        // The projects in scope before the search narrows them. putAway and forgetSetAside look up
        // group ids here, so keyOf has to yield the ids that projectGroups gives its groups.
        for (const LocalPort& port : std::as_const(m_derived->scoped))
            m_derived->scopedGroups.insert(PortProjectGroup::keyOf(port));
    } else if (m_derived->query == m_query) {
        return;
    }
    m_derived->query = m_query;
    m_derived->visible = PortsPageModel::visiblePorts(m_derived->scoped, m_query);
    m_derived->groups = PortsPageModel::projectGroups(m_derived->visible);
}

// Either shows a placeholder and no cards, or updates the cards in a fixed order: note the old
// places, replace the groups, update or put away the existing cards, measure, place, then start
// the motion. New cards are not made here but in placeCards, for the part of the list near the
// view.
void PortsView::updateList()
{
    deriveLists();
    const QList<LocalPort>& scoped = m_derived->scoped;
    const QList<LocalPort>& visible = m_derived->visible;
    const bool searching = PortsPageModel::isSearching(m_query);
    m_listHeader->setTitle(PortsPageModel::listTitle(m_showAll));
    m_listHeader->setSubtitle(
        PortsPageModel::listSubtitle(m_showAll, searching, int(visible.size()), int(scoped.size())));
    m_scanButton->setEnabled(!m_store.isRefreshingPorts());
    static_cast<ScanButton*>(m_scanButton)->setBusy(m_store.isRefreshingPorts());

    const QList<PortProjectGroup> groups = m_derived->groups;
    std::optional<QVState> state;
    // Loading is for the time before a first scan. Once there is a last scan time, a refresh
    // leaves the list or the empty state in view.
    if (m_store.isRefreshingPorts() && !m_store.lastPortScanAt()) {
        state = QVState::loading(QStringLiteral("Finding local projects\u2026"));
    } else if (groups.isEmpty()) {
        const auto empty = PortsPageModel::emptyState(m_showAll, searching);
        state = QVState::empty(empty.title, empty.message, QStringLiteral("network.slash"));
    }

    if (state) {
        for (PortProjectCard* card : std::as_const(m_cards))
            putAway(card);
        m_cards.clear();
        // placeCards returns early when m_groups is empty, which keeps it from reading the emptied
        // m_tops.
        m_groups.clear();
        m_indexOf.clear();
        m_tops.clear();
        m_cardColumn->hide();
        forgetSetAside();
        if (!m_placeholder) {
            m_placeholder = new StateView(*state);
            auto* panel = new QVSurface(QVSurface::Kind::Panel, 12);
            panel->setObjectName(QStringLiteral("portsPlaceholder"));
            panel->setContent(m_placeholder, 20);
            m_listColumn->addWidget(panel);
        }
        m_placeholder->setState(*state);
        return;
    }
    if (m_placeholder) {
        QWidget* panel = m_placeholder->parentWidget();
        m_listColumn->removeWidget(panel);
        panel->hide();
        panel->deleteLater();
        m_placeholder = nullptr;
    }
    m_cardColumn->show();

    // A new order of projects moves the cards: where they stand now, then
    // where they land once the column is laid out again.
    QStringList order;
    for (const PortProjectGroup& group : groups)
        order.append(group.id);
    QStringList before;
    for (const PortProjectGroup& group : std::as_const(m_groups))
        before.append(group.id);
    // True as well when a project comes or goes: a, b turning into a, b, c counts as a new order.
    const bool reordered = order != before;
    QHash<QString, QRect> places;
    // Has to run while m_groups, m_tops and the geometries still describe the old list, because
    // cardRows walks them. Passing the new order as unpictured leaves pictures for the projects
    // missing from it.
    if (reordered) {
        for (const PortProjectCard* card : std::as_const(m_cards))
            places.insert(card->group().id, card->geometry());
        // Only the cards that leave are painted from how they stand now.
        m_cardMotion->capture(cardRows({}, QSet<QString>(order.cbegin(), order.cend())));
    }

    m_groups = groups;
    m_indexOf.clear();
    m_indexOf.reserve(groups.size());
    for (qsizetype i = 0; i < groups.size(); ++i)
        m_indexOf.insert(groups.at(i).id, i);
    // Cards are kept per project and rows per endpoint: listeners of other
    // projects coming and going must not take the keyboard or a screen
    // reader's place away from the card the user is in.
    QList<PortProjectCard*> cards;
    for (PortProjectCard* card : std::as_const(m_cards)) {
        const auto index = m_indexOf.constFind(card->group().id);
        if (index == m_indexOf.constEnd()) {
            putAway(card);
            continue;
        }
        // Updated in place before measureCards runs, which asks the card for its new height. While
        // searching, the third argument forces the card open whatever m_expanded says.
        card->setGroup(groups.at(*index), m_expanded.contains(card->group().id), searching, m_copy->value());
        cards.append(card);
    }
    std::sort(cards.begin(), cards.end(), [this](const PortProjectCard* a, const PortProjectCard* b) {
        return m_indexOf.value(a->group().id) < m_indexOf.value(b->group().id);
    });
    m_cards = cards;
    forgetSetAside();
    measureCards();
    // The column is laid out now, so the cards that come into view are made
    // in their places before the new places are taken for the motion.
    QVPageTransition::settleLayouts(this);
    placeCards();
    if (reordered)
        m_cardMotion->start(cardRows(places, {}));
}

// A card that exists answers for itself. For one not made, the height is the header height learned
// so far plus the body, counted as open if a search is on or the user expanded it, the same two
// conditions makeCard passes on.
int PortsView::cardHeight(qsizetype index, const PortProjectCard* card) const
{
    if (card)
        return card->sizeHint().height();
    const PortProjectGroup& group = m_groups.at(index);
    const bool open = PortsPageModel::isSearching(m_query) || m_expanded.contains(group.id);
    return m_headerHeight + PortProjectCard::bodyHeight(group, open);
}

// m_tops gets one entry more than there are groups: the top of each card, then the bottom of the
// last without the spacing after it. Heights of 100, 150 and 80 with a spacing of 12 give 0, 112,
// 274 and 354. The extra entry lets placeCards read index + 1 for the last card too.
void PortsView::measureCards()
{
    QHash<QString, const PortProjectCard*> made;
    for (const PortProjectCard* card : std::as_const(m_cards))
        made.insert(card->group().id, card);
    const int spacing = m_listColumn->spacing();
    m_tops.resize(m_groups.size() + 1);
    int top = 0;
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        m_tops[i] = top;
        top += cardHeight(i, made.value(m_groups.at(i).id)) + spacing;
    }
    const int height = m_groups.isEmpty() ? 0 : top - spacing;
    m_tops[m_groups.size()] = height;
    // Comes after the last write to m_tops: a change of height can reach placeCards at once
    // through eventFilter.
    m_cardColumn->setFixedHeight(height);
}

// A card set aside by a search is taken back and brought up to date, its signals still connected;
// otherwise a new one is made and connected. Either way it comes back hidden and not yet in its
// place, both of which placeCards sees to.
PortProjectCard* PortsView::makeCard(const PortProjectGroup& group, bool searching)
{
    if (PortProjectCard* card = m_setAside.take(group.id)) {
        card->setGroup(group, m_expanded.contains(group.id), searching, m_copy->value());
        return card;
    }
    auto* card
        = new PortProjectCard(group, m_home, m_expanded.contains(group.id), searching, m_copy->value(), m_content);
    connect(card, &PortProjectCard::expansionToggled, this, &PortsView::setExpanded);
    connect(card, &PortProjectCard::copyRequested, this, &PortsView::copy);
    connect(card, &PortProjectCard::openRequested, this, [this](const QUrl& url) {
        m_desktop.openUrlReporting(url, this, [this](const Status& opened) { showHandOff(opened); });
    });
    connect(card, &PortProjectCard::revealRequested, this, [this](const QString& folder) {
        m_desktop.revealReporting(folder, this, [this](const Status& shown) { showHandOff(shown); });
    });
    connect(card, &PortProjectCard::stopRequested, this, &PortsView::requestStop);
    return card;
}

// Runs on each scroll step, after layout changes and when updateList has groups to show. It drops
// cards far from the view, makes those missing near it, measures again if an estimate was off, and
// gives the remaining cards their places. m_cards comes out in list order.
void PortsView::placeCards()
{
    m_placeQueued = false;
    if (m_groups.isEmpty())
        return;
    const QWidget* viewport = m_scrollArea->viewport();
    const QRect seen(m_cardColumn->mapFrom(viewport, QPoint(0, 0)), viewport->size());
    // A screenful beyond each edge is made: scrolling, and Tab on to the
    // next card, meet cards that exist. Cards go once twice as far off.
    const int margin = std::max(600, window()->height());
    // Counts the card tops at or above y, leaving out the closing entry. With tops 0, 112 and 274,
    // y = 200 gives 2, and the card reaching across 200 is number 1, which is why first subtracts
    // one. For y = 300 the result 3 serves as the exclusive end. A y above the list gives 0, hence
    // the max.
    const auto firstBelow = [this](int y) {
        return qsizetype(std::upper_bound(m_tops.cbegin(), m_tops.cend() - 1, y) - m_tops.cbegin());
    };
    const qsizetype first = std::max<qsizetype>(0, firstBelow(seen.top() - margin) - 1);
    const qsizetype last = firstBelow(seen.bottom() + margin);
    // With a 900 px window, cards are made within 900 px of the view and dropped beyond 1800. The
    // gap keeps small scrolls back and forth from making and deleting the same card.
    const int keepTop = seen.top() - 2 * margin;
    const int keepBottom = seen.bottom() + 2 * margin;

    const QWidget* focused = QApplication::focusWidget();
    QHash<qsizetype, PortProjectCard*> made;
    for (PortProjectCard* card : std::as_const(m_cards)) {
        const qsizetype index = m_indexOf.value(card->group().id);
        const bool far = m_tops.at(index + 1) < keepTop || m_tops.at(index) > keepBottom;
        // A card holding the keyboard stays however far off it is, since deleting it would take
        // the focus away. The others can go: their expansion lives in m_expanded, and a new card
        // starts from it.
        if (far && !(focused && card->isAncestorOf(focused))) {
            card->hide();
            card->deleteLater();
            continue;
        }
        made.insert(index, card);
    }
    const bool searching = PortsPageModel::isSearching(m_query);
    bool madeNew = false;
    bool remeasure = false;
    for (qsizetype i = first; i < last; ++i) {
        if (made.contains(i))
            continue;
        PortProjectCard* card = makeCard(m_groups.at(i), searching);
        const int estimate = cardHeight(i, nullptr);
        const int height = card->sizeHint().height();
        if (height != estimate) {
            // The body height is taken as exact, so the whole difference is put down to the header
            // and corrects the estimate for cards still to come. If 60 was assumed and the card is
            // 4 px taller than estimated, m_headerHeight becomes 64, and the tops worked out with
            // 60 are measured again.
            m_headerHeight += height - estimate;
            remeasure = true;
        }
        made.insert(i, card);
        madeNew = true;
    }
    // Search-hidden cards of projects now shown but out of view are made anew when reached.
    for (auto it = m_setAside.begin(); it != m_setAside.end();) {
        if (!m_indexOf.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->deleteLater();
        it = m_setAside.erase(it);
    }
    QList<qsizetype> indices = made.keys();
    std::sort(indices.begin(), indices.end());
    m_cards.clear();
    for (const qsizetype index : std::as_const(indices))
        m_cards.append(made.value(index));
    // m_cards is complete by now, as measureCards uses the real heights of the cards in it.
    if (remeasure)
        measureCards();

    const QRect column = m_cardColumn->geometry();
    for (const qsizetype index : std::as_const(indices)) {
        PortProjectCard* card = made.value(index);
        card->setGeometry(column.left(), column.top() + m_tops.at(index), column.width(), cardHeight(index, card));
        // Shown after it has its geometry, so a new card does not flash up in a corner first.
        if (card->isHidden())
            card->show();
    }
    if (!madeNew)
        return;
    // New cards join the keyboard's order where they stand, after the toolbar.
    QWidget* previous = m_scanButton;
    for (const PortProjectCard* card : std::as_const(m_cards)) {
        for (QWidget* control : card->focusOrder()) {
            // Links the scan button to the first card's controls and each control to the next,
            // across card borders.
            QWidget::setTabOrder(previous, control);
            previous = control;
        }
    }
}

// Gathers requests into one pass when the event loop comes round again. placeCards clears the
// flag, also when called directly; a pass already queued then still runs.
void PortsView::placeCardsSoon()
{
    if (m_placeQueued)
        return;
    m_placeQueued = true;
    QTimer::singleShot(0, this, &PortsView::placeCards);
}

// The caller removes the card from m_cards. Since m_derived decides its fate, deriveLists has to
// have run for the current ports first; a card set aside comes back through makeCard or is deleted
// by forgetSetAside or placeCards.
void PortsView::putAway(PortProjectCard* card)
{
    card->hide();
    // Hidden only by the search: its project still runs.
    if (m_derived && m_derived->scopedGroups.contains(card->group().id))
        m_setAside.insert(card->group().id, card);
    else
        card->deleteLater();
}

// Deletes the waiting cards whose projects have left the scope, because the project ended or the
// scope changed. The others wait on.
void PortsView::forgetSetAside()
{
    for (auto it = m_setAside.begin(); it != m_setAside.end();) {
        if (m_derived && m_derived->scopedGroups.contains(it.key())) {
            ++it;
            continue;
        }
        it.value()->deleteLater();
        it = m_setAside.erase(it);
    }
}

// Lists every project of m_groups with its place and, for cards that exist, a picture of the part
// that can be seen. `from` holds earlier places by id; ids in `unpictured` get a place without a
// picture, which saves painting them. The result is empty while the page is hidden or motion is
// reduced.
QList<QVListMotion::Row> PortsView::cardRows(const QHash<QString, QRect>& from, const QSet<QString>& unpictured) const
{
    QList<QVListMotion::Row> rows;
    if (!isVisible() || QVMotion::reduceMotion())
        return rows;
    QHash<QString, PortProjectCard*> made;
    for (PortProjectCard* card : m_cards)
        made.insert(card->group().id, card);
    const QRect column = m_cardColumn->geometry();
    for (qsizetype i = 0; i < m_groups.size(); ++i) {
        PortProjectCard* card = made.value(m_groups.at(i).id);
        // A card not made is out of sight: it moves, unseen, from where it stood.
        if (!card) {
            rows.append({ m_groups.at(i).id,
                QRect(column.left(), column.top() + m_tops.at(i), column.width(), cardHeight(i, nullptr)) });
            continue;
        }
        if (unpictured.contains(card->group().id)) {
            rows.append({ card->group().id, card->geometry() });
            continue;
        }
        // A card of thousands of rows is as tall as a hundred screens: it is
        // pictured where it can be seen, in its place and on its way there
        // from `from` (the last screenful of the way at most).
        const QWidget* host = card->parentWidget();
        const QRect seen = seenPart(host);
        const QRect place = card->geometry();
        QRect shown = seen;
        if (const auto it = from.constFind(card->group().id); it != from.constEnd()) {
            // travel leads from the new place back to the old. A tall card going from y 100 to y
            // 500 in a 600 px view shows its first 100 px at the end but its first 500 at the
            // start; shifting the seen area by 400 and uniting the two covers both. The clamp
            // limits the shift to one view size, so a long way does not make a huge picture.
            const QPoint travel = it->topLeft() - place.topLeft();
            shown |= seen.translated(-std::clamp(travel.x(), -seen.width(), seen.width()),
                -std::clamp(travel.y(), -seen.height(), seen.height()));
        }
        const QRect part = shown.translated(-place.topLeft()) & card->rect();
        rows.append({ card->group().id, place, QVPageTransition::snapshot(card, card->parentWidget(), part).picture,
            part.topLeft() });
    }
    return rows;
}

void PortsView::updateCopied()
{
    // Cards set aside are left out; makeCard hands them the current value when they return.
    for (PortProjectCard* card : std::as_const(m_cards))
        card->setCopiedValue(m_copy->value());
    // The label reads :3000, so mid(1) leaves 3000 and the text looked for is PORT=3000. The
    // button therefore shows Copied only while the copied text belongs to the port in the label;
    // an empty label, before a port was found, does not count.
    const bool copied = !m_nextFreePort->text().isEmpty()
        && m_copy->isCopied(QStringLiteral("PORT=") + m_nextFreePort->text().mid(1));
    m_nextFreeCopy->setTitle(copied ? QStringLiteral("Copied") : QStringLiteral("Copy"));
    m_nextFreeCopy->setSymbol(copied ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"));
    m_nextFreeCopy->setTone(copied ? PortControlButton::Tone::Success : PortControlButton::Tone::Accent);
}

// updateList hands the new state back to the card through setGroup. An id leaves m_expanded only
// on a collapse, so a project that ends and returns with the same id is expanded as before.
void PortsView::setExpanded(const QString& groupId, bool expanded)
{
    if (expanded)
        m_expanded.insert(groupId);
    else
        m_expanded.remove(groupId);
    updateList();
}

void PortsView::copy(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    m_copy->acknowledge(text);
}

void PortsView::requestStop(const LocalPort& listener)
{
    // The dialog names the process as the latest scan knows it.
    LocalPort named = listener;
    // Matches by id. A listener the latest scan no longer has keeps the details the card passed
    // in.
    for (const LocalPort& port : m_store.localPorts()) {
        if (port.id() == listener.id()) {
            named = port;
            break;
        }
    }
    if (m_stopDialog) {
        // Cut off first: rejecting emits finished, and finishStop would clear m_pendingStop, which
        // from the next lines on belongs to the new dialog.
        m_stopDialog->disconnect(this);
        m_stopDialog->reject();
        m_stopDialog->deleteLater();
    }
    m_pendingStop = named;
    auto* dialog
        = new PortStopDialog(named, PortsPageModel::stopConfirmationMessage(named, m_store.localPorts()), this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::finished, this, [this](int result) { finishStop(result == QDialog::Accepted); });
    m_stopDialog = dialog;
    dialog->open();
}

void PortsView::finishStop(bool confirmed)
{
    // Taken out and cleared before the store is called, so one confirmation leads to one stop at
    // most and a refusal leaves nothing pending.
    const std::optional<LocalPort> target = m_pendingStop;
    m_pendingStop.reset();
    if (confirmed && target)
        m_store.stopPort(*target);
}
