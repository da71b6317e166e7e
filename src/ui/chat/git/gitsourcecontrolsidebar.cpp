/*
 * Connects a list of staged and working-tree changes and a commit box to ChatGitModel. Mouse,
 * keyboard and context menu actions on a row mostly meet in activateRow(), which calls the model;
 * the model's signals then bring the new state back through reloadLists() and updateCommitBox().
 * The message travels both ways: edits are handed over after a short pause or right before a
 * commit, and a message set by the model replaces the field's text. Two flags keep this from
 * looping: m_handingOver marks the sidebar's own hand-over, and m_keyboardMoves tells a key press
 * from other moves of the current row.
 */
#include "ui/chat/git/gitsourcecontrolsidebar.h"

#include "chat/git/chatgitmodel.h"
#include "ui/chat/git/gitchangedelegate.h"
#include "ui/chat/git/gitchangelistmodel.h"
#include "ui/chat/git/gitcommitbutton.h"
#include "ui/chat/git/gitcommitmessageedit.h"
#include "ui/chat/git/gitpanepresentation.h"
#include "ui/chat/git/gitpanewidgets.h"
#include "ui/components/qvbuttonlistview.h"
#include "ui/components/qvplaintextedit.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"

#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using RowKind = GitChangeListModel::RowKind;

namespace {

// The message field's rounded well with its hairline border.
class MessageFrame final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        // The inset is half the pen's 0.75 width, so the border lies inside the widget and isn't
        // clipped at the edges.
        shape.addRoundedRect(QRectF(rect()).adjusted(0.375, 0.375, -0.375, -0.375), 7, 7);
        painter.fillPath(shape, QVPalette::white(0.035));
        painter.setPen(QPen(QVCanvas::hairline(), 0.75));
        painter.drawPath(shape);
    }
};

} // namespace

