/*
 * Builds the Activity pane: a panel of three counters above a stack that shows either an empty
 * state or the event list. Data enters through setEvents, which feeds the counters, the model and
 * the total label from one snapshot and then picks the page. A click or an activating key on a row
 * goes the other way: the event is read back from the model by row number and emitted with
 * openRequested. The constructor must build the widgets before its own setEvents call, which uses
 * them.
 */
#include "ui/chat/workspace/chatactivityworkspaceview.h"

#include "ui/chat/workspace/activitypresentation.h"
#include "ui/chat/workspace/chatactivityeventdelegate.h"
#include "ui/chat/workspace/chatactivityeventmodel.h"
#include "ui/chat/workspace/workspacepanekinds.h"
#include "ui/components/qvlabels.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvmaterial.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// One pane of the workspace, as the empty state lists them.
class PaneCell final : public QWidget {
public:
    PaneCell(ChatToolKind kind, QWidget* parent)
        : QWidget(parent)
        , m_kind(kind)
    {
        setFixedHeight(34);
        setMinimumWidth(10);
        // The title is painted and not held by a child label, so assistive technology needs it set
        // here.
        setAccessibleName(WorkspacePaneKinds::title(kind));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QVMaterial::surface(painter, QRectF(rect()), 8, QVPalette::white(0.035), QVCanvas::hairline());
        const QRectF glyph(9, (height() - 12) / 2.0, 12, 12);
        QVIcons::paint(painter, glyph.adjusted(0, 0, 0, 0), WorkspacePaneKinds::symbol(m_kind), QVTheme::accent());
        painter.setFont(QVFont::style(QVFont::TextStyle::Caption, QFont::Medium));
        painter.setPen(QVPalette::primary());
        // The text begins at 34 (9 margin, 18 for the icon column, 7 gap) and stops 9 short of the
        // right edge: a cell 160 wide leaves it 117.
        painter.drawText(QRectF(9 + 18 + 7, 0, width() - 9 - 18 - 7 - 9, height()), Qt::AlignLeft | Qt::AlignVCenter,
            WorkspacePaneKinds::title(m_kind));
    }

private:
    ChatToolKind m_kind;
};

QWidget* makeEmptyState(QWidget* parent)
{
    auto* state = new QWidget(parent);
    auto* layout = new QVBoxLayout(state);
    layout->setContentsMargins(0, 30, 0, 30);
    layout->setSpacing(15);

    auto* group = new QVBoxLayout();
    group->setSpacing(6);
    auto* glyph = new QLabel(state);
    glyph->setPixmap(
        QVIcons::pixmap(QStringLiteral("checklist"), 22, QVPalette::tertiary(), state->devicePixelRatioF()));
    glyph->setAlignment(Qt::AlignCenter);
    group->addWidget(glyph);
    auto* title = QVLabels::make(QStringLiteral("No tool activity yet"),
        QVFont::style(QVFont::TextStyle::Callout, QFont::DemiBold), QVPalette::primary(), state);
    title->setAlignment(Qt::AlignCenter);
    group->addWidget(title);
    auto* text = QVLabels::make(
        QStringLiteral("Commands, edits, browser work, and computer-use actions will appear here as the agent works."),
        QVFont::style(QVFont::TextStyle::Caption), QVPalette::secondary(), state);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    text->setFixedWidth(280);
    // A wrapped label's height depends on its width. With the width fixed at 280, the height the
    // text needs is known here and is reserved, so the layout cannot squeeze lines away.
    text->setMinimumHeight(text->heightForWidth(280));
    group->addWidget(text, 0, Qt::AlignHCenter);
    layout->addLayout(group);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(7);
    grid->setVerticalSpacing(7);
    int cell = 0;
    // `cell` counts the cells placed, not the kinds seen, so skipping Activity, which is this pane
    // itself, leaves no hole. With two columns, cells 0, 1 and 2 land at (0,0), (0,1) and (1,0).
    for (ChatToolKind kind : ChatToolKinds::allCases) {
        if (kind == ChatToolKind::Activity)
            continue;
        grid->addWidget(new PaneCell(kind, state), cell / 2, cell % 2);
        ++cell;
    }
    layout->addLayout(grid);
    layout->addStretch(1);
    return state;
}

} // namespace

// The three counters on one panel, split by hairlines.
class ChatActivityWorkspaceView::Counters final : public QWidget {
public:
    explicit Counters(QWidget* parent)
        : QWidget(parent)
    {
        setFixedHeight(58);
        setAccessibleName(QStringLiteral("Activity counters"));
    }

