#pragma once

#include "models/localport.h"

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <memory>

class ChatBrowserModel;
class QAction;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMessageBox;
class QProgressBar;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVSymbolButton;
class QWebEngineView;

// The Browser pane: toolbar, loading line, quick links and one web view that
// lives as long as the pane. New development ports and addresses found in the
// conversation change the quick links in place; the page, its history and
// what the user typed into it stay.
class ChatBrowserView final : public QWidget {
    Q_OBJECT
public:
    explicit ChatBrowserView(ChatBrowserModel& model, QWidget* parent = nullptr);
    ~ChatBrowserView() override;

    void setDevelopmentPorts(const QList<LocalPort>& ports);
    void setDetectedURLs(const QList<QUrl>& urls);

    QWebEngineView* webView() const { return m_web; }

private:
    void rebuildQuickLinks();
    void refresh();
    void askPermission(const QUrl& origin, int feature);

    ChatBrowserModel& m_model;
    QList<LocalPort> m_ports;
    QList<QUrl> m_detectedURLs;
    QVSymbolButton* m_back;
    QVSymbolButton* m_forward;
    QVSymbolButton* m_refresh;
    QLineEdit* m_address;
    QLabel* m_secureIcon;
    QToolButton* m_actions;
    QList<QAction*> m_pageActions;
    QProgressBar* m_progress;
    QScrollArea* m_links;
    QWidget* m_linksRule;
    QHBoxLayout* m_linksRow;
    QStackedWidget* m_stack;
    QWidget* m_welcome;
    QToolButton* m_open;
    QWebEngineView* m_web;
    QList<QPointer<QMessageBox>> m_prompts;
    std::shared_ptr<bool> m_alertOpen = std::make_shared<bool>(false);
};