GitSourceControlSidebar::GitSourceControlSidebar(ChatGitModel& model, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_list(new QVButtonListView(this))
    , m_listModel(new GitChangeListModel(this))
    , m_messageFrame(new MessageFrame(this))
    , m_message(new GitCommitMessageEdit(m_messageFrame))
    , m_commit(new GitCommitButton(this))
    , m_messageDelay(new QTimer(this))
{
    setAttribute(Qt::WA_StyledBackground, false);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_list->setModel(m_listModel);
    // Every row is as tall as the first: the view never measures 100,000 of them.
    m_list->setUniformItemSizes(true);
    // The delegate gets a function, not a value, so it can ask for the present busy state whenever
    // it needs it.
    m_list->setItemDelegate(new GitChangeDelegate([this] { return m_model.busyOperation().has_value(); }, m_list));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    m_list->viewport()->setAttribute(Qt::WA_Hover);
    // The view itself selects nothing; the chosen change is passed to the list model through
    // setSelection(). The view's current index remains and serves as the keyboard's place.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setContentsMargins(7, 7, 7, 7);
    m_list->setAutoFillBackground(false);
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAccessibleName(u"Changes"_s);
    // Two filters are needed: mouse events arrive at the viewport, key and focus events at the
    // list itself.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    layout->addWidget(m_list, 1);

    layout->addWidget(GitPaneWidgets::hairline(this));

    auto* box = new QVBoxLayout;
    box->setContentsMargins(8, 8, 8, 8);
    box->setSpacing(7);
    auto* frameLayout = new QVBoxLayout(m_messageFrame);
    frameLayout->setContentsMargins(4, 4, 4, 4);
    frameLayout->addWidget(m_message);
    m_message->setPlaceholderText(u"Commit message"_s);
    m_message->setFont(QVFont::style(QVFont::TextStyle::Caption));
    m_message->setFrameShape(QFrame::NoFrame);
    // Tab leaves the field instead of typing a tab, so the keyboard can get on to the commit
    // button.
    m_message->setTabChangesFocus(true);
    m_message->setAccessibleName(u"Commit message"_s);
    QPalette fieldColours = m_message->palette();
    fieldColours.setColor(QPalette::Base, Qt::transparent);
    m_message->setPalette(fieldColours);
    m_message->viewport()->setAutoFillBackground(false);
    box->addWidget(m_messageFrame);
    m_commit->setAccessibleName(u"Commit"_s);
    box->addWidget(m_commit);
    layout->addLayout(box);

    connect(m_list, &QListView::customContextMenuRequested, this, &GitSourceControlSidebar::showContextMenu);
    connect(m_list, &QListView::activated, this, [this](const QModelIndex& index) {
        if (const auto change = m_listModel->change(index))
            m_model.select(*change, m_listModel->area(index));
    });
    // The cast holds because the constructor creates m_list as a QVButtonListView.
    auto* buttonList = static_cast<QVButtonListView*>(m_list);
    connect(buttonList, &QVButtonListView::rowActivated, this, [this](const QModelIndex& index) {
        if (const auto change = m_listModel->change(index))
            m_model.select(*change, m_listModel->area(index));
    });
    connect(buttonList, &QVButtonListView::rowActionTriggered, this, &GitSourceControlSidebar::runRowAction);
    // Moving with the keys opens the diff of each change passed. Other moves of the current row,
    // such as the one reloadLists() makes, must not alter the model's selection, hence the flag.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this](const QModelIndex& current) {
        if (!m_keyboardMoves)
            return;
        if (const auto change = m_listModel->change(current))
            m_model.select(*change, m_listModel->area(current));
    });
    // Each edit restarts the timer, so the model gets the text once typing has paused for 300 ms
    // and not at every key.
    m_messageDelay->setSingleShot(true);
    m_messageDelay->setInterval(300);
    connect(m_messageDelay, &QTimer::timeout, this, &GitSourceControlSidebar::flushMessage);
    connect(m_message, &QPlainTextEdit::textChanged, this, [this] {
        m_messageDelay->start();
        updateMessageHeight();
        updateCommitBox();
    });
    connect(m_message, &GitCommitMessageEdit::pastingChanged, this, &GitSourceControlSidebar::updateCommitBox);
    connect(m_commit, &QAbstractButton::clicked, this, [this] {
        // The timer may still be waiting, so the newest text is handed over first; otherwise the
        // commit could use a message up to 300 ms old.
        flushMessage();
        m_model.commit();
    });

    connect(&m_model, &ChatGitModel::snapshotChanged, this, &GitSourceControlSidebar::reloadLists);
    connect(
        &m_model, &ChatGitModel::selectionChanged, this, [this] { m_listModel->setSelection(m_model.selection()); });
    connect(&m_model, &ChatGitModel::busyOperationChanged, this, [this] {
        // The rows' data hasn't changed, but the delegate depends on the busy state, so the list
        // has to be repainted.
        m_list->viewport()->update();
        updateCommitBox();
    });
    connect(&m_model, &ChatGitModel::commitMessageChanged, this, [this] {
        // Only a message the model set itself (emptied after a commit) goes into the field.
        if (!m_handingOver) {
            m_messageDelay->stop();
            m_message->setPlainText(m_model.commitMessage());
        }
        updateCommitBox();
    });

    // Done after the connections, so the handler for edits runs for this text as well.
    m_message->setPlainText(m_model.commitMessage());
    reloadLists();
    m_listModel->setSelection(m_model.selection());
    updateMessageHeight();
}

// Replaces both lists and then puts the current row back. The keyboard flag is cleared first, so
// that restoring the row doesn't select a change in the model.
void GitSourceControlSidebar::reloadLists()
{
    // The keyboard's place survives the new lists: on the same change (in
    // whichever section it now is), or else on the same row.
    m_keyboardMoves = false;
    // Row, change and area are read before setChanges() replaces the rows that this index refers
    // to.
    const QModelIndex current = m_list->currentIndex();
    const auto currentChange = m_listModel->change(current);
    const GitChangeArea currentArea = current.isValid() ? m_listModel->area(current) : GitChangeArea::WorkingTree;
    const bool clean = m_model.snapshot() && m_model.snapshot()->changes.isEmpty();
    m_listModel->setChanges(m_model.stagedChanges(), m_model.workingTreeChanges(), clean);
    m_listModel->setSelection(m_model.selection());
    if (current.isValid() && m_listModel->rowCount() > 0) {
        QModelIndex again;
        if (currentChange) {
            const GitChangeArea other
                = currentArea == GitChangeArea::Staged ? GitChangeArea::WorkingTree : GitChangeArea::Staged;
            // The old section is tried first. A file that was just staged is no longer found among
            // the working-tree changes and is then found among the staged ones; a file in both
            // stays where it was.
            for (const GitChangeArea area : { currentArea, other }) {
                if (const auto position = m_model.positionOf(currentChange->pathBytes(), area)) {
                    again = m_listModel->indexOfItem(area, *position);
                    break;
                }
            }
        }
        // Falls back to the same row number, limited to the last row: with row 7 current and 5
        // rows left, row 4 is taken.
        if (!again.isValid())
            again = m_listModel->index(std::min(current.row(), m_listModel->rowCount() - 1));
        m_list->setCurrentIndex(again);
    }
    updateCommitBox();
}

