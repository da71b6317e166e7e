/*
 * Lays the palette over its parent and ties the search field, the command model and the list
 * together. Store and account signals rebuild the commands and typing filters them; both reset the
 * model, after which updateResults() sizes the panel and resizeEvent() centres it. The model owns
 * the selection and showSelection() copies it to the list. Return and a click on a row end in
 * run(), Escape and a click on the backdrop in close(), and m_finished lets just one of them take
 * effect. The shadow is painted by this widget around the panel, not by the panel.
 */
#include "ui/commandpalette/commandpaletteview.h"

#include "store/appstore.h"
#include "support/datehelpers.h"
#include "sync/cloudaccount.h"
#include "ui/commandpalette/commandpalettedelegate.h"
#include "ui/commandpalette/commandpalettemodel.h"
#include "ui/components/qvfocusstops.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/components/stateview.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int panelWidth = 480;
constexpr int maximumListHeight = 320;
// Twelve layers, each 2.2 px wider than the last, reach 26.4 px, which shadowExtent() rounds up to
// 27. Painting, repainting and picturing all take their margins from these values.
constexpr int shadowLayers = 12;
constexpr qreal shadowSpread = 2.2;
constexpr int shadowDrop = 10;
// How far the shadow reaches past the panel's edges.
int shadowExtent() { return int(std::ceil(shadowLayers * shadowSpread)); }

// Shared by paintEvent() and layers(), so the dimming during the transition matches the one
// painted afterwards.
QColor backdrop() { return QColor::fromRgbF(0, 0, 0, 0.38f); }

// The panel's raised surface with its soft shadow.
class PalettePanel final : public QWidget {
public:
    explicit PalettePanel(QWidget* parent)
        : QWidget(parent)
    {
        setFixedWidth(panelWidth);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QVMaterial::surface(painter, QRectF(rect()), 14, QVCanvas::surfaceRaised(), QVCanvas::hairline(), 0.5);
    }
};

QWidget* divider(QWidget* parent)
{
    auto* line = new QWidget(parent);
    line->setFixedHeight(1);
    // A plain QWidget paints no background of its own as a child; with this flag Qt fills it with
    // the palette's Window colour set below.
    line->setAutoFillBackground(true);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, QVCanvas::hairline());
    line->setPalette(palette);
    return line;
}

// The key's glyph leads the text ("↵ run"): a symbol beside it would show it twice.
QWidget* legend(const QString& text, QWidget* parent)
{
    return QVLabels::make(text, QVFont::style(QVFont::TextStyle::Caption2), QVPalette::secondary(), parent);
}

} // namespace

