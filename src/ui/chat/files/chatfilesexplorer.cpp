/*
 * Shows a project's files as a tree, or as search results while a query is set, between a search
 * field and a status line. The chat files model holds the truth: keys, clicks and menu picks call
 * into it or the view, and its signals bring new rows and marks back through refreshRows().
 * ExplorerRowsModel works out the smallest change to the list, on a worker thread when the lists
 * are long, so the list can lag behind the model for a while. ExplorerRowDelegate reads selection,
 * expansion and Git state from the model while painting, so such changes need a repaint but no new
 * rows. A Return pressed before the results are in is remembered and answered when they come.
 */
#include "ui/chat/files/chatfilesexplorer.h"

#include "chat/appevents.h"
#include "chat/files/chatfilesmodel.h"
#include "chat/files/workspaceeditortext.h"
#include "chat/files/workspacefilemenus.h"
#include "chat/files/workspacefilesystem.h"
#include "support/futurehandoff.h"
#include "ui/chat/files/chatfileseditor.h"
#include "ui/chat/files/chatfilesview.h"
#include "ui/chat/files/fileglyph.h"
#include "ui/chat/files/filespanestyle.h"
#include "ui/components/qvanimatedscroll.h"
#include "ui/components/qvsymbolbutton.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvicons.h"
#include "ui/theme/qvpalette.h"
#include "ui/theme/qvtheme.h"

#include <QAbstractListModel>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace {

enum Roles { EntryRole = Qt::UserRole + 1, DepthRole, SearchRole };

// Heights of the painted row alone; sizeHint() adds one pixel for the gap below. A search row is
// taller because it holds two lines, the name and the folder it lies in.
constexpr int treeRowHeight = 26;
constexpr int searchRowHeight = 35;

using FilesPaneStyle::hairline;
using FilesPaneStyle::monospace;

} // namespace

// The tree rows or the search results, as the list view reads them.
class ExplorerRowsModel final : public QAbstractListModel {
public:
    explicit ExplorerRowsModel(QObject* parent)
        : QAbstractListModel(parent)
    {
    }

    // Only the rows that changed are removed and inserted, so that the current
    // row and the selection outside them keep their place (expanding a folder
    // inserts its children after it and leaves the folder current). Two long
    // lists are compared on another thread: the list keeps showing the rows it
    // has until the difference is in, and a newer call wins over it.
    void setRows(const QList<WorkspaceTreeRow>& rows, bool search)
    {
        // Raised on every call, also on the paths that finish at once, so that a comparison still
        // running for older rows finds its number outdated and is dropped.
        const quint64 generation = ++m_generation;
        // Tree rows and search results are different lists with different row heights, so a switch
        // between them resets the list instead of being compared. The current row is lost with the
        // reset.
        if (search != m_search) {
            beginResetModel();
            m_rows = rows;
            m_search = search;
            endResetModel();
            settled();
            return;
        }
        // Both lists share one buffer, so nothing can differ and no comparison is needed.
        // settled() still runs: a comparison for other rows may be pending, and the rows shown are
        // now the newest again.
        if (m_rows.isSharedWith(rows)) {
            settled();
            return;
        }
        // The longer of the two lists decides, since the comparison may walk through either from
        // both ends.
        if (std::max(m_rows.size(), rows.size()) <= ChatFilesModel::immediateListingEntries) {
            apply(staged(m_rows, rows));
            settled();
            return;
        }
        // Stays true until these rows, or those of a newer call, are shown. Meanwhile row(),
        // rowCount() and indexOf() answer for the older rows.
        m_comparing = true;
        // Both lists are captured by value. They are implicitly shared, so this copies no rows,
        // and the worker reads buffers that stay as they are even if m_rows is given another list
        // meanwhile.
        handOffToMainThread(QtConcurrent::run([old = m_rows, rows] { return staged(old, rows); }), this,
            [this, generation](Staged& staged) {
                // The steps hold row numbers and whole lists worked out from `old`, so they fit
                // only while m_rows is still that very list. Applied to another one they would
                // announce ranges that do not match it.
                if (generation == m_generation && m_rows.isSharedWith(staged.old)) {
                    apply(staged);
                    settled();
                }
                // The replaced rows may be held only here now: they are let go of on another thread.
                QThreadPool::globalInstance()->start(
                    [held = std::make_shared<Staged>(std::move(staged))]() mutable { held.reset(); });
            });
    }
    // True while the list shows older rows than it was given last.
    bool isComparing() const { return m_comparing; }
    // Called once the rows given while the list was comparing are shown.
    void setComparedHandler(std::function<void()> handler) { m_compared = std::move(handler); }
    // Tells the view that every row may look different without changing a row. The delegate and
    // data() ask the files model for selection, expansion and Git marks, so a repaint is enough
    // after those change. An empty list has no first and last index to name.
    void touch()
    {
        if (!m_rows.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1));
    }
    const WorkspaceTreeRow& row(int i) const { return m_rows[i]; }
    // Walks the rows from the top; -1 when the URL is not listed, as for a file inside a collapsed
    // folder.
    int indexOf(const QUrl& url) const
    {
        for (int i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].entry.url == url)
                return i;
        return -1;
    }
    bool isSearch() const { return m_search; }
    void setToolTipSource(std::function<QString(const QUrl&)> source) { m_toolTip = std::move(source); }
    // What a screen reader says after a row's name.
    void setDescriptionSource(std::function<QString(const WorkspaceTreeRow&, bool search)> source)
    {
        m_description = std::move(source);
    }
    void setExpandedSource(std::function<bool(const QUrl&)> source) { m_expanded = std::move(source); }

    int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(m_rows.size()); }
    QVariant data(const QModelIndex& index, int role) const override
    {
        if (!index.isValid() || index.row() >= m_rows.size())
            return {};
        const WorkspaceTreeRow& r = m_rows[index.row()];
        switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole:
            return WorkspaceFileSystem::displayName(r.entry.name());
        case Qt::AccessibleDescriptionRole:
            return m_description ? m_description(r, m_search) : QString();
        // An invalid value, as for files and search results, says that the row cannot be expanded
        // at all, unlike false, which says that a folder is collapsed.
        case QVButtonListView::ExpandedRole:
            if (m_search || !r.entry.isDirectory || !m_expanded)
                return {};
            return m_expanded(r.entry.url);
        case DepthRole:
            return r.depth;
        case SearchRole:
            return m_search;
        case Qt::ToolTipRole:
            // Escaped, so that a file name holding markup shows as typed.
            if (m_search || !m_toolTip)
                return {};
            return QStringLiteral("<p style='white-space:pre'>%1</p>").arg(m_toolTip(r.entry.url).toHtmlEscaped());
        default:
            return {};
        }
    }

