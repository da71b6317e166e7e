#include "ui/chat/run/chatrunview.h"

#include "chat/run/chatrunmodel.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace {

QToolButton* menuButton(const QString& tip, QWidget* parent)
{
    auto* b = new QToolButton(parent);
    b->setPopupMode(QToolButton::InstantPopup);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setToolTip(tip);
    b->setMenu(new QMenu(b));
    return b;
}

QString pillColour(ChatRunPhase::Kind kind)
{
    using K = ChatRunPhase::Kind;
    switch (kind) {
    case K::Failed:
        return u"#d9534f"_s;
    case K::Running:
    case K::Built:
    case K::Ready:
        return u"#2e9d5b"_s;
    case K::Unavailable:
    case K::Stopped:
        return u"#8a8a8a"_s;
    default:
        return u"#d08a1e"_s;
    }
}

} // namespace

ChatRunView::ChatRunView(ChatRunModel& model, const QUrl& projectURL, QWidget* parent)
    : QWidget(parent)
    , m_model(model)
    , m_projectURL(projectURL)
    , m_toolsAvailable(ChatRunModel::toolsAvailable())
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stack = new QStackedWidget(this);
    outer->addWidget(m_stack);

    m_unavailable = new QLabel(QString::fromLatin1(unavailableText), m_stack);
    m_unavailable->setAlignment(Qt::AlignCenter);
    m_unavailable->setWordWrap(true);
    m_unavailable->setTextFormat(Qt::PlainText);
    m_stack->addWidget(m_unavailable);

    auto* page = new QWidget(m_stack);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(10, 8, 10, 8);
    column->setSpacing(8);

    auto* toolbar = new QHBoxLayout();
    m_projectMenu = menuButton(u"Project"_s, page);
    m_schemeMenu = menuButton(u"Scheme"_s, page);
    m_deviceMenu = menuButton(u"Simulator"_s, page);
    m_build = new QPushButton(u"Build"_s, page);
    m_buildRun = new QPushButton(u"Build and run"_s, page);
    m_stop = new QPushButton(u"Stop"_s, page);
    m_more = menuButton(u"More"_s, page);
    m_more->setText(u"…"_s);
    m_pill = new QLabel(page);
    m_live = new QLabel(u"LIVE"_s, page);
    m_live->setStyleSheet(
        u"color: white; background: #d9534f; border-radius: 6px; padding: 1px 6px; font-weight: 600;"_s);
    for (QWidget* w : { static_cast<QWidget*>(m_projectMenu), static_cast<QWidget*>(m_schemeMenu),
             static_cast<QWidget*>(m_deviceMenu) })
        toolbar->addWidget(w);
    toolbar->addStretch();
    toolbar->addWidget(m_live);
    toolbar->addWidget(m_pill);
    toolbar->addWidget(m_build);
    toolbar->addWidget(m_buildRun);
    toolbar->addWidget(m_stop);
    toolbar->addWidget(m_more);
    column->addLayout(toolbar);

    m_message = new QLabel(page);
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignCenter);
    m_tryAgain = new QPushButton(u"Try again"_s, page);
    m_preview = new QLabel(page);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setMinimumHeight(200);
    m_preview->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    column->addWidget(m_message);
    column->addWidget(m_tryAgain, 0, Qt::AlignHCenter);
    column->addWidget(m_preview, 1);

    auto* consoleHeader = new QHBoxLayout();
    auto* consoleTitle = new QLabel(u"Build output"_s, page);
    m_consoleToggle = new QToolButton(page);
    m_consoleSend = new QToolButton(page);
    m_consoleSend->setText(u"Send"_s);
    m_consoleSend->setToolTip(u"Send build output to chat"_s);
    m_consoleClear = new QToolButton(page);
    m_consoleClear->setText(u"Clear"_s);
    m_consoleClear->setToolTip(u"Clear build output"_s);
    consoleHeader->addWidget(consoleTitle);
    consoleHeader->addStretch();
    consoleHeader->addWidget(m_consoleToggle);
    consoleHeader->addWidget(m_consoleSend);
    consoleHeader->addWidget(m_consoleClear);
    column->addLayout(consoleHeader);
    m_console = new QPlainTextEdit(page);
    m_console->setReadOnly(true);
    m_console->setFixedHeight(142);
    m_console->setPlaceholderText(u"Build and simulator output will appear here."_s);
    QFont mono(u"monospace"_s);
    mono.setStyleHint(QFont::Monospace);
    mono.setPointSizeF(9.5);
    m_console->setFont(mono);
    column->addWidget(m_console);
    m_stack->addWidget(page);
    m_stack->setCurrentIndex(m_toolsAvailable ? 1 : 0);

    connect(m_build, &QPushButton::clicked, this, [this] { m_model.startOperation(false); });
    connect(m_buildRun, &QPushButton::clicked, this, [this] { m_model.startOperation(true); });
    connect(m_stop, &QPushButton::clicked, this, [this] { m_model.stop(); });
    connect(m_tryAgain, &QPushButton::clicked, this, [this] { m_model.refreshConfiguration(); });
    connect(m_consoleToggle, &QToolButton::clicked, this, [this] {
        m_console->setVisible(!m_console->isVisible());
        refresh();
    });
    connect(m_consoleSend, &QToolButton::clicked, this, [this] { m_model.sendOutputToChat(); });
    connect(m_consoleClear, &QToolButton::clicked, this, [this] { m_model.clearOutput(); });
    QMenu* more = m_more->menu();
    more->addAction(u"Refresh preview"_s, this, [this] { m_model.capturePreviewNow(true); });
    more->addAction(u"Attach preview to chat"_s, this, [this] { m_model.attachPreviewToChat(); });
    more->addAction(u"Open Simulator"_s, this, [this] { m_model.openSimulator(); });
    more->addSeparator();
    more->addAction(u"Rediscover project"_s, this, [this] { m_model.refreshConfiguration(); });

    connect(&m_model, &ChatRunModel::changed, this, &ChatRunView::refresh);
    connect(&m_model, &ChatRunModel::outputChanged, this, &ChatRunView::refreshOutput);
    connect(&m_model, &ChatRunModel::previewChanged, this, &ChatRunView::refreshPreview);
    // LIVE goes out when captures stop arriving, without a model change.
    auto* liveTimer = new QTimer(this);
    liveTimer->setInterval(1000);
    connect(liveTimer, &QTimer::timeout, this, [this] { m_live->setVisible(m_model.isLive()); });
    liveTimer->start();

    if (m_toolsAvailable)
        m_model.setProjectURL(projectURL);
    refresh();
    refreshOutput();
    refreshPreview();
}

