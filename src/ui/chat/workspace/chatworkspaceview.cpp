/*
 * Keeps a row of tabs and, below it, one pane for the selected tab. A click, a caller or an opened
 * event ends in setSelection, which swaps the pane through showPane and makePane and then tells
 * the listeners. New session data comes in through setSession, which stores it first and then
 * updates the shown pane in place or builds it anew. Panes other than the browser are thrown away
 * when left, so whatever is kept only in such a pane goes with it; the browser pane is made once
 * and reused.
 */
#include "ui/chat/workspace/chatworkspaceview.h"

#include "chat/chaturldetector.h"
#include "chat/chatworkspaceevent.h"
#include "chat/files/chatfilesmodel.h"
#include "chat/git/chatgitmodel.h"
#include "chat/workspace/chatbrowsermodel.h"
#include "chat/workspace/chatterminalmodel.h"
#include "chat/workspace/chatworkspacecontroller.h"
#include "ui/chat/files/chatfilesview.h"
#include "ui/chat/workspace/chatactivityworkspaceview.h"
#include "ui/chat/workspace/chatbrowserview.h"
#include "ui/chat/workspace/chatterminalview.h"
#include "ui/chat/workspace/workspacepanekinds.h"
#include "ui/chat/workspace/workspacepanes.h"
#include "ui/components/qvhover.h"
#include "ui/components/qvpagetransition.h"
#include "ui/components/qvpressbutton.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvmotion.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

// One pane tab: its symbol above its title, a dot when the pane has something
// to show, and a light fill while selected.
class ChatWorkspaceView::Tab final : public QVPressButton {
public:
    // The small minimum width lets a narrow row squeeze the tab below its sizeHint; paintButton
    // then shortens the title with an ellipsis, and the tooltip still gives it whole.
    Tab(ChatToolKind kind, QWidget* parent)
        : QVPressButton(parent, rowPressedScale, rowPressedOpacity)
        , m_kind(kind)
    {
        const QString title = WorkspacePaneKinds::title(kind);
        setToolTip(title);
        setAccessibleName(title);
        setCheckable(true);
        setFocusPolicy(Qt::TabFocus);
        setMinimumHeight(38);
        setMinimumWidth(30);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        qvHover(this, 7);
    }

    // The dot exists only in the painting, so the accessible description says the same in words.
    // An unchanged badge returns early and costs no repaint, which matters as updateBadges sets
    // all tabs each time.
    void setBadge(const WorkspaceBadges::Badge& badge)
    {
        if (badge == m_badge)
            return;
        m_badge = badge;
        setAccessibleDescription(badge.count > 0
                ? (badge.attention ? QStringLiteral("Needs attention") : QStringLiteral("Has updates"))
                : QString());
        update();
    }
    const WorkspaceBadges::Badge& badge() const { return m_badge; }

    // Room for the whole title in the selected weight: the layout gives the
    // rest of the row out evenly, so a long title is not cut for a short one.
    QSize sizeHint() const override
    {
        // Measured in the heavier weight whether selected or not, so the width does not change
        // with the selection. The fraction is rounded up, since a width cut down could shorten the
        // title.
        const QFontMetricsF metrics(QVFont::system(9.5, QFont::DemiBold));
        return QSize(int(std::ceil(metrics.horizontalAdvance(WorkspacePaneKinds::title(m_kind)))) + 6, 38);
    }

protected:
    // Symbol and title are centred as one block: 18 for the symbol's frame, 4 between, then the
    // line height. With a line of 12 in a tab 38 high, the block is 34 and starts 2 below the top.
    void paintButton(QPainter& painter, const QRectF& rect) override
    {
        const bool selected = isChecked();
        if (selected)
            QVMaterial::fill(painter, rect.adjusted(0, 5, 0, -5), 7, QVPalette::white(0.065));
        const QColor color = selected ? QVPalette::primary() : QVPalette::secondary();
        const QFont titleFont = QVFont::system(9.5, selected ? QFont::DemiBold : QFont::Normal);
        const QFontMetricsF metrics(titleFont);
        const qreal blockHeight = 18 + 4 + metrics.height();
        const qreal top = rect.top() + (rect.height() - blockHeight) / 2;
        const QRectF frame(rect.center().x() - 10, top, 20, 18);
        const QRectF glyph(frame.center().x() - 6, frame.center().y() - 6, 12, 12);
        QVIcons::paint(painter, glyph, WorkspacePaneKinds::symbol(m_kind), color);
        if (m_badge.count > 0) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_badge.attention ? QVPalette::orange() : QVTheme::accent());
            // A dot 5 across, centred 2 to the right of the symbol and 1 above it; the 2.5 taken
            // off is its radius.
            painter.drawEllipse(QRectF(glyph.right() + 2 - 2.5, glyph.top() - 1 - 2.5, 5, 5));
        }
        painter.setFont(titleFont);
        painter.setPen(color);
        painter.drawText(QRectF(rect.left(), frame.bottom() + 4, rect.width(), metrics.height()), Qt::AlignCenter,
            metrics.elidedText(WorkspacePaneKinds::title(m_kind), Qt::ElideRight, rect.width()));
    }