private:
    // The difference between two lists of rows: from `head` on, `removed` rows
    // give way to `inserted` ones, of which the first `kept` stay in place with
    // new marks (a size, a date). With the list as it stands after each step
    // (for a step that is not the last), so that the steps shown on the main
    // thread only swap lists.
    struct Staged {
        // Kept so that setRows() can tell whether the list shown is still the one compared.
        QList<WorkspaceTreeRow> old;
        QList<WorkspaceTreeRow> rows;
        // Filled only when rows are kept and a removal or an insertion follows; otherwise `rows`
        // already is the list after the change.
        QList<WorkspaceTreeRow> afterChange;
        // Filled only when an insertion follows the removal; otherwise `rows` already is the list
        // after the removal.
        QList<WorkspaceTreeRow> afterRemove;
        qsizetype head = 0;
        qsizetype removed = 0;
        qsizetype inserted = 0;
        qsizetype kept = 0;
    };
    // Cuts off the equal rows at both ends and treats what lies between as one changed block. From
    // A B C D to A B2 X D, where B2 is B with a new size: head is 1 and one row is equal at the
    // end, so removed and inserted are 2 and kept is 1. afterChange is A B2 C D and afterRemove is
    // A B2 D. It touches no member of the model, which lets it run on any thread.
    static Staged staged(const QList<WorkspaceTreeRow>& old, const QList<WorkspaceTreeRow>& rows)
    {
        Staged s { old, rows, {}, {}, 0, 0, 0, 0 };
        const qsizetype oldCount = old.size();
        const qsizetype newCount = rows.size();
        while (s.head < oldCount && s.head < newCount && old[s.head] == rows[s.head])
            ++s.head;
        // Counted only over what `head` left, so that no row belongs to both ends. From A A to A,
        // head is 1 and nothing remains in the new list to match, which gives one row removed and
        // none inserted.
        qsizetype tail = 0;
        while (tail < oldCount - s.head && tail < newCount - s.head
            && old[oldCount - 1 - tail] == rows[newCount - 1 - tail])
            ++tail;
        s.removed = oldCount - s.head - tail;
        s.inserted = newCount - s.head - tail;
        // Rows that still stand for the same file are updated in place instead of removed and
        // inserted, so a changed size does not cost the row its place as the current one. The
        // count stops at the first URL that differs.
        while (s.kept < s.removed && s.kept < s.inserted
            && old[s.head + s.kept].entry.url == rows[s.head + s.kept].entry.url)
            ++s.kept;
        const bool removes = s.removed > s.kept;
        const bool inserts = s.inserted > s.kept;
        if (s.kept > 0 && (removes || inserts)) {
            s.afterChange = old;
            for (qsizetype i = 0; i < s.kept; ++i)
                s.afterChange[s.head + i] = rows[s.head + i];
        }
        // With both steps to come, the view must see a list without the removed rows and without
        // the new ones in between. The removal starts after the kept rows, which stay.
        if (removes && inserts) {
            s.afterRemove = s.kept > 0 ? s.afterChange : old;
            s.afterRemove.remove(s.head + s.kept, s.removed - s.kept);
        }
        return s;
    }
    // Called whenever the newest rows are on show. The flag is cleared before the handler runs,
    // because the handler may scroll, and scrollToFocused() puts itself off while isComparing() is
    // true. Nothing is called if no comparison was pending.
    void settled()
    {
        if (std::exchange(m_comparing, false) && m_compared)
            m_compared();
    }
    // Shows the steps of `s`, each the list as it stands after it.
    void apply(const Staged& s)
    {
        const bool removes = s.removed > s.kept;
        const bool inserts = s.inserted > s.kept;
        if (s.kept > 0) {
            m_rows = removes || inserts ? s.afterChange : s.rows;
            Q_EMIT dataChanged(index(int(s.head)), index(int(s.head + s.kept - 1)));
        }
        if (removes) {
            // The last row is named inclusively: with head 1, kept 1 and removed 2, the range is
            // row 2 to row 2.
            beginRemoveRows({}, int(s.head + s.kept), int(s.head + s.removed - 1));
            m_rows = inserts ? s.afterRemove : s.rows;
            endRemoveRows();
        }
        if (inserts) {
            // The new rows go in where the removed ones began, right after the kept rows, so this
            // index holds with or without a removal before it.
            beginInsertRows({}, int(s.head + s.kept), int(s.head + s.inserted - 1));
            m_rows = s.rows;
            endInsertRows();
        }
    }

    // The rows on show. They are replaced as a whole and never edited in place, which is what
    // makes the sharing checks in setRows() meaningful.
    QList<WorkspaceTreeRow> m_rows;
    bool m_search = false;
    // Number of the latest setRows() call; a comparison that comes back with an older number is
    // ignored.
    quint64 m_generation = 0;
    bool m_comparing = false;
    std::function<void()> m_compared;
    // This source and the two below may be unset; data() then gives an empty answer for their
    // roles.
    std::function<QString(const QUrl&)> m_toolTip;
    std::function<QString(const WorkspaceTreeRow&, bool)> m_description;
    std::function<bool(const QUrl&)> m_expanded;
};

