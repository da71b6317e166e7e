#pragma once

#include <QUrl>
#include <QWidget>

class ChatFilesModel;
class ChatFilesView;
class QHBoxLayout;
class QVBoxLayout;
class QLabel;
class QScrollArea;
class QShortcut;
class QStackedWidget;
class QToolButton;
class QVSymbolButton;
class WorkspaceCodeEditor;
class WorkspaceImagePreview;
class WorkspaceMarkdownPreview;

// The Files pane's editor column: the tabs, the toolbar (history, path bar,
// save, Source / Preview, search, explorer toggle, attach, file actions), the
// body for the selected file's preview kind and the status line.
class ChatFilesEditor final : public QWidget {
    Q_OBJECT
public:
    explicit ChatFilesEditor(ChatFilesView& view, QWidget* parent = nullptr);
    ~ChatFilesEditor() override;

    WorkspaceCodeEditor* codeEditor() const { return m_code; }
    QWidget* currentBody() const;
    QStringList tabTitles() const;
    QString statusLeftText() const; // the left items joined by "  "
    QString statusRightText() const;
    QLabel* statusRightIcon() const { return m_statusIcon; } // the unsaved mark's dot
    QToolButton* fileActionsButton() const { return m_fileActions; }
    QVSymbolButton* saveButton() const { return m_save; }
    QWidget* tabsRow() const { return m_tabsRow; }
    QWidget* pathBar() const { return m_pathRow; }
    // The most folders the path bar shows after the project's (those nearest to the file).
    static constexpr int pathBarFolders = 32;

    // The selected tab's menu and closing, as the tab bar runs them.
    void closeTab(const QUrl& url);
    QMenu* tabMenu(const QUrl& url, QWidget* parent);
    QMenu* fileActionsMenu(QWidget* parent);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildToolbar();
    void rebuildTabs();
    void rebuildPathBar();
    void fitPathBar();
    bool eventFilterForKeys(QObject* watched, QEvent* event);
    void refreshToolbar();
    void refreshBody();
    void refreshStatus();
    // The count of a text the code editor does not hold; -1 while a large one is counted.
    qsizetype characterCount(const QString& text);

    ChatFilesView& m_view;
    ChatFilesModel& m_model;
    QScrollArea* m_tabsScroll;
    QWidget* m_tabsRow;
    QHBoxLayout* m_tabsLayout;
    QVSymbolButton* m_back;
    QVSymbolButton* m_forward;
    QScrollArea* m_pathScroll;
    QWidget* m_pathRow;
    QVSymbolButton* m_save;
    QWidget* m_modePicker;
    QToolButton* m_sourceMode;
    QToolButton* m_previewMode;
    QVSymbolButton* m_explorerToggle;
    QVSymbolButton* m_attach;
    QToolButton* m_fileActions;
    QShortcut* m_saveShortcut;
    QShortcut* m_searchShortcut;
    QStackedWidget* m_body;
    QWidget* m_emptyState;
    WorkspaceCodeEditor* m_code;
    WorkspaceMarkdownPreview* m_markdown;
    WorkspaceImagePreview* m_image;
    QWidget* m_unavailable;
    QLabel* m_unavailableDetail;
    QWidget* m_unavailableAction = nullptr;
    QWidget* m_loading;
    QWidget* m_blank;
    QWidget* m_statusRule;
    QWidget* m_status;
    QLabel* m_statusLeft;
    QLabel* m_statusRight;
    QLabel* m_statusIcon;
    bool m_forwardingEdit = false;
    QString m_countedText;
    qsizetype m_countedCharacters = -1;
    QUrl m_previewURL; // the file the preview shows
};