CommandPaletteView::CommandPaletteView(AppStore& store, CloudAccount& account, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_account(account)
    , m_model(new CommandPaletteModel(this))
    , m_panel(new PalettePanel(this))
{
    setObjectName(QStringLiteral("commandPalette"));
    setAccessibleName(QStringLiteral("Command palette"));
    auto* column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(12, 12, 12, 12);
    searchRow->setSpacing(8);
    auto* glass = new QLabel(m_panel);
    glass->setPixmap(QVIcons::pixmap(QStringLiteral("magnifyingglass"), 14, QVPalette::secondary(), 2.0));
    glass->setFixedSize(14, 14);
    glass->setScaledContents(true);
    searchRow->addWidget(glass);
    m_search = new QLineEdit(m_panel);
    m_search->setPlaceholderText(QStringLiteral("Type a command…"));
    m_search->setAccessibleName(QStringLiteral("Search commands"));
    m_search->setFrame(false);
    m_search->setFont(QVFont::style(QVFont::TextStyle::Body));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; }"));
    // The filter sees the arrows, Return and Escape before the line edit does, so they drive the
    // list while the cursor stays in the text.
    m_search->installEventFilter(this);
    searchRow->addWidget(m_search, 1);
    m_clear
        = new QVSymbolButton(QStringLiteral("xmark.circle.fill"), QVPalette::tertiary(), 13, QSize(20, 20), m_panel);
    m_clear->setAccessibleName(QStringLiteral("Clear search"));
    qvHover(m_clear, 6);
    m_clear->hide();
    connect(m_clear, &QAbstractButton::clicked, m_search, &QLineEdit::clear);
    searchRow->addWidget(m_clear);
    column->addLayout(searchRow);
    column->addWidget(divider(m_panel));

    m_results = new QStackedWidget(m_panel);
    auto* listBox = new QWidget(m_results);
    auto* listMargins = new QVBoxLayout(listBox);
    listMargins->setContentsMargins(6, 6, 6, 6);
    m_list = new QListView(listBox);
    listMargins->addWidget(m_list);
    m_list->setAccessibleName(QStringLiteral("Commands"));
    m_list->setModel(m_model);
    m_list->setItemDelegate(new CommandPaletteDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Mouse and keyboard must not change the list's own selection, since it mirrors the model's.
    // showSelection() still sets it through the selection model, which this mode does not block.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setFocusPolicy(Qt::NoFocus);
    // Without tracking, entered() would fire only while a mouse button is held, and hovering would
    // not move the highlight.
    m_list->setMouseTracking(true);
    m_list->setStyleSheet(QStringLiteral(
        "QListView { background: transparent; }"
        "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(255, 255, 255, 46); border-radius: 3px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    connect(m_list, &QListView::entered, this,
        [this](const QModelIndex& index) { m_model->select(index.data(CommandPaletteModel::IdRole).toString()); });
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        // runSelected() runs whatever the model has selected, so the clicked row has to be
        // selected first.
        m_model->select(index.data(CommandPaletteModel::IdRole).toString());
        runSelected();
    });
    // The order of the two pages matters: updateResults() and showsEmptyState() take index 0 for
    // the list and 1 for the empty state.
    m_results->addWidget(listBox);
    auto* empty = new StateView(
        QVState::empty(QStringLiteral("No matching commands"), std::nullopt, QStringLiteral("magnifyingglass")), {},
        m_results);
    m_results->addWidget(empty);
    column->addWidget(m_results);
    column->addWidget(divider(m_panel));

    auto* footer = new QHBoxLayout;
    footer->setContentsMargins(8, 8, 8, 8);
    footer->setSpacing(16);
    footer->addWidget(legend(QStringLiteral("↑↓ navigate"), m_panel));
    footer->addWidget(legend(QStringLiteral("↵ run"), m_panel));
    footer->addWidget(legend(QStringLiteral("esc close"), m_panel));
    footer->addStretch(1);
    column->addLayout(footer);

    connect(m_search, &QLineEdit::textChanged, this, [this](const QString& text) {
        m_clear->setVisible(!text.isEmpty());
        // The query goes first, because updateResults() measures the rows that are left after
        // filtering.
        m_model->setQuery(text);
        updateResults();
    });
    connect(m_model, &CommandPaletteModel::selectionChanged, this, &CommandPaletteView::showSelection);
    // A reset clears the list's selection while the highlighted row stays.
    connect(m_model, &QAbstractItemModel::modelReset, this, &CommandPaletteView::showSelection);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, &CommandPaletteView::showSelection);
    // The list follows the stores while the palette is open.
    connect(&m_store, &AppStore::snapshotChanged, this, &CommandPaletteView::reloadCommands);
    connect(&m_store, &AppStore::localPortsChanged, this, &CommandPaletteView::reloadCommands);
    connect(&m_store, &AppStore::selectedUsageDayChanged, this, &CommandPaletteView::reloadCommands);
    connect(&m_account, &CloudAccount::accessTokenChanged, this, &CommandPaletteView::reloadCommands);

    reloadCommands();
    // The field starts empty, so textChanged has not fired yet. Setting the empty query here is
    // what selects the first command.
    m_model->setQuery(QString());
    updateResults();
    showSelection();
    m_list->scrollToTop();
    if (parent)
        setGeometry(parent->rect());
    m_search->setFocus();
    // A click or an accessibility action can still hand focus to a control behind the backdrop.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
        // A null widget means that no control of the application has focus, and other windows keep
        // theirs. Calling setFocus() brings this handler back with the search field as the new
        // widget, which is a descendant, so it does not loop. Once m_finished is set, focus may go
        // elsewhere.
        if (now && !m_finished && isVisible() && now->window() == window() && !isAncestorOf(now))
            m_search->setFocus(Qt::OtherFocusReason);
    });
}

PaletteInputs CommandPaletteView::inputs(const AppStore& store, const CloudAccount& account)
{
    PaletteInputs inputs;
    inputs.developmentPorts = store.developmentPorts();
    inputs.nextFreePort = store.nextAvailablePort(CommandPalette::nextPortFrom, CommandPalette::nextPortTo);
    // Both times are reduced to the start of their day, so a selected day counts as today whatever
    // its time of day.
    inputs.selectedDayIsToday
        = DateHelpers::startOfDay(store.selectedUsageDay()) == DateHelpers::startOfDay(QDateTime::currentDateTime());
    inputs.signedIn = account.isSignedIn();
    inputs.workingAgents = store.snapshot().workingAgents();
    return inputs;
}