private:
    ChatToolKind m_kind;
    WorkspaceBadges::Badge m_badge;
};

// Builds the row, the rule and the content area, and shows the first pane last, since showPane
// needs the content's layout and the tabs' map.
ChatWorkspaceView::ChatWorkspaceView(ChatWorkspaceController& controller, AppStore* store, QWidget* parent)
    : QWidget(parent)
    , m_controller(controller)
    , m_store(store)
{
    setAccessibleName(QStringLiteral("Task workspace"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QVCanvas::canvas());
    setPalette(background);

    // The body is not in a layout of this widget: setFullWidth and resizeEvent place it by hand,
    // so that it can be wider than the widget. Rows created with this as parent move into the body
    // when its layout takes them.
    m_body = new QWidget(this);
    auto* layout = new QVBoxLayout(m_body);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* tabRow = new QWidget(this);
    tabRow->setFixedHeight(49);
    auto* tabs = new QHBoxLayout(tabRow);
    tabs->setContentsMargins(7, 0, 7, 0);
    tabs->setSpacing(2);
    // One tab is checked at a time, however it is chosen: a click, or an
    // assistive technology's toggle.
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    for (ChatToolKind kind : ChatToolKinds::allCases) {
        auto* tab = new Tab(kind, tabRow);
        // Checked before the signal is connected, so no selection runs while the map and the
        // content area are still incomplete.
        tab->setChecked(kind == m_selection);
        group->addButton(tab);
        m_tabs.insert(kind, tab);
        tabs->addWidget(tab);
        // An exclusive group makes two tabs toggle on each change, the old one off and the new one
        // on; only the one turned on selects.
        connect(tab, &QAbstractButton::toggled, this, [this, kind](bool checked) {
            if (checked)
                setSelection(kind);
        });
    }
    m_close = new QVSymbolButton(QStringLiteral("xmark"), QVPalette::secondary(), 9.5, QSize(26, 32), tabRow);
    m_close->setToolTip(QStringLiteral("Close workspace"));
    m_close->setAccessibleName(QStringLiteral("Close workspace"));
    qvHover(m_close, 7);
    tabs->addWidget(m_close);
    connect(m_close, &QAbstractButton::clicked, this, &ChatWorkspaceView::closeRequested);
    layout->addWidget(tabRow);

    auto* rule = new QWidget(this);
    rule->setFixedHeight(1);
    rule->setAutoFillBackground(true);
    QPalette rulePalette = rule->palette();
    rulePalette.setColor(QPalette::Window, QVCanvas::hairline());
    rule->setPalette(rulePalette);
    layout->addWidget(rule);

    m_content = new QWidget(this);
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_content, 1);

    // The badges depend on the repository as well as on the session's snapshot, and the repository
    // can change without a call to setSession.
    connect(&m_controller.git(), &ChatGitModel::snapshotChanged, this, &ChatWorkspaceView::updateBadges);
    updateBadges();
    showPane();
}

// Keeps the contents laid out for this width while the widget is narrower. With a full width of
// 480 and a widget of 200, the body stays 480 wide and its right part is cut off; at 600 it
// follows the widget.
void ChatWorkspaceView::setFullWidth(int width)
{
    if (m_fullWidth == width)
        return;
    m_fullWidth = width;
    m_body->setGeometry(0, 0, std::max(this->width(), m_fullWidth), height());
}

void ChatWorkspaceView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The same rule as in setFullWidth, which does the placing itself because a new full width
    // alone brings no resize event.
    m_body->setGeometry(0, 0, std::max(width(), m_fullWidth), height());
}

