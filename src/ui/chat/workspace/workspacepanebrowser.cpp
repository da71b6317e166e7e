#include "ui/chat/workspace/workspacepanes.h"
#include "ui/chat/workspace/workspacepanesupport.h"

#include "chat/workspace/browserwebview.h"
#include "chat/workspace/chatbrowsermodel.h"
#include "models/localport.h"
#include "platform/paths.h"
#include "store/appstore.h"
#include "ui/theme/qvcanvas.h"
#include "ui/theme/qvfont.h"
#include "ui/theme/qvtheme.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWebEngineDownloadRequest>
#include <QWebEngineHistory>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

namespace {

// One profile for every Browser pane, kept on disk so that sign-ins survive.
QWebEngineProfile* browserProfile()
{
    static QPointer<QWebEngineProfile> profile;
    if (!profile) {
        profile = new QWebEngineProfile(u"Vantrel"_s, qApp);
        profile->setPersistentStoragePath(QDir(Paths::appData()).filePath(u"Browser"_s));
        profile->setCachePath(QDir(Paths::appCache()).filePath(u"Browser"_s));
        QObject::connect(
            profile, &QWebEngineProfile::downloadRequested, profile, [](QWebEngineDownloadRequest* download) {
                const QString path = QFileDialog::getSaveFileName(nullptr, u"Save Download"_s,
                    QDir(download->downloadDirectory()).filePath(download->downloadFileName()));
                if (path.isEmpty()) {
                    download->cancel();
                    return;
                }
                download->setDownloadDirectory(QFileInfo(path).absolutePath());
                download->setDownloadFileName(QFileInfo(path).fileName());
                download->accept();
            });
    }
    return profile;
}

QString featureName(QWebEnginePage::Feature feature)
{
    switch (feature) {
    case QWebEnginePage::MediaAudioCapture:
        return u"use your microphone"_s;
    case QWebEnginePage::MediaVideoCapture:
        return u"use your camera"_s;
    case QWebEnginePage::MediaAudioVideoCapture:
        return u"use your camera and microphone"_s;
    case QWebEnginePage::Geolocation:
        return u"know your location"_s;
    case QWebEnginePage::DesktopVideoCapture:
    case QWebEnginePage::DesktopAudioVideoCapture:
        return u"share your screen"_s;
    case QWebEnginePage::Notifications:
        return u"show notifications"_s;
    default:
        return u"use a device feature"_s;
    }
}

// Opens pages that ask for a new window in the same view.
class WorkspacePage final : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    QWebEnginePage* createWindow(WebWindowType) override { return this; }
};