void CommandPaletteView::reloadCommands()
{
    m_model->setCommands(CommandPalette::build(inputs(m_store, m_account)));
    updateResults();
}

void CommandPaletteView::updateResults()
{
    const bool empty = m_model->rowCount() == 0;
    m_results->setCurrentIndex(empty ? 1 : 0);
    if (empty) {
        m_results->setFixedHeight(160);
    } else {
        // The 12 px are the 6 px margins above and below the list. With rows of 44 px, three rows
        // give 12 + 132 = 144. After the seventh the sum is 320 and the loop stops, so a long list
        // is not measured to its end.
        int height = 12;
        for (int row = 0; row < m_model->rowCount() && height < maximumListHeight; ++row)
            height += m_list->sizeHintForRow(row);
        m_results->setFixedHeight(std::min(height, maximumListHeight));
    }
    m_panel->adjustSize();
    // The panel's height may have changed, so it is centred again. The handler ignores its
    // argument, which is why null works here; code added there must not read the event.
    resizeEvent(nullptr);
}

void CommandPaletteView::showSelection()
{
    const int row = m_model->selectedRow();
    // The keyboard stays in the search field; the highlighted command is
    // the list's selection, which is what assistive technology reads.
    const QModelIndex index = row >= 0 ? m_model->index(row) : QModelIndex();
    if (index.isValid())
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    else
        m_list->selectionModel()->clear();
    // The first row scrolls to the very top, margin included, and later rows are centred. With
    // nothing selected the scroll position is left alone.
    if (row == 0)
        m_list->scrollToTop();
    else if (row > 0)
        m_list->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

bool CommandPaletteView::showsEmptyState() const { return m_results->currentIndex() == 1; }

void CommandPaletteView::runSelected()
{
    // An empty list, or a selected id that the query has filtered out, gives null, and the palette
    // stays open.
    if (const PaletteCommand* command = m_model->selected())
        run(*command);
}

void CommandPaletteView::run(const PaletteCommand& command)
{
    // A second Return or click before the palette is gone must not run anything again.
    if (m_finished)
        return;
    // Set before the store is told, so that anything this sets off which calls run() or close()
    // again returns at once. It also stops the focus handler from pulling focus back.
    m_finished = true;
    // The reference can lead into the model's filtered list, which a reload replaces. The copy
    // keeps the command whole across the store call and the signal.
    const PaletteCommand chosen = command;
    m_store.setShowCommandPalette(false);
    Q_EMIT commandChosen(chosen);
}

// Shares m_finished with run(): after a command was chosen this does nothing, and after closing no
// command can be chosen.
void CommandPaletteView::close()
{
    if (m_finished)
        return;
    m_finished = true;
    m_store.setShowCommandPalette(false);
}

QList<QWidget*> CommandPaletteView::focusStops() const { return QVFocusStops::within(m_panel, m_search); }

// QWidget passes a child's Tab request up to its parent, so Tab from the palette's controls
// arrives here. Returning true tells Qt the move is done, and focus does not go on to the widgets
// behind.
bool CommandPaletteView::focusNextPrevChild(bool next)
{
    QVFocusStops::cycle(focusStops(), next);
    return true;
}

bool CommandPaletteView::event(QEvent* event)
{
    // Shortcuts of the window behind (page switches, refresh, quit) wait, as
    // under a modal dialog; the keys reach the palette's controls instead.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept();
        return true;
    }
    return QWidget::event(event);
}