QPlainTextEdit* GitSourceControlSidebar::messageField() const { return m_message; }

// Hands the field's text to the model. A paste still under way is completed first so the text is
// whole, and the timer is stopped after that, because completing the paste may change the text and
// start it again.
void GitSourceControlSidebar::flushMessage()
{
    m_message->finishPasting();
    m_messageDelay->stop();
    // Setting the message can make the model emit commitMessageChanged during this call. The flag
    // tells that handler to leave the field alone; writing the text back would move the cursor
    // while the user types.
    m_handingOver = true;
    m_model.setCommitMessage(m_message->toPlainText());
    m_handingOver = false;
}

// Searches for the first character that isn't white space, and so can stop early and needs no copy
// of a long text. The expression is built once and reused, as this runs after every edit.
bool GitSourceControlSidebar::hasMessage() const
{
    static const QRegularExpression visible(u"\\S"_s);
    return !m_message->document()->find(visible).isNull();
}

void GitSourceControlSidebar::updateCommitBox()
{
    const qsizetype staged = m_model.committableCount();
    m_commit->setText(GitPanePresentation::commitTitle(staged));
    m_commit->setAccessibleName(m_commit->text());
    // All four conditions must hold: something to commit, no running operation, no paste in
    // progress and a message that isn't blank. Every signal that can change one of them leads to
    // this method.
    m_commit->setEnabled(staged > 0 && !m_model.busyOperation() && !m_message->isPasting() && hasMessage());
}

void GitSourceControlSidebar::updateMessageHeight()
{
    // The field grows with its text from two to four lines and scrolls beyond that. With a line
    // spacing of 14 and a document margin of 4, a single line of text gives 2 * 14 + 8 + 2 = 38
    // pixels.
    const int lineHeight = QFontMetrics(m_message->font()).lineSpacing();
    // Counts the first lines only: a pasted log has thousands.
    int counted = 0;
    for (QTextBlock block = m_message->document()->firstBlock(); block.isValid() && counted < 4; block = block.next())
        counted += std::max(1, block.lineCount());
    // The count can pass 4 when the last block looked at is wrapped over several lines, so it
    // needs the upper limit too.
    const int lines = std::clamp(counted, 2, 4);
    m_message->setFixedHeight(lines * lineHeight + 2 * int(m_message->document()->documentMargin()) + 2);
}