// The web engine behind the model's view interface.
class EngineWebView final : public BrowserWebView {
public:
    explicit EngineWebView(QWebEngineView* view)
        : BrowserWebView(view)
        , m_view(view)
    {
        auto* page = new WorkspacePage(browserProfile(), view);
        view->setPage(page);
        const auto changed = [this] { Q_EMIT stateChanged(); };
        connect(page, &QWebEnginePage::urlChanged, this, changed);
        connect(page, &QWebEnginePage::titleChanged, this, changed);
        connect(page, &QWebEnginePage::loadStarted, this, [this] {
            m_loading = true;
            m_progress = 0;
            Q_EMIT stateChanged();
        });
        connect(page, &QWebEnginePage::loadProgress, this, [this](int percent) {
            m_progress = percent / 100.0;
            Q_EMIT stateChanged();
        });
        connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            m_loading = false;
            m_progress = 1;
            Q_EMIT stateChanged();
            if (!ok && !m_view->url().isEmpty())
                Q_EMIT loadFailed(u"%1 could not be loaded."_s.arg(m_view->url().toString()));
        });
        connect(page, &QWebEnginePage::featurePermissionRequested, this,
            [page, view](const QUrl& origin, QWebEnginePage::Feature feature) {
                QMessageBox box(QMessageBox::Question, u"Allow access?"_s,
                    u"%1 wants to %2."_s.arg(origin.host(), featureName(feature)), QMessageBox::NoButton, view);
                box.setTextFormat(Qt::PlainText);
                QAbstractButton* allow = box.addButton(u"Allow"_s, QMessageBox::AcceptRole);
                box.setDefaultButton(box.addButton(u"Deny"_s, QMessageBox::RejectRole));
                box.exec();
                page->setFeaturePermission(origin, feature,
                    box.clickedButton() == allow ? QWebEnginePage::PermissionGrantedByUser
                                                 : QWebEnginePage::PermissionDeniedByUser);
            });
    }

    QUrl url() const override { return m_view->url(); }
    QString title() const override
    {
        // The engine reports the address as the title until the page names itself.
        const QString title = m_view->title();
        return title == m_view->url().toString(QUrl::RemoveScheme).mid(2) || title == m_view->url().toString()
            ? QString()
            : title;
    }
    bool canGoBack() const override { return m_view->history()->canGoBack(); }
    bool canGoForward() const override { return m_view->history()->canGoForward(); }
    bool isLoading() const override { return m_loading; }
    double progress() const override { return m_progress; }
    void load(const QUrl& url) override { m_view->load(url); }
    void back() override { m_view->back(); }
    void forward() override { m_view->forward(); }
    void reload() override { m_view->reload(); }
    void stop() override { m_view->stop(); }
    void snapshot(SnapshotHandler handler) override
    {
        const QImage image = m_view->grab().toImage();
        if (image.isNull()) {
            handler({}, u"The page snapshot could not be created."_s);
            return;
        }
        WorkspacePaneSupport::encodePNG(image, this, [handler](const QByteArray& png) {
            handler(png, png.isEmpty() ? u"The page snapshot could not be created."_s : QString());
        });
    }

private:
    QWebEngineView* m_view;
    bool m_loading = false;
    double m_progress = 0;
};

QToolButton* toolButton(const QString& text, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setToolTip(tip);
    button->setAutoRaise(true);
    button->setFixedSize(25, 25);
    button->setFont(QVFont::system(14, QFont::DemiBold));
    return button;
}

QLabel* label(const QString& text, const QFont& font, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    return l;
}

} // namespace

