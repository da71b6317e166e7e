/*
 * Builds the settings window: a sidebar of sections and, beside it, one page at a time. select()
 * discards the current page and builds the chosen one, so pointers to page controls hold only
 * while their page is shown. Most controls write to Settings, whose valueChanged signal brings the
 * visible controls back in line with the stored values. The login switch differs: it follows the
 * autostart entry itself.
 */
#include "ui/settings/settingsview.h"

#include "store/appstore.h"
#include "support/refreshintervals.h"
#include "support/settings.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvlabels.h"
#include "ui/components/qvpagetransition.h"
#include "ui/components/qvpressbutton.h"
#include "ui/components/qvscrollpage.h"
#include "ui/components/qvsettingsdivider.h"
#include "ui/components/qvsettingsgroup.h"
#include "ui/components/qvsettingsheader.h"
#include "ui/components/qvsettingsrow.h"
#include "ui/components/qvstepper.h"
#include "ui/components/qvswitch.h"
#include "ui/settings/syncsettingsview.h"
#include "ui/theme/qvanimatedvalue.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvmotion.h"
#include "ui/theme/qvpalette.h"
#include "ui/window/windowchrome.h"
#include "ui/window/windowdragarea.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The sidebar buttons are created in this order and later found by qsizetype(section), so the
// order here must match the enum's numeric values, counting from 0.
constexpr std::array sections { SettingsSection::General, SettingsSection::Data, SettingsSection::Sync };

// A sidebar row whose highlight fades with an animated value between 0 and 1. The check state says
// which section is chosen; the animated value only says how strongly to paint it.
class SidebarButton final : public QVPressButton {
public:
    SidebarButton(SettingsSection section, QWidget* parent)
        : QVPressButton(parent, rowPressedScale, rowPressedOpacity)
        , m_section(section)
        , m_selected(new QVAnimatedValue(0, this))
    {
        setText(SettingsView::title(section));
        setAccessibleName(text());
        setCheckable(true);
        // Qt unchecks the sibling row when another is checked, which keeps one section selected at
        // a time.
        setAutoExclusive(true);
        setFixedHeight(34);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFont(QVFont::style(QVFont::TextStyle::Callout));
        qvHover(this, 8);
        connect(m_selected, &QVAnimatedValue::valueChanged, this, qOverload<>(&QWidget::update));
    }

protected:
    // Selection comes and goes with the state animation, whoever checks the
    // row (a click, the group's exclusivity, the view with signals blocked).
    void checkStateSet() override
    {
        // Reached through setChecked(). Qt does not call this hook for changes made inside
        // nextCheckState(), so that one has to follow the state too.
        QVPressButton::checkStateSet();
        followChecked();
    }
    void nextCheckState() override
    {
        QVPressButton::nextCheckState();
        followChecked();
    }
    void paintButton(QPainter& painter, const QRectF& rect) override
    {
        // Limited to 0…1 so the opacities below stay within their ranges whatever the animation
        // delivers.
        const qreal selected = std::clamp<qreal>(m_selected->value(), 0, 1);
        if (selected > 0)
            QVMaterial::fill(painter, rect, 8, QVPalette::white(0.07 * selected));
        const QColor color = QVPalette::withOpacity(QVPalette::primary(), 0.7 + 0.3 * selected);
        const qreal cy = rect.center().y();
        // The 12 px glyph sits in a slot 18 wide, 3 from each side. The title starts after inset,
        // slot and gap: 10 + 18 + 9 = 37.
        QVIcons::paint(painter, QRectF(rect.left() + 10 + 3, cy - 6, 12, 12), SettingsView::symbol(m_section), color);
        painter.setFont(font());
        painter.setPen(color);
        painter.drawText(rect.adjusted(10 + 18 + 9, 0, -10, 0), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    // A hidden row jumps straight to its final look, so the window does not open with a highlight
    // still fading in.
    void followChecked()
    {
        if (isVisible())
            m_selected->animateTo(isChecked() ? 1 : 0, QVMotion::state());
        else
            m_selected->jumpTo(isChecked() ? 1 : 0);
    }

    SettingsSection m_section;
    QVAnimatedValue* m_selected;
};

class VerticalHairline final : public QWidget {
public:
    explicit VerticalHairline(QWidget* parent)
        : QWidget(parent)
    {
        setFixedWidth(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(0, 0, 0.75, height()), QVCanvas::hairline());
    }
};

class Sidebar final : public QWidget {
public:
    explicit Sidebar(QWidget* parent)
        : QWidget(parent)
    {
        setFixedWidth(184);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QVCanvas::sidebar());
    }
};

QVBoxLayout* pageColumn(QWidget* content, int spacing)
{
    auto* column = new QVBoxLayout(content);
    // The side margins of 32 are counted again in the width that scrollingPage() passes on.
    column->setContentsMargins(32, 14, 32, 28);
    column->setSpacing(spacing);
    return column;
}

} // namespace