// Paints one explorer row: indentation, chevron, glyph, name, link mark and
// the Git mark, over the selection tint and accent bar.
class ExplorerRowDelegate final : public QStyledItemDelegate {
public:
    ExplorerRowDelegate(ChatFilesModel& model, ExplorerRowsModel& rows, QObject* parent)
        : QStyledItemDelegate(parent)
        , m_model(model)
        , m_rows(rows)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        // One height for all rows of a mode, which the list's uniform item sizes rely on. It comes
        // to 27 for the tree and 36 for search results; paint() leaves the extra pixel free as a
        // gap below the tint.
        return { 100, (m_rows.isSearch() ? searchRowHeight : treeRowHeight) + 1 };
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Read from the rows model by number, not through data(), so the index must come straight
        // from that model with no proxy between them.
        const WorkspaceTreeRow& row = m_rows.row(index.row());
        const WorkspaceFileEntry& entry = row.entry;
        const bool search = m_rows.isSearch();
        const bool isSelected = m_model.selectedURL() == entry.url;
        // The focus mark belongs to the tree; among search results only the selected file is
        // tinted, and without the accent bar.
        const bool isFocused = !search && m_model.focusedURL() == entry.url;
        const bool isExpanded = m_model.expandedDirectories().contains(entry.url);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        const QRectF rect = QRectF(option.rect).adjusted(0, 0, 0, -1);
        QPainterPath shape;
        shape.addRoundedRect(rect, 5, 5);
        if (isSelected || isFocused)
            painter->fillPath(shape, QVPalette::white(0.07));
        else if (option.state.testFlag(QStyle::State_MouseOver))
            painter->fillPath(shape, QVPalette::white(0.045));
        if (isSelected && !search) {
            QPainterPath bar;
            bar.addRoundedRect(QRectF(rect.left() + 1, rect.center().y() - 7.5, 2, 15), 1.5, 1.5);
            painter->fillPath(bar, QVTheme::accent());
        }

        qreal x = rect.left() + (search ? 7 : 3);
        const qreal right = rect.right() - 7;
        if (!search) {
            x += row.depth * 12;
            if (entry.isDirectory) {
                const QString chevron = isExpanded ? QStringLiteral("chevron.down") : QStringLiteral("chevron.right");
                QVIcons::paint(*painter, QRectF(x + 1.5, rect.center().y() - 4, 8, 8), chevron, QVPalette::tertiary());
            }
            // Added for files as well, which have no chevron, so that glyphs at one depth line up.
            // At depth 2 the glyph starts at 3 + 24 + 15 = 42 pixels from the row's left edge.
            x += 11 + 4;
        }
        const qreal glyph = FileGlyph::width(false);
        FileGlyph::paint(*painter, QRectF(x, rect.top(), glyph, rect.height()), entry.url, entry.isDirectory,
            isExpanded && !search, false);
        x += glyph + (search ? 7 : 4);

        // The trailing Git mark.
        qreal markLeft = right;
        // Folders get a dot, in the tree only, when something inside them changed; files get their
        // status letter in search results too. Either one moves markLeft, which later limits the
        // name, so a row without a mark gives that width to its name.
        if (entry.isDirectory) {
            if (!search && m_model.directoryContainsGitChanges(entry.url)) {
                markLeft = right - 4.5;
                painter->setPen(Qt::NoPen);
                painter->setBrush(QVPalette::withOpacity(QVPalette::orange(), 0.85));
                painter->drawEllipse(QRectF(markLeft, rect.center().y() - 2.25, 4.5, 4.5));
            }
        } else if (const auto change = m_model.gitChange(entry.url)) {
            const auto [index, worktree] = WorkspaceEditorText::gitStatusCodes(*change);
            const QString letter = WorkspaceEditorText::gitStatusLetter(index, worktree);
            QFont font = monospace(9.5, QFont::Bold);
            painter->setFont(font);
            const qreal w = QFontMetricsF(font).horizontalAdvance(letter);
            markLeft = right - w;
            painter->setPen(FileGlyph::gitStatusColor(letter));
            painter->drawText(QRectF(markLeft, rect.top(), w, rect.height()), Qt::AlignVCenter, letter);
        }