QWidget* WorkspacePanes::createBrowserPane(
    ChatBrowserModel& model, AppStore* store, const QList<QUrl>& detectedURLs, QWidget* parent)
{
    auto* pane = new QWidget(parent);
    pane->setObjectName(u"ChatBrowserView"_s);
    pane->setAutoFillBackground(true);
    QPalette palette = pane->palette();
    palette.setColor(QPalette::Window, QVCanvas::canvas());
    pane->setPalette(palette);
    auto* column = new QVBoxLayout(pane);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* toolbar = new QWidget(pane);
    toolbar->setFixedHeight(38);
    auto* row = new QHBoxLayout(toolbar);
    row->setContentsMargins(9, 0, 9, 0);
    row->setSpacing(5);
    auto* back = toolButton(u"‹"_s, u"Back"_s, toolbar);
    auto* forward = toolButton(u"›"_s, u"Forward"_s, toolbar);
    auto* refresh = toolButton(u"↻"_s, u"Reload"_s, toolbar);
    auto* address = new QLineEdit(toolbar);
    address->setPlaceholderText(u"Address or search"_s);
    address->setFont(QVFont::system(12));
    address->setFixedHeight(27);
    address->setStyleSheet(
        u"QLineEdit { background: rgba(255,255,255,12); border: 1px solid %1; border-radius: 7px; padding: 0 8px; }"_s
            .arg(QVCanvas::hairline().name(QColor::HexArgb)));
    auto* actions = toolButton(u"⋯"_s, u"More"_s, toolbar);
    actions->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(actions);
    actions->setMenu(menu);
    for (QWidget* w : { static_cast<QWidget*>(back), static_cast<QWidget*>(forward), static_cast<QWidget*>(refresh),
             static_cast<QWidget*>(address), static_cast<QWidget*>(actions) })
        row->addWidget(w);
    column->addWidget(toolbar);

    auto* progress = new QProgressBar(pane);
    progress->setRange(0, 1000);
    progress->setTextVisible(false);
    progress->setFixedHeight(2);
    progress->setStyleSheet(
        u"QProgressBar { border: none; background: transparent; } QProgressBar::chunk { background: %1; }"_s.arg(
            QVTheme::accent().name()));
    column->addWidget(progress);
    const auto hairline = [pane] {
        auto* line = new QWidget(pane);
        line->setFixedHeight(1);
        line->setStyleSheet(u"background: %1;"_s.arg(QVCanvas::hairline().name(QColor::HexArgb)));
        return line;
    };
    column->addWidget(hairline());

    const QList<LocalPort> ports = store ? store->developmentPorts() : QList<LocalPort>();
    const auto links = ChatBrowserModel::quickLinks(ports, detectedURLs);
    if (!links.isEmpty()) {
        auto* scroll = new QScrollArea(pane);
        scroll->setFixedHeight(36);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        scroll->setWidgetResizable(true);
        auto* strip = new QWidget(scroll);
        auto* stripRow = new QHBoxLayout(strip);
        stripRow->setContentsMargins(9, 6, 9, 6);
        stripRow->setSpacing(6);
        for (const auto& link : links) {
            auto* button = new QToolButton(strip);
            button->setText(link.subtitle.isEmpty() ? link.title : link.title + u"  "_s + link.subtitle);
            button->setToolTip(link.url.toString());
            button->setFont(QVFont::system(11, QFont::Medium));
            button->setFixedHeight(24);
            button->setStyleSheet(
                u"QToolButton { background: rgba(255,255,255,12); border: none; border-radius: 12px; padding: 0 7px; }"
                " QToolButton:hover { background: rgba(255,255,255,28); }"_s);
            QObject::connect(button, &QToolButton::clicked, &model, [&model, url = link.url] { model.navigate(url); });
            stripRow->addWidget(button);
        }
        stripRow->addStretch();
        scroll->setWidget(strip);
        column->addWidget(scroll);
        column->addWidget(hairline());
    }

    auto* stack = new QStackedWidget(pane);
    auto* welcome = new QWidget(stack);
    auto* welcomeColumn = new QVBoxLayout(welcome);
    welcomeColumn->setContentsMargins(24, 24, 24, 24);
    welcomeColumn->setSpacing(16);
    welcomeColumn->addStretch();
    auto* badge = label(u"🌐"_s, QVFont::system(21, QFont::Medium), welcome);
    badge->setFixedSize(52, 52);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(u"background: rgba(%1,%2,%3,26); border-radius: 26px;"_s.arg(QVTheme::accent().red())
                             .arg(QVTheme::accent().green())
                             .arg(QVTheme::accent().blue()));
    welcomeColumn->addWidget(badge, 0, Qt::AlignHCenter);
    auto* heading = label(u"Browse alongside the task"_s, QVFont::system(13, QFont::DemiBold), welcome);
    welcomeColumn->addWidget(heading, 0, Qt::AlignHCenter);
    auto* detail = label(u"Open a local preview, inspect a page, or attach a browser capture to the conversation."_s,
        QVFont::system(12), welcome);
    detail->setWordWrap(true);
    detail->setAlignment(Qt::AlignCenter);
    detail->setMaximumWidth(260);
    detail->setStyleSheet(u"color: rgba(235,235,245,150);"_s);
    welcomeColumn->addWidget(detail, 0, Qt::AlignHCenter);
    if (!ports.isEmpty()) {
        const LocalPort first = ports.first();
        auto* open = new QToolButton(welcome);
        open->setText(u"▶  Open %1 · :%2"_s.arg(first.projectName()).arg(first.port));
        open->setFont(QVFont::system(12, QFont::DemiBold));
        open->setFixedHeight(30);
        open->setStyleSheet(
            u"QToolButton { background: rgba(255,255,255,18); border: none; border-radius: 15px; padding: 0 12px; }"_s);
        QObject::connect(
            open, &QToolButton::clicked, &model, [&model, url = first.localURL()] { model.navigate(url); });
        welcomeColumn->addWidget(open, 0, Qt::AlignHCenter);
    }
    welcomeColumn->addStretch();
    stack->addWidget(welcome);

    auto* web = new QWebEngineView(stack);
    auto* engine = new EngineWebView(web);
    stack->addWidget(web);
    column->addWidget(stack, 1);

    // Zoom with Ctrl+plus and Ctrl+minus; Ctrl+wheel is the engine's own.
    auto* zoomIn = new QShortcut(QKeySequence::ZoomIn, pane);
    QObject::connect(
        zoomIn, &QShortcut::activated, web, [web] { web->setZoomFactor(qMin(5.0, web->zoomFactor() * 1.1)); });
    auto* zoomInEquals = new QShortcut(QKeySequence(u"Ctrl+="_s), pane);
    QObject::connect(zoomInEquals, &QShortcut::activated, zoomIn, &QShortcut::activated);
    auto* zoomOut = new QShortcut(QKeySequence::ZoomOut, pane);
    QObject::connect(
        zoomOut, &QShortcut::activated, web, [web] { web->setZoomFactor(qMax(0.25, web->zoomFactor() / 1.1)); });

    QAction* sendPage = menu->addAction(u"Send page to chat"_s, &model, &ChatBrowserModel::sendPageToChat);
    QAction* capture = menu->addAction(u"Capture and attach"_s, &model, &ChatBrowserModel::captureAndAttach);
    QAction* external = menu->addAction(u"Open in default browser"_s, &model, &ChatBrowserModel::openExternally);
    menu->addSeparator();
    QAction* devTools = menu->addAction(u"Developer Tools"_s);
    devTools->setShortcut(QKeySequence(u"Ctrl+Shift+I"_s));
    QObject::connect(devTools, &QAction::triggered, web, [web] {
        auto* window = new QWebEngineView();
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(u"Developer Tools"_s);
        window->setPage(new QWebEnginePage(browserProfile(), window));
        web->page()->setDevToolsPage(window->page());
        QObject::connect(web, &QObject::destroyed, window, &QWidget::close);
        window->resize(900, 600);
        window->show();
    });
    model.setExternalOpener([](const QUrl& url) { QDesktopServices::openUrl(url); });

    QObject::connect(back, &QToolButton::clicked, &model, &ChatBrowserModel::goBack);
    QObject::connect(forward, &QToolButton::clicked, &model, &ChatBrowserModel::goForward);
    QObject::connect(refresh, &QToolButton::clicked, &model, &ChatBrowserModel::refreshOrStop);
    QObject::connect(address, &QLineEdit::textEdited, &model, &ChatBrowserModel::setAddress);
    QObject::connect(
        address, &QLineEdit::returnPressed, &model, [&model, address] { model.navigate(address->text()); });

    auto alertOpen = std::make_shared<bool>(false);
    const auto refreshView = [=, &model] {
        back->setEnabled(model.canGoBack());
        forward->setEnabled(model.canGoForward());
        refresh->setText(model.isLoading() ? u"✕"_s : u"↻"_s);
        refresh->setToolTip(model.isLoading() ? u"Stop"_s : u"Reload"_s);
        if (!address->hasFocus())
            address->setText(model.address());
        progress->setVisible(model.isLoading());
        progress->setValue(int(model.estimatedProgress() * 1000));
        const bool hasPage = !model.currentURL().isEmpty();
        for (QAction* action : { sendPage, capture, external })
            action->setEnabled(hasPage);
        stack->setCurrentWidget(hasPage ? static_cast<QWidget*>(web) : welcome);
        if (model.errorMessage())
            WorkspacePaneSupport::showError(
                pane, u"Browser error"_s, *model.errorMessage(), alertOpen, [&model] { model.clearError(); });
    };
    QObject::connect(&model, &ChatBrowserModel::changed, pane, refreshView);
    model.attach(engine);
    refreshView();
    return pane;
}