// Lays out the sidebar and the page area once; only the content of m_pageHost changes later. The
// signal connections and the first select() come last, when the widgets they use exist.
SettingsView::SettingsView(
    Settings& settings, AppStore& store, CloudAccount& account, AutostartEntry autostart, QWidget* parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_store(store)
    , m_account(account)
    , m_autostart(std::move(autostart))
    , m_trayAvailable(QSystemTrayIcon::isSystemTrayAvailable())
{
    setObjectName(QStringLiteral("settingsView"));
    setAccessibleName(QStringLiteral("Settings"));
    setFixedSize(fixedSize);
    auto* close = new QAction(this);
    close->setShortcut(QKeySequence(Qt::Key_Escape));
    // With the window-wide context Escape closes the window whichever child has the focus.
    close->setShortcutContext(Qt::WindowShortcut);
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* sidebar = new Sidebar(this);
    auto* sideColumn = new QVBoxLayout(sidebar);
    sideColumn->setContentsMargins(8, 0, 8, 12);
    sideColumn->setSpacing(2);
    auto* dragRow = new QHBoxLayout;
    dragRow->addWidget(new WindowDragArea(0, sidebar));
    auto* dragHolder = new QWidget(sidebar);
    dragHolder->setFixedHeight(WindowChrome::titleBarHeight + 8);
    dragHolder->setLayout(dragRow);
    dragRow->setContentsMargins(0, 0, 0, 0);
    sideColumn->addWidget(dragHolder);
    QLabel* heading = QVLabels::make(
        QStringLiteral("Settings"), QVFont::system(16, QFont::DemiBold), QVPalette::primary(), sidebar);
    heading->setContentsMargins(10, 0, 0, 8);
    sideColumn->addWidget(heading);
    for (const SettingsSection section : sections) {
        auto* button = new SidebarButton(section, sidebar);
        // Toggled, not clicked: assistive technologies check the button without clicking it.
        connect(button, &QAbstractButton::toggled, this, [this, section](bool checked) {
            // Changing section also toggles the previous button off; that signal is ignored, so
            // select() runs once per change.
            if (checked)
                select(section);
        });
        sideColumn->addWidget(button);
        m_sidebarButtons.append(button);
    }
    sideColumn->addStretch(1);
    QLabel* footer = QVLabels::make(QStringLiteral("Vantrel for Linux"), QVFont::style(QVFont::TextStyle::Caption2),
        QVPalette::tertiary(), sidebar);
    footer->setContentsMargins(10, 0, 0, 0);
    sideColumn->addWidget(footer);
    row->addWidget(sidebar);
    row->addWidget(new VerticalHairline(this));

    auto* pageArea = new QWidget(this);
    auto* pageColumnLayout = new QVBoxLayout(pageArea);
    pageColumnLayout->setContentsMargins(0, 0, 0, 0);
    pageColumnLayout->setSpacing(0);
    auto* pageDrag = new WindowDragArea(0, pageArea);
    pageDrag->setFixedHeight(WindowChrome::titleBarHeight);
    pageColumnLayout->addWidget(pageDrag);
    // Holds the current page. select() adds each new page here, below the strip for dragging the
    // window.
    m_pageHost = new QVBoxLayout;
    m_pageHost->setContentsMargins(0, 0, 0, 0);
    pageColumnLayout->addLayout(m_pageHost, 1);
    row->addWidget(pageArea, 1);

    // Keeps the visible controls in step with a setting changed from anywhere. The switches are
    // set silently, so showing a value does not write it back.
    connect(&m_settings, &Settings::valueChanged, this, [this](const QString& key) {
        for (const auto& [switchKey, control] : std::as_const(m_switches)) {
            if (switchKey == key)
                control->setCheckedSilently(m_settings.boolValue(key, control->property("fallback").toBool()));
        }
        // Has to come after the loop, which sets the taskbar switch from the stored value alone.
        // Without a tray followTray() then turns it on again.
        followTray();
        refreshIntervals();
    });

    m_selection = SettingsSection::Data; // makes the first select() build the page
    select(SettingsSection::General);
}

QString SettingsView::rawValue(SettingsSection section)
{
    switch (section) {
    case SettingsSection::General:
        return QStringLiteral("general");
    case SettingsSection::Data:
        return QStringLiteral("data");
    case SettingsSection::Sync:
        return QStringLiteral("sync");
    }
    return {};
}

// The inverse of rawValue(): "sync" gives Sync, and text that matches no section, the empty string
// included, gives nullopt. Searching through rawValue() keeps the two from drifting apart.
std::optional<SettingsSection> SettingsView::sectionFromRawValue(const QString& raw)
{
    for (const SettingsSection section : sections) {
        if (rawValue(section) == raw)
            return section;
    }
    return std::nullopt;
}

QString SettingsView::title(SettingsSection section)
{
    switch (section) {
    case SettingsSection::General:
        return QStringLiteral("General");
    case SettingsSection::Data:
        return QStringLiteral("Data & refresh");
    case SettingsSection::Sync:
        return QStringLiteral("Cloud sync");
    }
    return {};
}

QString SettingsView::symbol(SettingsSection section)
{
    switch (section) {
    case SettingsSection::General:
        return QStringLiteral("gearshape");
    case SettingsSection::Data:
        return QStringLiteral("arrow.triangle.2.circlepath");
    case SettingsSection::Sync:
        return QStringLiteral("icloud");
    }
    return {};
}

QString SettingsView::launchAtLoginKey() { return QStringLiteral("launchAtLogin"); }
QString SettingsView::notifyOnAgentFinishKey() { return QStringLiteral("notifyOnAgentFinish"); }

QVPressButton* SettingsView::sidebarButton(SettingsSection section) const
{
    // value() gives a null pointer for an index outside the list instead of failing.
    return m_sidebarButtons.value(qsizetype(section));
}

// Switches to a section: marks its button, takes a picture of the old page if the change is to be
// animated, drops that page and builds the new one. Selecting the section already shown leaves its
// page and control states alone.
void SettingsView::select(SettingsSection section)
{
    {
        // Without the block, checking the button would emit toggled() and enter select() again.
        // The inner scope ends the block before the page is built.
        const QSignalBlocker quiet(m_sidebarButtons.value(qsizetype(section)));
        m_sidebarButtons.value(qsizetype(section))->setChecked(true);
    }
    if (section == m_selection && m_page)
        return;
    m_selection = section;
    QVPageTransition::Snapshot outgoing;
    // There is nothing to animate for the first page or in a hidden window, and reduced motion
    // turns the transition off.
    const bool animate = m_page && isVisible() && !QVMotion::reduceMotion();
    // Must happen before the old page is hidden, since the transition draws the old page from this
    // picture.
    if (animate)
        outgoing = QVPageTransition::snapshot(m_page, this);
    if (m_page) {
        m_page->hide();
        // The old page lives on until control returns to the event loop. Hidden, it takes no space
        // in the layout meanwhile.
        m_page->deleteLater();
    }
    // These refer to controls of the page being dropped. They are cleared before the build, which
    // fills in those the new page has; the lookups return null for the rest.
    m_launchAtLogin = nullptr;
    m_launchError = nullptr;
    m_launchMend = nullptr;
    m_taskbarNote = nullptr;
    m_switches.clear();
    m_steppers.clear();
    m_intervalLabels.clear();
    switch (section) {
    case SettingsSection::General:
        m_page = buildGeneralPage();
        break;
    case SettingsSection::Data:
        m_page = buildDataPage();
        break;
    case SettingsSection::Sync:
        m_page = buildSyncPage();
        break;
    }
    m_pageHost->addWidget(m_page);
    if (animate) {
        // The new page fades in from 5 points below; the old one only fades out.
        QVPageTransition::run(this, outgoing, m_page, 5, QVMotion::navigation(), QVCanvas::canvas());
    }
}

// The width is 620 plus the two side margins of 32 from pageColumn(), 684 in all.
QWidget* SettingsView::scrollingPage(QWidget* content) { return QVScrollPage::make(content, 620 + 64); }

// Updates the note and the switch when a tray appears or goes away while the window exists. On
// other pages there is no note, hence the check.
void SettingsView::setTrayAvailable(bool available)
{
    m_trayAvailable = available;
    if (m_taskbarNote)
        m_taskbarNote->setHidden(available);
    followTray();
}

void SettingsView::followTray()
{
    // Without a tray the window could not be found again off the taskbar:
    // the switch shows what happens, on, and cannot be turned off.
    if (!m_taskbarSwitch)
        return;
    m_taskbarSwitch->setEnabled(m_trayAvailable);
    // With a tray the switch shows the stored choice, on by default. Without one it is on even if
    // false is stored; setting it silently leaves that choice in place for when a tray returns.
    m_taskbarSwitch->setCheckedSilently(!m_trayAvailable || m_settings.boolValue(QStringLiteral("showInDock"), true));
}

// Makes a switch tied to a boolean setting in both directions: a toggle writes the setting, and
// the entry in m_switches lets the valueChanged handler update the switch.
QVSwitch* SettingsView::boundSwitch(const QString& key, const QString& accessibleName, bool fallback)
{
    auto* control = new QVSwitch(accessibleName);
    // Stored on the control because the valueChanged handler needs the same default when the
    // setting has no value.
    control->setProperty("fallback", fallback);
    // Set before the connection is made, so showing the initial value cannot store it.
    control->setCheckedSilently(m_settings.boolValue(key, fallback));
    connect(control, &QAbstractButton::toggled, this, [this, key](bool on) { m_settings.setValue(key, on); });
    m_switches.append({ key, control });
    return control;
}

// Builds the General page. Its launch, note and taskbar members are filled here, and
// showLaunchAtLogin() and followTray() then bring them to the current state.
QWidget* SettingsView::buildGeneralPage()
{
    auto* content = new QWidget;
    QVBoxLayout* column = pageColumn(content, 26);
    column->addWidget(new QVSettingsHeader(
        QStringLiteral("General"), QStringLiteral("Choose how Vantrel behaves on this computer.")));

    auto* application = new QVSettingsGroup(QStringLiteral("Application"));
    // Not made by boundSwitch(), because its state comes from the autostart entry and a toggle can
    // fail.
    m_launchAtLogin = new QVSwitch(QStringLiteral("Launch at login"));
    connect(m_launchAtLogin, &QAbstractButton::toggled, this, &SettingsView::setLaunchAtLogin);
    application->addWidget(new QVSettingsRow(
        QStringLiteral("Launch at login"), QStringLiteral("Open Vantrel when you sign in."), m_launchAtLogin));
    auto* launchNote = new QWidget;
    auto* launchNoteRow = new QHBoxLayout(launchNote);
    launchNoteRow->setContentsMargins(14, 0, 14, 10);
    launchNoteRow->setSpacing(10);
    m_launchError = QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption), QVPalette::orange());
    m_launchError->setObjectName(QStringLiteral("launchAtLoginError"));
    m_launchError->setWordWrap(true);
    // Error text may contain characters that look like markup; as plain text they are shown
    // literally.
    m_launchError->setTextFormat(Qt::PlainText);
    launchNoteRow->addWidget(m_launchError, 1);
    m_launchMend = new QPushButton(QStringLiteral("Repair"));
    m_launchMend->setAccessibleName(QStringLiteral("Repair the login entry"));
    // Repairing is the same as switching on: it asks for an entry that starts this program.
    connect(m_launchMend, &QPushButton::clicked, this, [this] { setLaunchAtLogin(true); });
    launchNoteRow->addWidget(m_launchMend, 0, Qt::AlignVCenter);
    application->addWidget(launchNote);
    // Called once the switch, the label and the button all exist, as it returns early if one is
    // missing. Passing success means a note appears only if the entry itself has a problem.
    showLaunchAtLogin(Status::success());
    application->addWidget(new QVSettingsDivider);
    application->addWidget(new QVSettingsRow(QStringLiteral("Show in taskbar"),
        QStringLiteral("Keep Vantrel in the taskbar and app switcher."),
        m_taskbarSwitch = boundSwitch(QStringLiteral("showInDock"), QStringLiteral("Show in taskbar"), true)));
    m_taskbarNote = QVLabels::make(QStringLiteral("This desktop has no tray, so Vantrel stays in the taskbar."),
        QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary());
    m_taskbarNote->setObjectName(QStringLiteral("taskbarNote"));
    m_taskbarNote->setWordWrap(true);
    m_taskbarNote->setContentsMargins(14, 0, 14, 10);
    application->addWidget(m_taskbarNote);
    m_taskbarNote->setHidden(m_trayAvailable);
    // Replaces the plain stored value that boundSwitch() showed with one that takes the tray into
    // account.
    followTray();
    application->addWidget(new QVSettingsDivider);
    application->addWidget(
        new QVSettingsRow(QStringLiteral("Tray count"), QStringLiteral("Show the number of agents currently working."),
            boundSwitch(QStringLiteral("menuBarCountVisible"), QStringLiteral("Tray count"), true)));
    column->addWidget(application);

    auto* notifications = new QVSettingsGroup(QStringLiteral("Notifications"));
    QVSwitch* notify = boundSwitch(notifyOnAgentFinishKey(), QStringLiteral("Agent completions"), true);
    notify->setToolTip(QStringLiteral("Post a notification after an agent has been working for at least 30 seconds."));
    notifications->addWidget(new QVSettingsRow(
        QStringLiteral("Agent completions"), QStringLiteral("Notify when a long-running agent finishes."), notify));
    column->addWidget(notifications);
    column->addStretch(1);
    return scrollingPage(content);
}