void ChatRunView::setProjectURL(const QUrl& projectURL)
{
    m_projectURL = projectURL;
    if (m_toolsAvailable)
        m_model.setProjectURL(projectURL);
}

void ChatRunView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_toolsAvailable)
        return;
    m_model.setProjectURL(m_projectURL);
    m_model.setPreviewVisible(true);
}

void ChatRunView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (m_toolsAvailable)
        m_model.setPreviewVisible(false);
}

void ChatRunView::rebuildMenus()
{
    QMenu* projects = m_projectMenu->menu();
    projects->clear();
    for (const auto& c : m_model.containers()) {
        QAction* a = projects->addAction(
            QFileInfo(c.id()).fileName(), this, [this, id = c.id()] { m_model.selectContainer(id); });
        a->setCheckable(true);
        a->setChecked(m_model.selectedContainerID() == c.id());
    }
    const auto container = m_model.selectedContainer();
    m_projectMenu->setText(container ? QFileInfo(container->id()).fileName() : u"No project"_s);

    QMenu* schemes = m_schemeMenu->menu();
    schemes->clear();
    for (const auto& s : m_model.schemes()) {
        QAction* a = schemes->addAction(s, this, [this, s] { m_model.selectScheme(s); });
        a->setCheckable(true);
        a->setChecked(m_model.selectedScheme() == s);
    }
    m_schemeMenu->setText(m_model.selectedScheme().value_or(u"No scheme"_s));

    QMenu* devices = m_deviceMenu->menu();
    devices->clear();
    QString runtime;
    for (const auto& d : m_model.devices()) {
        if (d.runtime != runtime) {
            runtime = d.runtime;
            devices->addSection(runtime);
        }
        QAction* a = devices->addAction(
            d.isBooted() ? d.name + u" (Booted)"_s : d.name, this, [this, id = d.id] { m_model.selectDevice(id); });
        a->setCheckable(true);
        a->setChecked(m_model.selectedDeviceID() == d.id);
    }
    const auto device = m_model.selectedDevice();
    m_deviceMenu->setText(device ? device->name + u" · "_s + device->runtime : u"No simulator"_s);
}