        const QFont nameFont = monospace(QVFont::style(QVFont::TextStyle::Caption).pixelSize());
        painter->setFont(nameFont);
        const QFontMetricsF metrics(nameFont);
        qreal nameRight = markLeft - 2;
        // Room for the link arrow, which starts 3 pixels after the name and is 7.5 wide. The half
        // pixel over 10 falls into the 2 pixel gap kept before the Git mark.
        if (entry.isSymbolicLink && !search)
            nameRight -= 10;
        // Elided in the middle, so that both the start and the extension stay readable. In a
        // narrow pane or at great depth the name's start can pass its end, hence the floor of 0
        // for the width.
        const QString name = metrics.elidedText(
            WorkspaceFileSystem::displayName(entry.name()), Qt::ElideMiddle, std::max<qreal>(0, nameRight - x));
        painter->setPen(
            isSelected || search ? QVPalette::primary() : QVPalette::withOpacity(QVPalette::primary(), 0.9));
        if (search) {
            // Centres the two lines as one block: name height, a 1 pixel gap and 12 pixels for the
            // folder. With a name 14 pixels high the block is 27, so it starts 13.5 above the
            // row's centre.
            const qreal top = rect.center().y() - (metrics.height() + 1 + 12) / 2;
            painter->drawText(QRectF(x, top, nameRight - x, metrics.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
            const QFont pathFont = monospace(9.5);
            painter->setFont(pathFont);
            painter->setPen(QVPalette::tertiary());
            const QString parent = WorkspaceFileSystem::displayName(
                WorkspaceEditorText::searchParentPath(m_model.relativePath(entry.url), m_model.rootURL()));
            painter->drawText(QRectF(x, top + metrics.height() + 1, nameRight - x, 12),
                Qt::AlignLeft | Qt::AlignVCenter,
                QFontMetricsF(pathFont).elidedText(parent, Qt::ElideMiddle, std::max<qreal>(0, nameRight - x)));
        } else {
            painter->drawText(
                QRectF(x, rect.top(), nameRight - x, rect.height()), Qt::AlignLeft | Qt::AlignVCenter, name);
            if (entry.isSymbolicLink) {
                // Measured on the elided name, so the arrow follows the text as drawn.
                const qreal w = metrics.horizontalAdvance(name);
                QVIcons::paint(*painter, QRectF(x + w + 3, rect.center().y() - 3.75, 7.5, 7.5),
                    QStringLiteral("arrow.turn.up.right"), QVPalette::withOpacity(QVPalette::primary(), 0.25));
            }
        }
        // The view uses the same painter for the rows after this one, so pen, brush, font and
        // antialiasing must not carry over.
        painter->restore();
    }

private:
    ChatFilesModel& m_model;
    ExplorerRowsModel& m_rows;
};

// Builds the column from top to bottom, connects it to the model and the view, and then fills it
// by hand at the end, because the signals report only later changes.
ChatFilesExplorer::ChatFilesExplorer(ChatFilesView& view, QWidget* parent)
    : QWidget(parent)
    , m_view(view)
    , m_model(view.model())
    , m_search(new QLineEdit(this))
    , m_clear(new QVSymbolButton(QStringLiteral("xmark.circle.fill"), QVPalette::tertiary(), 10, QSize(16, 16), this))
    , m_progress(new QProgressBar(this))
    , m_stack(new QStackedWidget(this))
    , m_list(new QVButtonListView(this))
    , m_rows(new ExplorerRowsModel(this))
    , m_emptyIcon(new QLabel(this))
    , m_emptyTitle(new QLabel(this))
    , m_emptyDetail(new QLabel(this))
    , m_count(new QLabel(this))
    , m_changedDot(new QWidget(this))
    , m_changed(new QLabel(this))
    , m_hiddenMark(new QLabel(this))
{
    setAccessibleName(QStringLiteral("File explorer"));
    setAutoFillBackground(true);
    QPalette pal = palette();
    // Black at alpha 20 of 255 (20.4 rounded), which darkens what lies behind the pane slightly
    // instead of covering it.
    pal.setColor(QPalette::Window, QColor(0, 0, 0, qRound(255 * 0.08)));
    setPalette(pal);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Search row.
    auto* searchRow = new QWidget(this);
    searchRow->setFixedHeight(31);
    auto* searchLayout = new QHBoxLayout(searchRow);
    searchLayout->setContentsMargins(8, 0, 8, 0);
    searchLayout->setSpacing(6);
    auto* glass = new QLabel(searchRow);
    glass->setPixmap(
        QVIcons::pixmap(QStringLiteral("magnifyingglass"), 10, QVPalette::tertiary(), devicePixelRatioF()));
    searchLayout->addWidget(glass);
    m_search->setPlaceholderText(QStringLiteral("Search files"));
    m_search->setAccessibleName(QStringLiteral("Search files"));
    m_search->setFrame(false);
    m_search->setFont(QVFont::style(QVFont::TextStyle::Caption));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    m_search->installEventFilter(this);
    searchLayout->addWidget(m_search, 1);
    // Equal ends make Qt show a busy indicator without a percentage; how far a search has come is
    // not known here.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(22, 4);
    m_progress->setAccessibleName(QStringLiteral("Searching"));
    searchLayout->addWidget(m_progress);
    m_clear->setToolTip(QStringLiteral("Clear search"));
    m_clear->setAccessibleName(QStringLiteral("Clear search"));
    searchLayout->addWidget(m_clear);
    column->addWidget(searchRow);
    column->addWidget(hairline(this));

    // The list, or the empty state.
    m_rows->setToolTipSource(
        [this](const QUrl& url) { return WorkspaceFileSystem::displayName(m_model.relativePath(url)); });
    m_rows->setDescriptionSource([this](const WorkspaceTreeRow& row, bool search) { return describe(row, search); });
    m_rows->setExpandedSource([this](const QUrl& url) { return m_model.expandedDirectories().contains(url); });
    // Makes up for a scroll that scrollToFocused() put off. The flag is cleared first, so one
    // request leads to one scroll.
    m_rows->setComparedHandler([this] {
        if (std::exchange(m_scrollWhenCompared, false))
            scrollToFocused();
    });
    m_list->setModel(m_rows);
    m_list->setItemDelegate(new ExplorerRowDelegate(m_model, *m_rows, m_list));
    // Lets the view measure one row for all of them. This holds because the row height differs
    // only between tree and search, and that switch resets the model.
    m_list->setUniformItemSizes(true);
    // Pixels, not rows, so that following the focused row can glide.
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_scroll = new QVAnimatedScroll(m_list->verticalScrollBar());
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setMouseTracking(true);
    // The view keeps a current row for the keyboard but no selection of its own; the highlight is
    // painted by the delegate from the model's selected and focused URLs.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    // Reached with Tab (a click keeps the focus where it is): the arrow keys move through the rows, Return opens one.
    m_list->setFocusPolicy(Qt::TabFocus);
    m_list->installEventFilter(this);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list->setSpacing(0);
    m_list->setContentsMargins(4, 5, 4, 5);
    m_list->setAccessibleName(QStringLiteral("Project files"));
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // The list is page 0 of the stack and the empty state page 1; refreshRows() and emptyTitle()
    // use these numbers, so the order of the two addWidget() calls matters.
    m_stack->addWidget(m_list);
    auto* empty = new QWidget(this);
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setContentsMargins(12, 24, 12, 24);
    emptyLayout->setSpacing(7);
    emptyLayout->addStretch();
    for (QLabel* label : { m_emptyIcon, m_emptyTitle, m_emptyDetail }) {
        label->setAlignment(Qt::AlignCenter);
        label->setTextFormat(Qt::PlainText);
        label->setParent(empty);
        emptyLayout->addWidget(label);
    }
    m_emptyTitle->setFont(QVFont::style(QVFont::TextStyle::Caption2, QFont::DemiBold));
    m_emptyDetail->setFont(monospace(9.5));
    m_emptyDetail->setWordWrap(true);
    m_emptyDetail->setStyleSheet(
        QStringLiteral("color: %1").arg(QVPalette::withOpacity(QVPalette::primary(), 0.25).name(QColor::HexArgb)));
    emptyLayout->addStretch();
    m_stack->addWidget(empty);
    column->addWidget(m_stack, 1);
    column->addWidget(hairline(this));

    // Status line.
    auto* status = new QWidget(this);
    status->setFixedHeight(24);
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(8, 0, 8, 0);
    statusLayout->setSpacing(6);
    const QString tertiary = QStringLiteral("color: %1").arg(QVPalette::tertiary().name(QColor::HexArgb));
    for (QLabel* label : { m_count, m_changed }) {
        label->setFont(monospace(9.5));
        label->setStyleSheet(tertiary);
        label->setTextFormat(Qt::PlainText);
    }
    m_changedDot->setFixedSize(4, 4);
    m_changedDot->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(QVPalette::orange().name()));
    m_hiddenMark->setPixmap(
        QVIcons::pixmap(QStringLiteral("eye.slash"), 10, QVPalette::tertiary(), devicePixelRatioF()));
    m_hiddenMark->setToolTip(QStringLiteral("Hidden files are not shown"));
    statusLayout->addWidget(m_count);
    statusLayout->addWidget(m_changedDot);
    statusLayout->addWidget(m_changed);
    statusLayout->addStretch();
    statusLayout->addWidget(m_hiddenMark);
    column->addWidget(status);