// Tries the change, then stores and shows what actually came of it. If switching on fails and the
// entry does not start this program, false is stored, the switch goes back to off and the error
// appears below it.
void SettingsView::setLaunchAtLogin(bool enabled)
{
    const Status status = m_autostart.setEnabled(enabled);
    // The state is read again after the attempt, so the setting records the result and not the
    // request.
    m_settings.setValue(launchAtLoginKey(), m_autostart.state() == AutostartEntry::State::ThisProgram);
    showLaunchAtLogin(status);
}

void SettingsView::showLaunchAtLogin(const Status& failure)
{
    // The controls exist only while the General page is shown.
    if (!m_launchAtLogin || !m_launchError || !m_launchMend)
        return;
    // The switch shows whether the entry starts this program, not what was last chosen.
    const AutostartEntry::State state = m_autostart.state();
    // Set silently, since a toggled() signal would lead back into setLaunchAtLogin().
    m_launchAtLogin->setCheckedSilently(state == AutostartEntry::State::ThisProgram);
    // Status converts to true on success, so an error text is taken only from a failed attempt.
    QString note = failure ? QString() : failure.error();
    const bool mendable = state == AutostartEntry::State::OtherProgram;
    // The error of a failed attempt comes first; the description of an entry that starts another
    // program is used only when there is none.
    if (mendable && note.isEmpty())
        note = m_autostart.problem();
    m_launchError->setText(note);
    m_launchError->setVisible(!note.isEmpty());
    m_launchMend->setVisible(mendable);
    // The parent is the row holding the label and the button. Hiding it as a whole also removes
    // its bottom margin from the group.
    m_launchError->parentWidget()->setVisible(!note.isEmpty() || mendable);
}