// Returning true keeps a key from the line edit. All other keys fall through, so typing and
// editing work as usual.
bool CommandPaletteView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_search && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Up:
            m_model->moveSelection(-1);
            return true;
        case Qt::Key_Down:
            m_model->moveSelection(1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // A held Return sends repeated presses. The repeats are swallowed without running
            // anything, so just a fresh press counts.
            if (!key->isAutoRepeat())
                runSelected();
            return true;
        case Qt::Key_Escape:
            close();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Gets the keys that a focused control other than the search field leaves unhandled, so Escape and
// Return also work after tabbing away from the field.
void CommandPaletteView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        runSelected();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CommandPaletteView::mousePressEvent(QMouseEvent* event)
{
    // Presses that the panel's children ignore come up to here as well, in this widget's
    // coordinates. The test keeps a click on a bare part of the panel from closing the palette.
    if (!m_panel->geometry().contains(event->position().toPoint()))
        close();
}

void CommandPaletteView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // While layers() takes its picture the backdrop is left out, as the transition draws it as a
    // layer of its own.
    if (!m_picturing)
        painter.fillRect(rect(), backdrop());
    // A soft shadow under the panel, 10 px down.
    const int spread = shadowExtent();
    // A 480 x 300 panel gives an area of 534 x 354, 27 px more on each side, moved down by 10.
    const QRect area = m_panel->geometry().translated(0, shadowDrop).adjusted(-spread, -spread, spread, spread);
    painter.drawPixmap(area.topLeft(), shadowPicture(area.size()));
}

// A dozen antialiased fills the size of the panel cost more than the rest of
// the window's frame, so they are drawn once for each size of the panel and
// the palette paints the picture; the first frame after the reveal then costs
// no more than any other.
const QPixmap& CommandPaletteView::shadowPicture(QSize size) const
{
    const qreal ratio = devicePixelRatioF();
    // The picture is kept in device pixels: 534 x 354 at a ratio of 2 is 1068 x 708. Moving to a
    // screen with another ratio therefore redraws it even if the panel keeps its size.
    if (m_shadow.size() == size * ratio && qFuzzyCompare(m_shadow.devicePixelRatio(), ratio))
        return m_shadow;
    m_shadow = QPixmap(size * ratio);
    m_shadow.setDevicePixelRatio(ratio);
    m_shadow.fill(Qt::transparent);
    QPainter painter(&m_shadow);
    painter.setRenderHint(QPainter::Antialiasing);
    const int extent = shadowExtent();
    // The size passed in already includes the shadow's margin, so the panel's own outline lies 27
    // px inside the picture.
    const QRectF panel = QRectF(QPointF(0, 0), QSizeF(size)).adjusted(extent, extent, -extent, -extent);
    // The fills overlap. Next to the panel all twelve add up to an opacity of about 0.32, while
    // the outermost ring gets a single one of about 0.03, which makes the soft falloff. The corner
    // radius grows with the spread to keep the corners concentric.
    for (int i = 1; i <= shadowLayers; ++i) {
        const qreal spread = i * shadowSpread;
        painter.fillPath(QVMaterial::roundedRect(panel.adjusted(-spread, -spread, spread, spread), 14 + spread),
            QColor::fromRgbF(0, 0, 0, 0.5f / 16));
    }
    return m_shadow;
}

QVRevealTransition::Layers CommandPaletteView::layers(QWidget* host) const
{
    const int spread = shadowExtent();
    // Covers the panel and its shadow, with 10 px more at the bottom for the drop, cut to this
    // widget so nothing outside it is pictured.
    const QRect bounds = m_panel->geometry().adjusted(-spread, -spread, spread, spread + shadowDrop) & rect();
    if (bounds.isEmpty())
        return { backdrop(), {} };
    const qreal ratio = devicePixelRatioF();
    QPixmap picture(bounds.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    // render() calls paintEvent() before it returns, so the flag needs to be set just around it.
    // DrawChildren without the window background leaves the picture transparent around the shadow.
    m_picturing = true;
    const_cast<CommandPaletteView*>(this)->render(&picture, QPoint(), QRegion(bounds), QWidget::DrawChildren);
    m_picturing = false;
    // mapTo() requires host to be an ancestor of this widget; the rectangle is handed over in the
    // host's coordinates.
    return { backdrop(), { picture, bounds.translated(mapTo(host, QPoint(0, 0))) } };
}

void CommandPaletteView::resizeEvent(QResizeEvent*)
{
    // The panel is at least 480 px wide and as tall as its layout asks. In a 1200 x 800 view a 480
    // x 300 panel lands at (360, 250).
    const QSize size = m_panel->sizeHint().expandedTo(QSize(panelWidth, 0));
    const QRect panel(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    if (panel == m_panel->geometry())
        return;
    // The shadow reaches past the panel: where the larger one lay is painted anew.
    const int spread = shadowExtent();
    update(m_panel->geometry().adjusted(-spread, -spread, spread, spread + shadowDrop));
    m_panel->setGeometry(panel);
    update(panel.adjusted(-spread, -spread, spread, spread + shadowDrop));
}