void ChatRunView::refresh()
{
    if (!m_toolsAvailable)
        return;
    rebuildMenus();
    const ChatRunPhase phase = m_model.phase();
    const bool locked = m_model.isConfigurationLocked();
    m_projectMenu->setEnabled(!locked && !m_model.containers().isEmpty());
    m_schemeMenu->setEnabled(!locked && !m_model.schemes().isEmpty());
    m_deviceMenu->setEnabled(!locked && !m_model.devices().isEmpty());
    m_build->setEnabled(m_model.canBuild());
    m_buildRun->setEnabled(m_model.canBuild());
    m_stop->setEnabled(m_model.canStop());
    m_pill->setText(phase.displayName());
    m_pill->setStyleSheet(
        u"color: white; background: %1; border-radius: 8px; padding: 2px 8px;"_s.arg(pillColour(phase.kind)));
    m_live->setVisible(m_model.isLive());
    const bool hasMessage = phase.kind == ChatRunPhase::Kind::Unavailable || phase.kind == ChatRunPhase::Kind::Failed;
    m_message->setVisible(hasMessage && m_model.previewPng().isEmpty());
    m_message->setText(phase.message);
    m_tryAgain->setVisible(hasMessage && !m_model.projectURL().isEmpty());
    m_consoleToggle->setText(m_console->isVisible() || !isVisible() ? u"Hide"_s : u"Show"_s);
    m_consoleToggle->setToolTip(m_console->isVisible() ? u"Hide build output"_s : u"Show build output"_s);
    if (m_model.errorMessage() && !m_alertShown && isVisible()) {
        m_alertShown = true;
        const QString text = *m_model.errorMessage();
        QTimer::singleShot(0, this, [this, text] {
            QMessageBox box(QMessageBox::Warning, u"Run error"_s, text, QMessageBox::Ok, this);
            box.setTextFormat(Qt::PlainText);
            box.exec();
            m_model.clearErrorMessage();
            m_alertShown = false;
        });
    }
}

void ChatRunView::refreshOutput()
{
    if (!m_toolsAvailable)
        return;
    QScrollBar* bar = m_console->verticalScrollBar();
    m_console->setPlainText(m_model.output());
    bar->setValue(bar->maximum());
    m_consoleSend->setEnabled(!m_model.output().isEmpty());
    m_consoleClear->setEnabled(!m_model.output().isEmpty());
}

void ChatRunView::refreshPreview()
{
    if (!m_toolsAvailable)
        return;
    QPixmap pixmap;
    if (!m_model.previewPng().isEmpty() && pixmap.loadFromData(m_model.previewPng(), "PNG")) {
        const QSize room = m_preview->size().boundedTo(QSize(2000, 2000)).expandedTo(QSize(120, 200));
        m_preview->setPixmap(pixmap.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else {
        m_preview->setPixmap({});
        m_preview->setText(m_model.phase().kind == ChatRunPhase::Kind::Running
                ? u"Waiting for the simulator…"_s
                : u"Build and run to see the app here."_s);
    }
    refresh();
}