// Builds one row per refresh interval, each with a value label and a stepper. Both are registered
// under the interval's key, so that refreshIntervals() can find and fill them.
QWidget* SettingsView::buildDataPage()
{
    auto* content = new QWidget;
    QVBoxLayout* column = pageColumn(content, 26);
    column->addWidget(new QVSettingsHeader(QStringLiteral("Data & refresh"),
        QStringLiteral("Control how often local usage and agent activity are sampled.")));
    auto* group = new QVSettingsGroup(QStringLiteral("Refresh intervals"));
    bool first = true;
    for (const RefreshIntervals::Interval& interval : RefreshIntervals::all()) {
        // Puts dividers between rows only: three intervals get two.
        if (!first)
            group->addWidget(new QVSettingsDivider);
        first = false;
        auto* control = new QWidget;
        auto* row = new QHBoxLayout(control);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        QLabel* value = QVLabels::make({}, QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary(), control);
        // A minimum width keeps the stepper from shifting when a short text changes length.
        value->setMinimumWidth(38);
        value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        row->addWidget(value);
        auto* stepper = new QVStepper(interval.title, interval.minimum, interval.maximum, interval.step, control);
        row->addWidget(stepper);
        // Copied because the handler outlives this pass of the loop.
        const QString key = interval.key;
        // Only the user's own change reschedules the timers.
        connect(stepper, &QVStepper::valueEdited, this, [this, key](double seconds) {
            // The value is stored before the timers restart, so that they can pick up the new
            // interval.
            m_settings.setValue(key, seconds);
            refreshIntervals();
            m_store.restartTimers();
        });
        m_steppers.append({ key, stepper });
        m_intervalLabels.append({ key, value });
        group->addWidget(new QVSettingsRow(interval.title, interval.detail, control));
    }
    column->addWidget(group);
    column->addStretch(1);
    // Fills the labels, which were created empty, and the steppers. It has to follow the loop
    // because it finds them through the two lists.
    refreshIntervals();
    return scrollingPage(content);
}