// Handles clicks and keys before the list does. Returning true ends the event here, so the view
// doesn't act on it a second time; what isn't handled goes on to the view.
bool GitSourceControlSidebar::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list->viewport() && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            return false;
        const QPoint position = mouse->position().toPoint();
        const QModelIndex index = m_list->indexAt(position);
        if (!index.isValid())
            return false;
        const QRect rowRect = m_list->visualRect(index);
        // A click beside a change's content does nothing, but is still consumed. Headers have no
        // such margin test.
        if (m_listModel->kind(index) == RowKind::Change
            && !GitChangeDelegate::contentRect(index, rowRect).contains(position))
            return true;
        // The same click means two things: on the action button it stages or unstages, elsewhere
        // on the row it opens the diff.
        activateRow(index, GitChangeDelegate::actionRect(index, rowRect).contains(position));
        return true;
    }
    // The keyboard reaches what the pointer does: Space is the row's stage or
    // unstage button, Return opens its diff, the menu key its context menu.
    if (watched == m_list && (event->type() == QEvent::KeyRelease || event->type() == QEvent::FocusOut))
        m_keyboardMoves = false;
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = m_list->currentIndex();
        // Set before the view handles the key, so the currentChanged that an arrow key causes
        // already sees it. It stays set until the key is released or the list loses focus.
        m_keyboardMoves = true;
        // Keys held with Ctrl, Shift or Alt are left to the view. The keypad modifier is let
        // through because Enter on the number pad carries it.
        if (!current.isValid() || key->modifiers() & ~Qt::KeypadModifier)
            return false;
        switch (key->key()) {
        case Qt::Key_Space:
            activateRow(current, true);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            activateRow(current, false);
            return true;
        case Qt::Key_Menu:
            showContextMenu(m_list->visualRect(current).center());
            return true;
        default:
            return false;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The common end of clicks, keys and a row's first menu action. onAction stands for the row's
// button; without it, a change is selected and a header does nothing. A running operation blocks
// staging and unstaging, but not looking at a diff.
void GitSourceControlSidebar::activateRow(const QModelIndex& index, bool onAction)
{
    const bool busy = m_model.busyOperation().has_value();
    const auto area = m_listModel->area(index);
    switch (m_listModel->kind(index)) {
    case RowKind::Header:
        if (onAction && !busy) {
            if (area == GitChangeArea::Staged)
                m_model.unstageAll();
            else
                m_model.stageAll();
        }
        return;
    case RowKind::Change: {
        // Dereferenced below without a test, which relies on the list model giving a change for
        // each row of this kind.
        const auto change = m_listModel->change(index);
        if (onAction) {
            if (!busy) {
                if (area == GitChangeArea::Staged)
                    m_model.unstage(*change);
                else
                    m_model.stage(*change);
            }
        } else {
            m_model.select(*change, area);
        }
        return;
    }
    case RowKind::Clean:
        return;
    }
}

// Actions are told apart by their visible text, so the strings here must match those
// GitChangeListModel hands out, down to the ellipsis character. A renamed action would otherwise
// silently do nothing.
void GitSourceControlSidebar::runRowAction(const QModelIndex& index, const QString& action)
{
    const auto change = m_listModel->change(index);
    const auto area = m_listModel->area(index);
    if (action == u"Discard changes\u2026"_s && change) {
        // discardRequested carries no argument, so the selection has to name the change before the
        // signal goes out. The area is always the working tree, whichever row was used.
        m_model.select(*change, GitChangeArea::WorkingTree);
        Q_EMIT discardRequested();
    } else if (action == u"Show in File Manager"_s && change) {
        // revealSelectedChange() works on the model's selection, so the row is selected first.
        m_model.select(*change, area);
        m_model.revealSelectedChange();
    } else if (GitChangeListModel::actions(m_listModel->kind(index), area).value(0) == action) {
        // The first action is the row's button: stage or unstage it, or all of its section.
        activateRow(index, true);
    }
}

void GitSourceControlSidebar::showContextMenu(const QPoint& position)
{
    const QModelIndex index = m_list->indexAt(position);
    // Headers, the clean notice and the space below the rows have no change and so get no menu.
    if (!m_listModel->change(index))
        return;
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu must outlive this method and deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QColor iconColour = QVPalette::secondary();
    // The lists may be reloaded while the menu is open. A persistent index follows its row or
    // becomes invalid, and the action is dropped if the row is gone.
    const QPersistentModelIndex row(index);
    for (const QString& action : index.data(QVButtonListView::ActionsRole).toStringList()) {
        QString symbol = u"finder"_s;
        QColor colour = iconColour;
        if (action == u"Stage"_s) {
            symbol = u"plus"_s;
        } else if (action == u"Unstage"_s) {
            symbol = u"minus"_s;
        } else if (action == u"Discard changes\u2026"_s) {
            // The separator and the red icon set the destructive action apart from the others.
            menu->addSeparator();
            symbol = u"arrow.uturn.backward"_s;
            colour = QVPalette::red();
        }
        menu->addAction(QVIcons::icon(symbol, colour), action, this, [this, row, action] {
            if (row.isValid())
                runRowAction(row, action);
        });
    }
    // The position is in viewport coordinates on both paths: the view's signal and the menu key's
    // row centre.
    menu->popup(m_list->viewport()->mapToGlobal(position));
}

void GitSourceControlSidebar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // Black at 20 of 255 darkens the background by about 8 percent and lets it show through.
    painter.fillRect(rect(), QColor(0, 0, 0, 20));
}
