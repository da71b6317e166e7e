#pragma once

#include "chat/files/workspacefiletypes.h"

#include "ui/components/qvbuttonlistview.h"

#include <QUrl>
#include <QWidget>

class ChatFilesView;
class ChatFilesModel;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QStackedWidget;
class QVAnimatedScroll;
class QVSymbolButton;
class ExplorerRowsModel;
struct WorkspaceFileEntry;

// The Files pane's left column: the file search field, the project tree or
// the search results (one list view painted by a delegate, so a long tree
// costs no widget per row), and a status line.
class ChatFilesExplorer final : public QWidget {
    Q_OBJECT
public:
    explicit ChatFilesExplorer(ChatFilesView& view, QWidget* parent = nullptr);
    ~ChatFilesExplorer() override;

    QLineEdit* searchField() const { return m_search; }
    QListView* list() const { return m_list; }
    QString statusText() const;
    // The centred placeholder's title, empty while rows are shown.
    QString emptyTitle() const;

    // A click on a row: a folder toggles, a file opens, hides the explorer and takes the keys.
    void activate(const QUrl& url, bool isDirectory);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refreshRows();
    void refreshStatus();
    void refreshAccessory();
    void showContextMenu(const QPoint& at);
    void scrollToFocused();
    QString describe(const WorkspaceTreeRow& row, bool search) const;
    void openSearchResult(const QUrl& url);
    // Opens the first result of a query Return was typed for before its results came.
    void openFoundResult();

    ChatFilesView& m_view;
    ChatFilesModel& m_model;
    QLineEdit* m_search;
    QVSymbolButton* m_clear;
    QProgressBar* m_progress;
    QStackedWidget* m_stack;
    QVButtonListView* m_list;
    QVAnimatedScroll* m_scroll = nullptr;
    bool m_scrollWhenCompared = false; // the focus moved while the list showed older rows
    QString m_openWhenFound; // the query whose first result Return asked for, before it came
    ExplorerRowsModel* m_rows;
    QLabel* m_emptyIcon;
    QLabel* m_emptyTitle;
    QLabel* m_emptyDetail;
    QLabel* m_count;
    QWidget* m_changedDot;
    QLabel* m_changed;
    QLabel* m_hiddenMark;
};