void ChatWorkspaceView::setSelection(ChatToolKind kind)
{
    // Checking a tab that was not checked emits toggled, which calls this method again before
    // setChecked returns. That inner call swaps the pane and emits the signal; the outer one then
    // finds the kind selected and stops, so both happen once. After a click the tab is already
    // checked, and this line does nothing.
    m_tabs.value(kind)->setChecked(true);
    if (kind == m_selection)
        return;
    m_selection = kind;
    // The pane is in place before the signal goes out, so a listener finds the new one.
    showPane();
    Q_EMIT selectionChanged(kind);
}

void ChatWorkspaceView::setSession(const ChatSession& session, const ChatWorkspaceSnapshot& snapshot)
{
    // The members take the new values before anything is refreshed, because makePane reads them;
    // the old ones are kept for refreshPane to compare with.
    const ChatSession previous = std::exchange(m_session, session);
    const ChatWorkspaceSnapshot previousSnapshot = std::exchange(m_snapshot, snapshot);
    updateBadges();
    refreshPane(previous, previousSnapshot);
}

// Expects a kind that has a tab, as setSelection does: the map gives null for any other.
WorkspaceBadges::Badge ChatWorkspaceView::badge(ChatToolKind kind) const { return m_tabs.value(kind)->badge(); }

void ChatWorkspaceView::open(const ChatWorkspaceEvent& event)
{
    // Points into the event's payload and stays null for payloads other than a tool call or a
    // permission request.
    const QString* summary = nullptr;
    if (const auto* call = std::get_if<ToolCall>(&event.payload))
        summary = &call->summary;
    else if (const auto* request = std::get_if<PermissionRequest>(&event.payload))
        summary = &request->summary;
    // The model gets the command, address or file before the tab is switched, so a pane built by
    // the switch can show it at once; the Terminal pane, for one, reads the proposal in its
    // constructor. A summary without an address leaves the browser's page as it is, and a summary
    // of another kind only selects the tab.
    if (summary && event.kind == ChatToolKind::Terminal) {
        m_controller.terminal().proposeCommand(*summary);
    } else if (summary && event.kind == ChatToolKind::Browser) {
        const QList<QUrl> urls = ChatURLDetector::explicitURLs(*summary);
        if (!urls.isEmpty())
            m_controller.browser().navigate(urls.first());
    } else if (const auto* change = std::get_if<FileChange>(&event.payload)) {
        m_controller.files().select(*change);
    }
    // Has to come before the focus below, as m_pane may be another pane until then. If Files is
    // already selected, the pane shown stays and is used.
    setSelection(event.kind);
    // The file opened takes the keys, as when it is opened in the Files pane.
    if (std::holds_alternative<FileChange>(event.payload))
        if (auto* files = qobject_cast<ChatFilesView*>(m_pane))
            files->focusOpenedFile();
}

// Takes all badges from the stored snapshot and the repository's current one, so it can be called
// after either has changed.
void ChatWorkspaceView::updateBadges()
{
    const auto& git = m_controller.git().snapshot();
    for (auto it = m_tabs.cbegin(); it != m_tabs.cend(); ++it)
        it.value()->setBadge(WorkspaceBadges::badge(it.key(), m_snapshot, git));
}

void ChatWorkspaceView::showPane()
{
    QVPageTransition::Snapshot outgoing;
    if (m_pane) {
        // The picture is taken while the old pane is still shown and laid out. In the constructor
        // there is no old pane, and in a hidden workspace no picture is needed.
        if (isVisible())
            outgoing = QVPageTransition::snapshot(m_pane, m_content);
        m_contentLayout->removeWidget(m_pane);
        // Hidden first, so that a pane stops what it runs while shown; the
        // browser keeps its page, history and typed text between showings.
        m_pane->hide();
        // Deleted later, not at once: the switch can start in a signal of this very pane, as when
        // Activity requests an event to be opened, and the pane must live until that call has
        // returned.
        if (m_pane != m_browserPane)
            m_pane->deleteLater();
        m_pane = nullptr;
    }
    m_pane = makePane(m_selection);
    m_contentLayout->addWidget(m_pane);
    // Needed above all for the browser, which was hidden by a call when it was last left: a layout
    // does not show such a widget again by itself.
    m_pane->show();
    // The new pane fades in while it rises 3 px into place, drawn from
    // pictures; a web page cannot be pictured, so the browser comes at once.
    if (m_pane != m_browserPane)
        QVPageTransition::run(m_content, outgoing, m_pane, 3, QVMotion::navigation(), QVCanvas::canvas());
}