    // textEdited reports typing but not setText(), so writing the model's query back into the
    // field below does not return here as a new edit.
    connect(m_search, &QLineEdit::textEdited, this, [this](const QString& text) { m_model.setSearchQuery(text); });
    connect(m_clear, &QAbstractButton::clicked, this, [this] { m_model.setSearchQuery(QString()); });
    connect(m_list, &QVButtonListView::rowActivated, this, [this](const QModelIndex& index) {
        // A copy, because row() returns a reference into the list, and activate() can lead to that
        // list being replaced while the URL is still needed.
        const WorkspaceFileEntry entry = m_rows->row(index.row()).entry;
        activate(entry.url, entry.isDirectory);
    });
    connect(m_list, &QWidget::customContextMenuRequested, this, &ChatFilesExplorer::showContextMenu);

    connect(&m_model, &ChatFilesModel::searchQueryChanged, this, [this] {
        // Skipped when the text came from the field itself: setText() would move the cursor to the
        // end and drop the undo history while the user types.
        if (m_search->text() != m_model.searchQuery())
            m_search->setText(m_model.searchQuery());
        refreshRows();
        // Comes after the refresh because it may open a file and clear the query, which changes
        // the rows once more.
        openFoundResult();
    });
    connect(&m_model, &ChatFilesModel::visibleRowsChanged, this, &ChatFilesExplorer::refreshRows);
    connect(&m_model, &ChatFilesModel::searchResultsChanged, this, [this] {
        refreshRows();
        openFoundResult();
    });
    connect(&m_model, &ChatFilesModel::isSearchingChanged, this, [this] {
        refreshRows();
        openFoundResult();
    });
    connect(&m_model, &ChatFilesModel::showHiddenFilesChanged, this, &ChatFilesExplorer::refreshRows);
    connect(&m_model, &ChatFilesModel::gitStatusChanged, this, [this] {
        m_rows->touch();
        refreshStatus();
    });
    connect(&m_model, &ChatFilesModel::selectedURLChanged, this, [this] { m_rows->touch(); });
    // Repaints the chevrons and folder glyphs; the rows that appear or go are reported apart,
    // through visibleRowsChanged.
    connect(&m_model, &ChatFilesModel::expandedDirectoriesChanged, this, [this] { m_rows->touch(); });
    connect(&m_model, &ChatFilesModel::focusedURLChanged, this, [this] {
        m_rows->touch();
        scrollToFocused();
    });
    // Only gaining the focus is acted on here. Losing it is reported the other way, by
    // eventFilter() to the view.
    connect(&m_view, &ChatFilesView::searchIsFocusedChanged, this, [this](bool focused) {
        if (focused)
            m_search->setFocus(Qt::ShortcutFocusReason);
    });
    m_search->setText(m_model.searchQuery());
    refreshRows();
}