// Shows the current value of each interval. On pages without steppers the lists are empty, the
// lookups return null and nothing happens, so the valueChanged handler can call this at any time.
void SettingsView::refreshIntervals()
{
    for (const RefreshIntervals::Interval& interval : RefreshIntervals::all()) {
        // Read once and given to both controls, so the stepper and its label cannot disagree.
        const double seconds = RefreshIntervals::shownSeconds(m_settings, interval);
        if (QVStepper* stepper = stepperFor(interval.key))
            stepper->setValue(seconds);
        if (QLabel* label = intervalLabelFor(interval.key))
            label->setText(RefreshIntervals::label(seconds));
    }
}

// Unlike the other two pages this one is not wrapped by scrollingPage(); the sync view gets all
// the height below the header.
QWidget* SettingsView::buildSyncPage()
{
    auto* page = new QWidget;
    QVBoxLayout* column = pageColumn(page, 18);
    column->addWidget(new QVSettingsHeader(
        QStringLiteral("Cloud sync"), QStringLiteral("Keep Claude and Zevev history available across devices.")));
    column->addWidget(new SyncSettingsView(m_account, m_store), 1);
    return page;
}

// Finds a switch on the current page by its settings key. The login switch is not in m_switches
// and is handled first. The result is null when the page shown has no such switch, so callers have
// to check it.
QVSwitch* SettingsView::switchFor(const QString& key) const
{
    if (key == launchAtLoginKey())
        return m_launchAtLogin;
    for (const auto& [switchKey, control] : m_switches) {
        if (switchKey == key)
            return control;
    }
    return nullptr;
}

// Null unless the Data page is built and has a stepper for this key.
QVStepper* SettingsView::stepperFor(const QString& key) const
{
    for (const auto& [stepperKey, stepper] : m_steppers) {
        if (stepperKey == key)
            return stepper;
    }
    return nullptr;
}

QLabel* SettingsView::intervalLabelFor(const QString& key) const
{
    for (const auto& [labelKey, label] : m_intervalLabels) {
        if (labelKey == key)
            return label;
    }
    return nullptr;
}

// Fills the whole window with the canvas colour; the sidebar paints its own background over its
// part.
void SettingsView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), QVCanvas::canvas());
}
