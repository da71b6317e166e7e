/*
 * Builds the bar above the chat and keeps it in step with the store. The constructor makes the
 * widgets for both situations, no chat open and a conversation open, and refresh() shows the set
 * that fits, so switching never rebuilds the row. Store signals lead to refresh(), which reads the
 * active session afresh instead of keeping a copy. Actions go outwards: tool buttons emit a
 * signal, the destination buttons write a setting, and the menus act on the store or the desktop.
 * The workspace's selection comes in separately, through setWorkspaceSelection().
 */
#include "ui/chat/chatheader.h"

#include "chat/chatstore.h"
#include "chat/chatwaiting.h"
#include "platform/appfocus.h"
#include "platform/desktopservices.h"
#include "support/settings.h"
#include "ui/chat/chatcomposerrules.h"
#include "ui/chat/chatdialogs.h"
#include "ui/chat/chatmenubutton.h"
#include "ui/chat/chatprojectpicker.h"
#include "ui/chat/chatsurface.h"
#include "ui/chat/workspace/workspacepanekinds.h"
#include "ui/components/handoff.h"
#include "ui/components/platformicon.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvpagetransition.h"
#include "ui/components/qvpressbutton.h"
#include "ui/components/qvspinner.h"
#include "ui/components/qvtextlabel.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmotion.h"
#include "ui/theme/qvpalette.h"
#include "ui/window/windowdragarea.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>

namespace {

// A platform's icon at reduced opacity when its program is missing.
class ReadinessIcon final : public QWidget {
public:
    ReadinessIcon(AgentPlatform platform, QWidget* parent)
        : QWidget(parent)
        , m_platform(platform)
    {
        setFixedSize(15, 15);
    }
    void setReady(bool ready)
    {
        m_ready = ready;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(m_ready ? 0.9 : 0.28);
        PlatformIcon::paint(painter, QRectF(rect()), m_platform);
    }

private:
    AgentPlatform m_platform;
    // Dimmed until the first refresh() says otherwise.
    bool m_ready = false;
};

// A square symbol button with a rounded highlight while selected.
class SymbolButton final : public QVPressButton {
public:
    SymbolButton(const QString& symbol, qreal glyph, int side, qreal radius, QWidget* parent)
        : QVPressButton(parent)
        , m_symbol(symbol)
        , m_glyph(glyph)
        , m_radius(radius)
    {
        setFixedSize(side, side);
        qvHover(this, radius);
    }
    void setSelected(bool selected)
    {
        m_selected = selected;
        update();
    }
    bool isSelected() const { return m_selected; }

protected:
    void paintButton(QPainter& painter, const QRectF& rect) override
    {
        painter.setRenderHint(QPainter::Antialiasing);
        if (m_selected) {
            QPainterPath path;
            path.addRoundedRect(rect, m_radius, m_radius);
            painter.fillPath(path, QVPalette::white(0.075));
        }
        // The glyph is centred by hand: in a 27 px button with an 11.5 px glyph the centre is
        // 13.5, so the glyph starts at 7.75.
        const QPointF c = rect.center();
        QVIcons::paint(painter, QRectF(c.x() - m_glyph / 2, c.y() - m_glyph / 2, m_glyph, m_glyph), m_symbol,
            m_selected ? QVPalette::primary() : QVPalette::secondary());
    }

private:
    QString m_symbol;
    qreal m_glyph;
    qreal m_radius;
    bool m_selected = false;
};

// A filled circle for the status pill. The pixmap has 12 x 12 device pixels at a ratio of 2, so it
// measures 6 x 6 in layout units, which is the size of the label that shows it; the ellipse is
// drawn in those units as well.
QPixmap dot(const QColor& color)
{
    QPixmap pixmap(12, 12);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(color);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRectF(0, 0, 6, 6));
    painter.end();
    return pixmap;
}

} // namespace