ChatFilesExplorer::~ChatFilesExplorer() = default;

// Gives the list the rows for the current query and picks the page to show. A query of blanks
// counts as none and leaves the tree. The page follows the new rows even if the list is still
// comparing them with the old ones.
void ChatFilesExplorer::refreshRows()
{
    const bool search = !m_model.searchQuery().trimmed().isEmpty();
    QList<WorkspaceTreeRow> rows;
    if (search) {
        rows.reserve(m_model.searchResults().size());
        // Results have no place in the tree, so each gets depth 0.
        for (const WorkspaceFileEntry& entry : m_model.searchResults())
            rows.append({ entry, 0 });
    } else {
        rows = m_model.visibleRows();
    }
    m_rows->setRows(rows, search);
    if (!search && rows.isEmpty()) {
        m_emptyIcon->setPixmap(
            QVIcons::pixmap(QStringLiteral("folder"), 16, QVPalette::tertiary(), devicePixelRatioF()));
        m_emptyTitle->setText(QStringLiteral("Empty folder"));
        m_emptyDetail->setText(m_model.showHiddenFiles() ? QStringLiteral("Create a file to get started.")
                                                         : QStringLiteral("Hidden files are not shown."));
        m_stack->setCurrentIndex(1);
    } else if (search && rows.isEmpty() && !m_model.isSearching()) {
        m_emptyIcon->setPixmap(
            QVIcons::pixmap(QStringLiteral("magnifyingglass"), 16, QVPalette::tertiary(), devicePixelRatioF()));
        m_emptyTitle->setText(QStringLiteral("No files found"));
        m_emptyDetail->setText(QStringLiteral("Try a filename, extension, or part of a path."));
        m_stack->setCurrentIndex(1);
    } else {
        m_emptyTitle->clear();
        m_stack->setCurrentIndex(0);
    }
    refreshAccessory();
    refreshStatus();
}

void ChatFilesExplorer::refreshAccessory()
{
    m_progress->setVisible(m_model.isSearching());
    // The button and the progress bar take turns at the end of the search row: a running search
    // shows the bar, and a finished one with a query left shows the button.
    m_clear->setVisible(!m_model.isSearching() && !m_model.searchQuery().isEmpty());
}

void ChatFilesExplorer::refreshStatus()
{
    const QLocale locale;
    if (!m_model.searchQuery().isEmpty())
        m_count->setText(locale.toString(qlonglong(m_model.searchResults().size())) + QStringLiteral(" results"));
    else
        m_count->setText(locale.toString(qlonglong(m_model.visibleRows().size())) + QStringLiteral(" visible"));
    const qsizetype changed = m_model.gitChanges().size();
    m_changedDot->setVisible(changed > 0);
    m_changed->setVisible(changed > 0);
    m_changed->setText(locale.toString(qlonglong(changed)) + QStringLiteral(" changed"));
    m_hiddenMark->setVisible(!m_model.showHiddenFiles());
}

// Joins what the status line shows, for example "12 visible 3 changed". isHidden() is asked
// instead of isVisible(), which would also be false while the whole explorer is hidden.
QString ChatFilesExplorer::statusText() const
{
    QString text = m_count->text();
    if (!m_changed->isHidden())
        text += u' ' + m_changed->text();
    return text;
}

