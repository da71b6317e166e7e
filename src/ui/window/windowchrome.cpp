#include "ui/window/windowchrome.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace {

const char* const kObserverName = "vantrelWindowChrome";

// Lives as a child of the dressed window and keeps its title: empty, or
// the name the window is listed under.
class ChromeObserver final : public QObject {
public:
    ChromeObserver(QWidget* window, const QString& title)
        : QObject(window)
        , m_window(window)
        , m_title(title)
    {
        setObjectName(QLatin1String(kObserverName));
        // Closing is always one key away, also where no window manager offers one.
        auto* close = new QAction(window);
        QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
        if (!keys.contains(QKeySequence(Qt::ControlModifier | Qt::Key_W)))
            keys.prepend(QKeySequence(Qt::ControlModifier | Qt::Key_W));
        close->setText(QStringLiteral("Close Window"));
        close->setShortcuts(keys);
        close->setShortcutContext(Qt::WindowShortcut);
        QObject::connect(close, &QAction::triggered, window, &QWidget::close);
        window->addAction(close);
        window->installEventFilter(this);
    }

    QString title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::WindowTitleChange && m_window->windowTitle() != m_title) {
            // Deferred, as whoever set it may still be working with it.
            QTimer::singleShot(0, this, [this] {
                if (m_window->windowTitle() != m_title)
                    m_window->setWindowTitle(m_title);
            });
        }
        return false;
    }


private:
    QWidget* m_window;
    QString m_title;
};

ChromeObserver* observerOf(const QWidget* window)
{
    return static_cast<ChromeObserver*>(
        window->findChild<QObject*>(QLatin1String(kObserverName), Qt::FindDirectChildrenOnly));
}

bool isOrdinaryWindow(const QWidget* widget)
{
    return widget && widget->isWindow() && widget->windowType() == Qt::Window;
}

} // namespace

namespace WindowChrome {

bool isApplied(const QWidget* window) { return window && observerOf(window); }

void apply(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    ChromeObserver* observer = observerOf(window);
    if (!observer)
        observer = new ChromeObserver(window, QString());
    window->setWindowTitle(observer->title());
}

void apply(QWidget* window, const QString& title)
{
    if (!window || !window->isWindow())
        return;
    apply(window);
    observerOf(window)->setTitle(title);
    window->setWindowTitle(title);
}

void installOnApplication()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (isOrdinaryWindow(widget))
            apply(widget);
    }
    QObject::connect(qApp, &QGuiApplication::focusWindowChanged, qApp, [](QWindow* focused) {
        if (!focused)
            return;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->windowHandle() == focused && isOrdinaryWindow(widget) && !isApplied(widget)) {
                // Not from inside the focus change itself: re-creating the
                // window there would disturb the change in progress.
                QTimer::singleShot(0, widget, [widget] { apply(widget); });
            }
        }
    });
}

} // namespace WindowChrome