    // Needs three values, in the order Tools, Files, Approvals: the description reads them with
    // at(), which requires each to exist. Equal values return early, with no repaint and no new
    // description for screen readers.
    void setValues(QList<qsizetype> values)
    {
        if (values == m_values)
            return;
        m_values = std::move(values);
        setAccessibleDescription(QStringLiteral("Tools %1, Files %2, Approvals %3")
                                     .arg(m_values.at(0))
                                     .arg(m_values.at(1))
                                     .arg(m_values.at(2)));
        update();
    }
    const QList<qsizetype>& values() const { return m_values; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        static const QString titles[]
            = { QStringLiteral("Tools"), QStringLiteral("Files"), QStringLiteral("Approvals") };
        static const QString symbols[]
            = { QStringLiteral("hammer"), QStringLiteral("doc.badge.ellipsis"), QStringLiteral("checkmark.shield") };
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QVMaterial::surface(painter, QRectF(rect()), 10, QVCanvas::surface(), QVCanvas::hairline());
        // Each counter gets a third of the width. At 300 wide the shares start at 0, 100 and 200,
        // the icons at 14, 114 and 214, and the texts at 33, 133 and 233. That 33 is 14 + 11 + 8,
        // so a text width of share - 33 ends at the next boundary.
        const qreal share = width() / 3.0;
        QFont valueFont = QVFont::style(QVFont::TextStyle::Callout, QFont::DemiBold);
        const QFont titleFont = QVFont::system(9.5);
        const QFontMetricsF valueMetrics(valueFont);
        const QFontMetricsF titleMetrics(titleFont);
        const qreal blockHeight = valueMetrics.height() + 1 + titleMetrics.height();
        for (int i = 0; i < 3; ++i) {
            const qreal left = i * share + 14;
            // The 0.75 wide rule straddles the boundary between two shares, hence the 0.375
            // offset; the first share has none on its left.
            if (i > 0)
                painter.fillRect(QRectF(i * share - 0.375, (height() - 34) / 2.0, 0.75, 34), QVCanvas::hairline());
            QVIcons::paint(painter, QRectF(left, (height() - 11) / 2.0, 11, 11), symbols[i], QVPalette::secondary());
            const qreal textLeft = left + 11 + 8;
            const qreal top = (height() - blockHeight) / 2.0;
            painter.setFont(valueFont);
            painter.setPen(QVPalette::primary());
            painter.drawText(QRectF(textLeft, top, share - 33, valueMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                QString::number(m_values.value(i)));
            painter.setFont(titleFont);
            painter.setPen(QVPalette::tertiary());
            painter.drawText(QRectF(textLeft, top + valueMetrics.height() + 1, share - 33, titleMetrics.height()),
                Qt::AlignLeft | Qt::AlignVCenter, titles[i]);
        }
    }

private:
    // Three zeros from the start, so values() and painting have their three entries before the
    // first setValues.
    QList<qsizetype> m_values { 0, 0, 0 };
};

ChatActivityWorkspaceView::ChatActivityWorkspaceView(QWidget* parent)
    : QWidget(parent)
    , m_counters(new Counters(this))
    , m_stack(new QStackedWidget(this))
    , m_model(new ChatActivityEventModel(this))
{
    setAccessibleName(QStringLiteral("Activity"));
    setAutoFillBackground(true);
    QPalette background = palette();
    background.setColor(QPalette::Window, QVCanvas::canvas());
    setPalette(background);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(13, 13, 13, 0);
    layout->setSpacing(16);
    layout->addWidget(m_counters);
    layout->addWidget(m_stack, 1);

    m_emptyState = makeEmptyState(m_stack);
    // Page order matters: setEvents selects by number, 0 for this page and 1 for the list page
    // added below.
    m_stack->addWidget(m_emptyState);

    auto* listPage = new QWidget(m_stack);
    auto* listLayout = new QVBoxLayout(listPage);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(8);
    auto* header = new QHBoxLayout();
    header->addWidget(QVLabels::make(QStringLiteral("Task activity"),
        QVFont::style(QVFont::TextStyle::Caption, QFont::DemiBold), QVPalette::primary(), listPage));
    header->addStretch(1);
    QFont totalFont = QVFont::style(QVFont::TextStyle::Caption2);
    m_total = QVLabels::make(QString(), totalFont, QVPalette::tertiary(), listPage);
    header->addWidget(m_total);
    listLayout->addLayout(header);

    m_list = new QListView(listPage);
    m_list->setAccessibleName(QStringLiteral("Task activity"));
    m_list->setModel(m_model);
    // setItemDelegate does not take ownership; the list, as parent, deletes the delegate.
    m_list->setItemDelegate(new ChatActivityEventDelegate(m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    // Without selection the list still has a current row, which eventFilter acts on.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setUniformItemSizes(false);
    m_list->setResizeMode(QListView::Adjust);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    listLayout->addWidget(m_list, 1);
    m_stack->addWidget(listPage);

    // The signal passes a reference into the model's rows, which the next setEvents may replace: a
    // receiver that needs the event later must copy it.
    connect(m_list, &QListView::clicked, this, [this](const QModelIndex& index) {
        if (index.isValid() && index.data(ChatActivityEventModel::OpensRole).toBool())
            Q_EMIT openRequested(m_model->eventAt(index.row()));
    });
    // Key events go to the list itself and not to its viewport, so the filter sits on the list.
    m_list->installEventFilter(this);
    setEvents({}, 0);
}

// Counters and total are taken from the whole snapshot, while the model keeps what
// ActivityPresentation::listed returns, so the total can exceed the number of rows. The number of
// changed files is the caller's, not counted from the events.
void ChatActivityWorkspaceView::setEvents(const QList<ChatWorkspaceEvent>& events, qsizetype changedFilesCount)
{
    m_counters->setValues(
        { ActivityPresentation::toolCount(events), changedFilesCount, ActivityPresentation::approvalCount(events) });
    m_model->setEvents(events);
    m_total->setText(QString::number(events.size()) + QStringLiteral(" events"));
    m_stack->setCurrentIndex(events.isEmpty() ? 0 : 1);
}

bool ChatActivityWorkspaceView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const QModelIndex current = m_list->currentIndex();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && current.isValid()) {
            if (current.data(ChatActivityEventModel::OpensRole).toBool())
                Q_EMIT openRequested(m_model->eventAt(current.row()));
            // Swallowed also when the row opens nothing, so the list's own handling of Return,
            // Enter or Space does not run for a current row. With no current row the key goes on
            // to the list.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

QList<qsizetype> ChatActivityWorkspaceView::counters() const { return m_counters->values(); }

// True after construction and whenever the last snapshot was empty.
bool ChatActivityWorkspaceView::showsEmptyState() const { return m_stack->currentWidget() == m_emptyState; }

QString ChatActivityWorkspaceView::totalText() const { return m_total->text(); }