QString ChatFilesExplorer::emptyTitle() const
{
    return m_stack->currentIndex() == 1 ? m_emptyTitle->text() : QString();
}

// A folder opens or closes and the explorer stays as it is. A file is selected, and then the query
// is cleared and the explorer hidden before the focus goes to the opened file.
void ChatFilesExplorer::activate(const QUrl& url, bool isDirectory)
{
    if (isDirectory) {
        m_model.toggleDirectory(url);
        return;
    }
    m_model.select(url, true);
    m_model.setSearchQuery(QString());
    m_view.setExplorerVisible(false);
    m_view.focusOpenedFile();
}

void ChatFilesExplorer::openSearchResult(const QUrl& url)
{
    // Forgotten first, because clearing the query below can lead back into openFoundResult(),
    // which must not open a second file. The URL may also be a reference into the model's results,
    // so it is used before the query that holds them is cleared.
    m_openWhenFound.clear();
    m_model.select(url, true);
    m_model.setSearchQuery(QString());
    m_view.setExplorerVisible(false);
    m_view.focusOpenedFile();
}

// Answers a Return pressed before its results were there, and runs after each change of query,
// results or search state. If "abc" is awaited and results for "ab" come in, it goes on waiting
// while the search runs; the first results for "abc" open their top entry without waiting for the
// search to end. It gives up when the query changes or the search ends with nothing.
void ChatFilesExplorer::openFoundResult()
{
    if (m_openWhenFound.isEmpty())
        return;
    // Compared without outer blanks, as the query was stored, so a space typed after it does not
    // cancel the request.
    if (m_model.searchQuery().trimmed() != m_openWhenFound) {
        m_openWhenFound.clear();
        return;
    }
    if (m_model.searchResultsQuery() == m_openWhenFound && !m_model.searchResults().isEmpty()) {
        // Opened only while the keys are still in the search: elsewhere they are the user's again.
        if (m_search->hasFocus())
            openSearchResult(m_model.searchResults().constFirst().url);
        else
            m_openWhenFound.clear();
    } else if (!m_model.isSearching()) {
        m_openWhenFound.clear(); // nothing found
    }
}

// Builds what follows the name, such as "folder, expanded, level 2, holds changes" for an open
// folder at depth 1. It puts into words what the delegate shows by chevron, indentation and marks,
// so the two should change together.
QString ChatFilesExplorer::describe(const WorkspaceTreeRow& row, bool search) const
{
    const WorkspaceFileEntry& entry = row.entry;
    // Results with one name read apart by their folder, as they show it.
    if (search)
        return QStringLiteral("in ")
            + WorkspaceFileSystem::displayName(
                WorkspaceEditorText::searchParentPath(m_model.relativePath(entry.url), m_model.rootURL()));
    QStringList parts { entry.isDirectory ? QStringLiteral("folder") : QStringLiteral("file") };
    if (entry.isDirectory)
        parts << (m_model.expandedDirectories().contains(entry.url) ? QStringLiteral("expanded")
                                                                    : QStringLiteral("collapsed"));
    if (entry.isSymbolicLink)
        parts << QStringLiteral("link");
    // Depth counts from 0, while the level read out counts from 1.
    parts << QStringLiteral("level ") + QString::number(row.depth + 1);
    if (entry.isDirectory) {
        if (m_model.directoryContainsGitChanges(entry.url))
            parts << QStringLiteral("holds changes");
    } else if (const auto change = m_model.gitChange(entry.url)) {
        const auto [index, worktree] = WorkspaceEditorText::gitStatusCodes(*change);
        parts << WorkspaceEditorText::gitStatusDescription(index, worktree);
    }
    return parts.join(QStringLiteral(", "));
}

void ChatFilesExplorer::scrollToFocused()
{
    const QUrl focused = m_model.focusedURL();
    if (focused.isEmpty() || m_rows->isSearch())
        return;
    // The list still shows older rows: it follows once the new ones are in.
    if (m_rows->isComparing()) {
        // No URL is kept with the flag: the model is asked again when the rows are in, so the
        // latest focused row wins.
        m_scrollWhenCompared = true;
        return;
    }
    // Not found when the focused file is not among the rows, for example inside a collapsed
    // folder; the list then stays where it is.
    const int row = m_rows->indexOf(focused);
    if (row < 0)
        return;
    // The row's centre to the middle of the list, easing out over 0.16 s.
    const QRect place = m_list->visualRect(m_rows->index(row));
    // visualRect() is relative to the viewport, so the current scroll value is added to get a
    // place in the whole list. Scrolled to 200, with the row's centre at 350 in a viewport 300
    // high, the target is 200 + 350 - 150 = 400.
    const int target = m_list->verticalScrollBar()->value() + place.center().y() - m_list->viewport()->height() / 2;
    m_scroll->scrollTo(target, { 160, QEasingCurve::OutQuad });
}