// The caller adds the pane to the layout. Each call gives a new widget, except for the browser,
// where the same one comes back.
QWidget* ChatWorkspaceView::makePane(ChatToolKind kind)
{
    switch (kind) {
    case ChatToolKind::Activity: {
        auto* pane = new ChatActivityWorkspaceView(m_content);
        pane->setEvents(m_snapshot.events, m_snapshot.changedFiles.size());
        connect(pane, &ChatActivityWorkspaceView::openRequested, this, &ChatWorkspaceView::open);
        return pane;
    }
    case ChatToolKind::Git:
        return WorkspacePanes::createGitPane(m_controller.git(), m_session.projectURL, m_content);
    case ChatToolKind::Terminal:
        return new ChatTerminalView(m_controller.terminal(), m_session.projectURL, m_content);
    case ChatToolKind::Run:
        return WorkspacePanes::createRunPane(m_controller.run(), m_session.projectURL, m_content);
    case ChatToolKind::Files:
        return WorkspacePanes::createFilesPane(m_controller.files(), m_session, m_snapshot.changedFiles, m_content);
    case ChatToolKind::Browser:
        if (!m_browserPane)
            m_browserPane = static_cast<ChatBrowserView*>(
                WorkspacePanes::createBrowserPane(m_controller.browser(), m_store, m_snapshot.detectedURLs, m_content));
        // Handed over at each showing, not only when the pane is made: refreshPane updates the
        // selected pane alone, so the folder and addresses may have changed while another tab was
        // open.
        m_browserPane->setProjectFolder(m_session.projectURL);
        m_browserPane->setDetectedURLs(m_snapshot.detectedURLs);
        return m_browserPane;
    case ChatToolKind::Computer:
        return WorkspacePanes::createComputerPane(m_controller.computer(), m_snapshot.events, m_content);
    }
    // Reached only by a value outside the cases above; callers still get a widget they can add and
    // show.
    return new QWidget(m_content);
}

void ChatWorkspaceView::refreshPane(const ChatSession& previous, const ChatWorkspaceSnapshot& previousSnapshot)
{
    // A pane that takes new data through a setter is updated in place and keeps its state. The
    // others got their data when they were made, so they are replaced, but only if something they
    // show has changed.
    const bool folderChanged = previous.projectURL != m_session.projectURL;
    bool rebuild = false;
    switch (m_selection) {
    case ChatToolKind::Activity:
        // The cast relies on m_pane being the pane of m_selection, which setSelection ensures by
        // calling showPane right after changing it.
        static_cast<ChatActivityWorkspaceView*>(m_pane)->setEvents(m_snapshot.events, m_snapshot.changedFiles.size());
        break;
    case ChatToolKind::Terminal:
        static_cast<ChatTerminalView*>(m_pane)->setProjectURL(m_session.projectURL);
        break;
    case ChatToolKind::Git:
    case ChatToolKind::Run:
        rebuild = folderChanged;
        break;
    case ChatToolKind::Files:
        // The session's id counts too, because two sessions can share one folder and the same
        // changed files.
        rebuild
            = folderChanged || previous.id != m_session.id || previousSnapshot.changedFiles != m_snapshot.changedFiles;
        break;
    case ChatToolKind::Browser:
        m_browserPane->setProjectFolder(m_session.projectURL);
        m_browserPane->setDetectedURLs(m_snapshot.detectedURLs);
        break;
    case ChatToolKind::Computer:
        // This pane is made from the events alone, so a new folder does not replace it.
        rebuild = previousSnapshot.events != m_snapshot.events;
        break;
    }
    // Never set for the browser, whose one pane must not be deleted here. The swap goes without a
    // transition, since the tab stays the same, and the old pane is hidden first for the same
    // reason as in showPane.
    if (rebuild) {
        m_contentLayout->removeWidget(m_pane);
        m_pane->hide();
        m_pane->deleteLater();
        m_pane = makePane(m_selection);
        m_contentLayout->addWidget(m_pane);
    }
}