// The row is laid out from left to right in the order the widgets are added. The store, settings,
// desktop services and dialogs are used by slots and lambdas long after construction, so they have
// to outlive the header.
ChatHeader::ChatHeader(
    ChatStore& store, Settings& settings, DesktopServices& desktop, ChatDialogs& dialogs, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_settings(settings)
    , m_desktop(desktop)
    , m_dialogs(dialogs)
{
    setFixedHeight(54);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(10);

    m_leadingIcon = new QLabel(this);
    m_leadingIcon->setFixedSize(14, 14);
    row->addWidget(m_leadingIcon);

    m_newChatText = new QLabel(QStringLiteral("New chat"), this);
    m_newChatText->setFont(QVFont::system(14, QFont::DemiBold));
    row->addWidget(m_newChatText);

    m_title = new QVTextLabel(QString(), this);
    m_title->setMaxLines(1);
    m_title->setFont(QVFont::system(14, QFont::DemiBold));
    m_title->setColor(QVPalette::primary());
    m_title->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // No stretch here: the title asks for its own width and the drag area after the options button
    // takes the spare room.
    row->addWidget(m_title, 0);

    ChatMenuButton::Look optionsLook;
    optionsLook.tint = QVPalette::secondary();
    optionsLook.height = 24;
    optionsLook.fixedWidth = 24;
    optionsLook.horizontalPadding = 0;
    optionsLook.leadingSize = 12;
    m_options = new ChatMenuButton(optionsLook, this);
    m_options->setLeadingSymbol(QStringLiteral("ellipsis"));
    m_options->setToolTip(QStringLiteral("Chat options"));
    m_options->setAccessibleName(QStringLiteral("Chat options"));
    m_options->setMenuFactory([this](QWidget* parent) { return buildOptionsMenu(parent); });
    row->addWidget(m_options);

    // The two drag areas are the only stretching items in the row, so the one on show pushes
    // everything after it to the right edge. refresh() shows one of them at a time.
    m_newChatDrag = new WindowDragArea(0, this);
    m_conversationDrag = new WindowDragArea(8, this);
    row->addWidget(m_newChatDrag, 1);
    row->addWidget(m_conversationDrag, 1);

    m_readiness = new QWidget(this);
    auto* readiness = new QHBoxLayout(m_readiness);
    readiness->setContentsMargins(0, 0, 0, 0);
    readiness->setSpacing(8);
    // One icon for each listed platform; refresh() and readinessText() look them up again by
    // platform and count on finding them.
    for (const AgentPlatform platform : AgentPlatforms::allCases) {
        auto* icon = new ReadinessIcon(platform, m_readiness);
        m_readinessIcons.insert(platform, icon);
        readiness->addWidget(icon);
    }
    row->addWidget(m_readiness);

    m_pill = new ChatSurface(-1, QVPalette::white(0.04), Qt::transparent, this);
    auto* pill = new QHBoxLayout(m_pill);
    pill->setContentsMargins(7, 4, 7, 4);
    pill->setSpacing(5);
    m_pillSpinner = new QVSpinner(12, m_pill);
    m_pillDot = new QLabel(m_pill);
    m_pillDot->setFixedSize(6, 6);
    m_pillText = new QLabel(m_pill);
    // Plain text keeps characters such as "<" as written instead of letting the label take them
    // for markup.
    m_pillText->setTextFormat(Qt::PlainText);
    m_pillText->setFont(QVFont::style(QVFont::TextStyle::Caption2, QFont::Medium));
    QPalette pillPalette = m_pillText->palette();
    pillPalette.setColor(QPalette::WindowText, QVPalette::secondary());
    m_pillText->setPalette(pillPalette);
    pill->addWidget(m_pillSpinner);
    pill->addWidget(m_pillDot);
    pill->addWidget(m_pillText);
    // A capsule around its text, centred in the row, not a stretched oval.
    m_pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(m_pill, 0, Qt::AlignVCenter);

    ChatMenuButton::Look sessionLook;
    sessionLook.tint = QVPalette::secondary();
    sessionLook.trailingColor = QVPalette::tertiary();
    sessionLook.height = 28;
    sessionLook.horizontalPadding = 8;
    sessionLook.spacing = 6;
    sessionLook.cornerRadius = 8;
    sessionLook.leadingSize = 14;
    sessionLook.fill = QVPalette::white(0.035);
    sessionLook.border = QVCanvas::hairline();
    m_sessionMenu = new ChatMenuButton(sessionLook, this);
    m_sessionMenu->setTrailingSymbol(QStringLiteral("chevron.down"));
    // The menu is built by a function rather than once here, so it describes the session that is
    // active when the function runs.
    m_sessionMenu->setMenuFactory([this](QWidget* parent) { return buildSessionMenu(parent); });
    row->addWidget(m_sessionMenu);

    auto* toolGroup = new ChatSurface(8, QVPalette::white(0.018), QVCanvas::hairline(), this);
    // Half-strength outline inside a group dimmed to 45 %.
    toolGroup->setDisabledOpacity(0.45 * 0.5);
    m_toolGroup = toolGroup;
    auto* tools = new QHBoxLayout(m_toolGroup);
    tools->setContentsMargins(2, 1, 2, 1);
    tools->setSpacing(1);
    for (const ChatToolKind kind : ChatToolKinds::allCases) {
        auto* button = new SymbolButton(WorkspacePaneKinds::symbol(kind), 11.5, 27, 7, m_toolGroup);
        button->setAccessibleName(WorkspacePaneKinds::title(kind));
        // The header only reports the press. The highlight changes when the owner calls
        // setWorkspaceSelection(), so a button never shows a pane as open on its own account.
        connect(button, &QAbstractButton::clicked, this, [this, kind] { Q_EMIT toolToggled(kind); });
        m_tools.insert(kind, button);
        tools->addWidget(button);
    }
    // The 27 px buttons plus the 1 px margins above and below make 29.
    m_toolGroup->setFixedHeight(29);
    row->addWidget(m_toolGroup);

    const std::pair<SidebarItem, const char*> destinations[]
        = { { SidebarItem::Agents, "list.bullet" }, { SidebarItem::Overview, "rectangle.grid.1x2" } };
    for (const auto& [item, symbol] : destinations) {
        auto* button = new SymbolButton(QString::fromLatin1(symbol), 12, 28, 7, this);
        const QString help = QStringLiteral("Open ") + SidebarItems::title(item);
        button->setToolTip(help);
        button->setAccessibleName(help);
        // Lambdas cannot capture a structured binding before C++20, so the item is copied into a
        // plain variable first.
        const SidebarItem target = item;
        // Navigation works through the stored sidebar selection: the press writes the new value,
        // and the page change is left to whatever follows that setting.
        connect(button, &QAbstractButton::clicked, this,
            [this, target] { m_settings.setValue(SidebarItems::selectionKey(), SidebarItems::rawValue(target)); });
        m_destinations.insert(item, button);
        row->addWidget(button);
    }

    // Any of the three changes runs the whole refresh. It sets every part from the current state,
    // so repeated or overlapping signals do no harm.
    connect(&m_store, &ChatStore::activeSessionIDChanged, this, &ChatHeader::refresh);
    connect(&m_store, &ChatStore::sessionsChanged, this, &ChatHeader::refresh);
    connect(&m_store, &ChatStore::availabilityChanged, this, &ChatHeader::refresh);
    // Has to come last, as it touches nearly all the widgets made above.
    refresh();
}

void ChatHeader::setWorkspaceSelection(std::optional<ChatToolKind> selection)
{
    m_selection = selection;
    // An empty selection equals no key, so passing none clears every highlight. The cast relies on
    // the constructor putting nothing but SymbolButtons into m_tools.
    for (auto it = m_tools.cbegin(); it != m_tools.cend(); ++it)
        static_cast<SymbolButton*>(it.value())->setSelected(selection == it.key());
}

QString ChatHeader::title() const { return m_title->isVisible() ? m_title->text() : m_newChatText->text(); }

// isHidden() looks at the pill's own flag, so the text can be read even while the window itself is
// not on screen.
QString ChatHeader::statusText() const { return m_pill->isHidden() ? QString() : m_pillText->text(); }

// The icon's tooltip serves as the record of the state. The platform has to be one of allCases,
// otherwise there is no icon to ask.
QString ChatHeader::readinessText(AgentPlatform platform) const { return m_readinessIcons.value(platform)->toolTip(); }

// Brings the whole header in line with the store. The parts that exist with or without a session
// come first; the title, the session menu and the pill follow only when there is one.
void ChatHeader::refresh()
{
    const std::optional<ChatSession> session = m_store.activeSession();
    const bool active = session.has_value();
    // Drawn for the current device pixel ratio, so the symbol stays sharp on scaled screens.
    m_leadingIcon->setPixmap(QVIcons::pixmap(active ? QStringLiteral("folder") : QStringLiteral("square.and.pencil"),
        13, QVPalette::secondary(), devicePixelRatioF()));
    m_newChatText->setVisible(!active);
    m_newChatDrag->setVisible(!active);
    m_readiness->setVisible(!active);
    m_title->setVisible(active);
    m_options->setVisible(active);
    m_conversationDrag->setVisible(active);
    m_sessionMenu->setVisible(active);

    for (const AgentPlatform platform : AgentPlatforms::allCases) {
        // Ready means that a path to the program is known; nothing is started to find out.
        const bool ready = m_store.availabilityOf(platform).path.has_value();
        auto* icon = static_cast<ReadinessIcon*>(m_readinessIcons.value(platform));
        icon->setReady(ready);
        const QString help = AgentPlatforms::displayName(platform)
            + (ready ? QStringLiteral(" CLI is ready") : QStringLiteral(" CLI not found"));
        icon->setToolTip(help);
        icon->setAccessibleName(help);
    }

    // Disabling the group disables its buttons too. Qt still shows tooltips on disabled widgets,
    // so the text set below can tell the user to start a task first.
    m_toolGroup->setEnabled(active);
    for (auto it = m_tools.cbegin(); it != m_tools.cend(); ++it) {
        const QString title = WorkspacePaneKinds::title(it.key());
        it.value()->setToolTip(
            active ? QStringLiteral("Open ") + title : QStringLiteral("Start a task to use ") + title.toLower());
    }

    // The pill is not among the widgets switched by `active` above, so it is hidden here. The
    // title and session menu keep their old contents, which does not show because they are hidden
    // already.
    if (!session) {
        m_pill->hide();
        return;
    }
    const QString title = session->title();
    m_title->setText(title);
    // Qt tooltips detect rich text by themselves, and a chat title may look like it, so the title
    // goes through chatPlainToolTip() first.
    m_title->setToolTip(chatPlainToolTip(title));
    m_sessionMenu->setLeadingPlatform(session->platform);
    const QString sessionHelp = AgentPlatforms::displayName(session->platform) + QStringLiteral(" session");
    m_sessionMenu->setToolTip(sessionHelp);
    m_sessionMenu->setAccessibleName(sessionHelp);

    QString text;
    // A request of work that goes on in the background waits as much as the turn's.
    const bool waits = session->waitsForUser();
    // Waiting for the user outranks the stored status. A session that is idle or still streaming
    // while a background request waits is shown as awaiting approval, with the orange dot.
    switch (waits ? ChatSessionStatus::AwaitingApproval : session->status) {
    case ChatSessionStatus::Streaming:
        text = QStringLiteral("Working");
        break;
    case ChatSessionStatus::AwaitingApproval:
        text = ChatWaiting::status(*session);
        m_pillDot->setPixmap(dot(QVPalette::orange()));
        break;
    case ChatSessionStatus::Error:
        text = QStringLiteral("Needs attention");
        m_pillDot->setPixmap(dot(QVPalette::red()));
        break;
    case ChatSessionStatus::Idle:
    // Nothing to report: the text stays empty, which hides the pill below.
    case ChatSessionStatus::Ended:
        break;
    }
    // One status giving way to another cross-fades in the pill.
    QVPageTransition::Snapshot before;
    // The picture has to be taken before the label gets its new text. A pill that is only now
    // appearing, is about to vanish or keeps its text is not cross-faded.
    if (!text.isEmpty() && m_pill->isVisible() && m_pillText->text() != text)
        before = QVPageTransition::snapshot(m_pill, m_pill);
    m_pill->setVisible(!text.isEmpty());
    m_pillText->setText(text);
    // This condition and the next are exact opposites, so either the spinner or the dot is shown.
    // Streaming without a request gives the spinner; streaming with one waiting gives the dot.
    m_pillSpinner->setVisible(!waits && session->status == ChatSessionStatus::Streaming);
    m_pillDot->setVisible(waits || session->status != ChatSessionStatus::Streaming);
    // A null picture means that no snapshot was taken above, so there is nothing to fade from.
    if (!before.picture.isNull())
        QVPageTransition::run(m_pill, before, m_pill, 0, QVMotion::state(), QVCanvas::canvas());
}

// The entries carry no session of their own: each handler asks the store for the active one when
// it is chosen.
QMenu* ChatHeader::buildOptionsMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const QColor color = QVPalette::secondary();
    menu->addAction(QVIcons::icon(QStringLiteral("folder"), color), QStringLiteral("Show project in File Manager"),
        this, &ChatHeader::revealProject);
    menu->addAction(QVIcons::icon(QStringLiteral("doc.on.doc"), color), QStringLiteral("Copy project path"), this,
        &ChatHeader::copyProjectPath);
    menu->addSeparator();
    menu->addAction(QVIcons::icon(QStringLiteral("trash"), QVPalette::red()), QStringLiteral("Delete chat"), this,
        &ChatHeader::deleteChat);
    return menu;
}