// Handles the keys of the list and of the search field before the widgets see them; returning true
// keeps an event from them. Focus events are only noted and passed on.
bool ChatFilesExplorer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const QModelIndex current = m_list->currentIndex();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) && current.isValid()) {
            const WorkspaceFileEntry entry = m_rows->row(current.row()).entry;
            activate(entry.url, entry.isDirectory);
            return true;
        }
        // The tree's arrows: Right opens a folder, then steps into it; Left
        // closes it, then steps out to the folder that holds the row.
        if ((key == Qt::Key_Right || key == Qt::Key_Left) && current.isValid() && !m_rows->isSearch()) {
            const int at = current.row();
            const WorkspaceTreeRow& row = m_rows->row(at);
            const bool expanded = row.entry.isDirectory && m_model.expandedDirectories().contains(row.entry.url);
            if (key == Qt::Key_Right && row.entry.isDirectory) {
                // Opening leaves the folder current, so a second Right steps in. The step needs
                // the next row to lie deeper, so it does nothing for an empty folder, or while a
                // long list does not show the children yet.
                if (!expanded)
                    m_model.toggleDirectory(row.entry.url);
                else if (at + 1 < m_rows->rowCount() && m_rows->row(at + 1).depth > row.depth)
                    m_list->setCurrentIndex(m_rows->index(at + 1));
            } else if (key == Qt::Key_Left) {
                if (expanded) {
                    m_model.toggleDirectory(row.entry.url);
                } else {
                    int parent = at - 1;
                    // Rows are listed depth first, so the nearest row above with a smaller depth
                    // is the folder that holds this one. With depths 0, 1, 1, Left on the last row
                    // skips its sibling and lands on the first. A top-level row finds none and
                    // stays current.
                    while (parent >= 0 && m_rows->row(parent).depth >= row.depth)
                        --parent;
                    if (parent >= 0)
                        m_list->setCurrentIndex(m_rows->index(parent));
                }
            }
            // Also taken when nothing moved, such as Right on a file, so that the view does not
            // act on the arrow itself.
            return true;
        }
    }
    if (watched == m_search) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                const QString query = m_model.searchQuery().trimmed();
                // Return on an empty or blank query is swallowed: there is no result to open and
                // no search to wait for.
                if (query.isEmpty())
                    return true;
                // The results listed may still be those of the query before:
                // the first result of this one opens once it comes.
                if (m_model.searchResultsQuery() == query && !m_model.searchResults().isEmpty())
                    openSearchResult(m_model.searchResults().constFirst().url);
                else if (m_model.isSearching())
                    m_openWhenFound = query;
                return true;
            }
            if (key->key() == Qt::Key_Escape) {
                // Cleared before the focus moves: this can bring the list back in place of the
                // empty state, and a widget on a hidden page cannot take the focus at once.
                m_model.setSearchQuery(QString());
                // The keys go on in the tree below, not nowhere.
                m_list->setFocus(Qt::OtherFocusReason);
                // Leaving the field reports the same through FocusOut; said here as well for when
                // that event does not come, as when the list cannot take the focus yet.
                m_view.setSearchIsFocused(false);
                return true;
            }
        } else if (event->type() == QEvent::FocusIn) {
            m_view.setSearchIsFocused(true);
        } else if (event->type() == QEvent::FocusOut) {
            m_view.setSearchIsFocused(false);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The point is in the viewport's coordinates, as Qt gives it for scroll areas, which is what
// indexAt() expects and why the menu's place is mapped from the viewport. Below the last row there
// is no menu.
void ChatFilesExplorer::showContextMenu(const QPoint& at)
{
    const QModelIndex index = m_list->indexAt(at);
    if (!index.isValid())
        return;
    const WorkspaceFileEntry entry = m_rows->row(index.row()).entry;
    const QUrl url = entry.url;
    auto* menu = new QMenu(this);
    // popup() returns at once, so the menu cannot be a local variable; it deletes itself when it
    // closes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    using WorkspaceFileMenus::Action;
    const bool isDirectory = entry.isDirectory;
    // The URL and the folder flag are captured by value, because the rows may be replaced while
    // the menu is open and a row number or reference would then mean another file.
    FilesPaneStyle::addMenuItems(
        *menu, WorkspaceFileMenus::explorerItems(isDirectory), [this, url, isDirectory](Action a) {
            switch (a) {
            case Action::OpenOrToggle:
                activate(url, isDirectory);
                break;
            case Action::NewFile:
                m_view.beginCreate(ChatFilesView::NewItemKind::File, url);
                break;
            case Action::NewFolder:
                m_view.beginCreate(ChatFilesView::NewItemKind::Folder, url);
                break;
            case Action::AttachToChat:
                // Asked of the model at the moment of the pick, not taken from the captured flag,
                // so what is now a folder or lies outside the project is not sent to the chat.
                if (m_model.isInsideRoot(url) && !m_model.isDirectory(url))
                    Q_EMIT AppEvents::instance().chatAttachFile(url);
                break;
            case Action::OpenInDefaultApp:
                m_view.openInDefaultApp(url);
                break;
            case Action::ShowInFileManager:
                m_view.showInFileManager(url);
                break;
            case Action::CopyRelativePath:
                m_view.copyRelativePath(url);
                break;
            case Action::CopyFullPath:
                m_view.copyFullPath(url);
                break;
            case Action::Rename:
                m_view.beginRename(url);
                break;
            case Action::MoveToTrash:
                // Makes the item the focused one before the view takes over, so the tree marks the
                // row in question.
                m_model.focus(url);
                m_view.beginTrash(url);
                break;
            default:
                break;
            }
        });
    menu->popup(m_list->viewport()->mapToGlobal(at));
}
