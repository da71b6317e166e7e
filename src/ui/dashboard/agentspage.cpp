/*
 * Shows the store's working agents as one card of rows, or a placeholder when there are none, and
 * looks at them again whenever the snapshot changes. m_content is the current card or placeholder
 * and m_rows lists the rows in it, so the two are replaced together. The stretch added in the
 * constructor stays last in the column and keeps the content at the top. Once the list of waiting
 * chats is added it takes index 0, and later content goes in at index 1.
 */
#include "ui/dashboard/agentspage.h"

#include "platform/appfocus.h"
#include "store/appstore.h"
#include "ui/components/qvsurface.h"
#include "ui/components/stateview.h"
#include "ui/dashboard/agentrowbutton.h"
#include "ui/dashboard/chatwaitinglist.h"
#include "ui/dashboard/pagescroll.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvpalette.h"

#include <QFrame>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A hairline at 25 % opacity, indented on the leading side.
class RowDivider final : public QWidget {
public:
    explicit RowDivider(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRectF(16, 0, width() - 16, 0.75), QVPalette::withOpacity(QVCanvas::hairline(), 0.25));
    }
};

} // namespace

AgentsPage::AgentsPage(AppStore& store, DesktopServices& desktop, QWidget* parent)
    : QWidget(parent)
    , m_store(store)
    , m_desktop(desktop)
{
    setObjectName(QStringLiteral("agentsPage"));
    m_column = PageScroll::install(this, true);
    m_column->setContentsMargins(0, 0, 0, 16);
    m_column->setSpacing(16);
    m_column->addStretch(1);
    connect(&m_store, &AppStore::snapshotChanged, this, &AgentsPage::rebuild);
    rebuild();
}

void AgentsPage::rebuild()
{
    // Already newest first (a missing start counts as the distant past), ties in snapshot order.
    const QList<AgentSession> agents = m_store.snapshot().workingAgents();
    // With no agents before and after, both lists are empty and match, so the placeholder stays
    // too. The m_content test forces the first build, when the lists may match although nothing is
    // on the page yet.
    if (m_content && AgentRowButton::updateInPlace(m_rows, agents))
        return;
    // The rows belong to the content deleted here, so m_rows is emptied at once and keeps no
    // pointers to them.
    delete m_content;
    m_rows.clear();
    if (agents.isEmpty()) {
        m_content
            = new StateView(QVState::empty(QStringLiteral("No agents generating right now"),
                                QStringLiteral("Live Claude, Cursor, and Zevev sessions appear here as they run."),
                                QStringLiteral("bolt.slash")),
                {}, this);
        m_column->insertWidget(m_waiting ? 1 : 0, m_content);
        return;
    }
    auto* list = new QWidget;
    auto* rows = new QVBoxLayout(list);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    for (qsizetype i = 0; i < agents.size(); ++i) {
        auto* row = new AgentRowButton(agents.at(i), AgentRowButton::Look::Full, list);
        // The agent is read from the row at click time, so a row updated in place acts on its
        // newest state.
        connect(row, &QAbstractButton::clicked, this,
            [this, row] { AppFocus::activate(row->agent().platform, m_desktop); });
        rows->addWidget(row);
        m_rows.append(row);
        // Dividers go between rows only: three agents get two.
        if (i < agents.size() - 1)
            rows->addWidget(new RowDivider(list));
    }
    auto* card = new QVSurface(QVSurface::Kind::Panel, 12, this);
    card->setContent(list, 8);
    m_content = card;
    m_column->insertWidget(m_waiting ? 1 : 0, m_content);
}

QStringList AgentsPage::rowIds() const { return AgentRowButton::idsOf(m_rows); }

bool AgentsPage::showAgent(const QString& id)
{
    const auto row
        = std::find_if(m_rows.cbegin(), m_rows.cend(), [&id](const AgentRowButton* r) { return r->agent().id == id; });
    if (row == m_rows.cend())
        return false;
    // Without a scroll area the row still gets the focus and the result is still true.
    if (auto* scroll = findChild<QScrollArea*>())
        scroll->ensureWidgetVisible(*row);
    (*row)->setFocus(Qt::OtherFocusReason);
    return true;
}

void AgentsPage::showWaitingChats(ChatStore& chat, std::function<void(const QString&)> open)
{
    // Only the first call has an effect; the store and callback of a later one are ignored. The
    // constructor has already built the content, so inserting at 0 moves it down to index 1.
    if (m_waiting)
        return;
    m_waiting = new ChatWaitingList(chat, std::move(open), this);
    m_column->insertWidget(0, m_waiting);
}

// m_content is either a StateView or the card, so its type alone tells which state is shown.
bool AgentsPage::showsEmptyState() const { return qobject_cast<StateView*>(m_content) != nullptr; }