QMenu* ChatHeader::buildSessionMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    const std::optional<ChatSession> session = m_store.activeSession();
    // Without a session the caller still gets a menu, an empty one, and never null.
    if (!session)
        return menu;
    const QColor color = QVPalette::secondary();
    menu->addSection(QStringLiteral("Session"));
    const QString name = AgentPlatforms::displayName(session->platform);
    // The agent and mode entries are disabled because they only inform; neither can be changed
    // from here.
    menu->addAction(QVIcons::icon(PlatformIcon::symbolName(session->platform), color), name)->setEnabled(false);
    menu->addAction(QVIcons::icon(ChatComposerRules::modeIcon(session->mode), color),
            ChatComposerRules::modeLabel(session->mode))
        ->setEnabled(false);
    menu->addSeparator();
    // Only agents with a desktop application can be brought forward.
    if (AppFocus::canActivate(session->platform, m_desktop)) {
        // Copied for the lambda, since `session` is a local that is gone by the time the entry is
        // chosen.
        const AgentPlatform platform = session->platform;
        menu->addAction(QVIcons::icon(QStringLiteral("arrow.up.forward.app"), color), QStringLiteral("Open ") + name,
            this, [this, platform] { AppFocus::activate(platform, m_desktop); });
    }
    menu->addAction(QVIcons::icon(QStringLiteral("folder"), color), QStringLiteral("Show project in File Manager"),
        this, &ChatHeader::revealProject);
    return menu;
}

void ChatHeader::revealProject()
{
    // Does nothing without an active session. toLocalFile() gives an empty string for a URL that
    // is not a local file.
    if (const std::optional<ChatSession> session = m_store.activeSession())
        HandOff::reveal(m_desktop, session->projectURL.toLocalFile(), this);
}

void ChatHeader::copyProjectPath()
{
    const std::optional<ChatSession> session = m_store.activeSession();
    if (!session)
        return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(session->projectURL.toLocalFile());
}

// Asks first and deletes only on acceptance. The dialog does not wait, so this function returns
// while the question is still open.
void ChatHeader::deleteChat()
{
    const std::optional<ChatSession> session = m_store.activeSession();
    if (!session)
        return;
    // Deleting also ends a running agent, so it is asked first.
    const QString id = session->id;
    m_dialogs.confirm(window(),
        { QStringLiteral("Delete this chat?"), QStringLiteral("Its history will be removed."),
            QStringLiteral("Delete"), true },
        this, [this, id](bool accepted) {
            if (accepted)
                m_store.deleteSession(id);
        });
}
