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

// Lives as a child of the dressed window and keeps its title empty.
class ChromeObserver final : public QObject {
public:
    explicit ChromeObserver(QWidget* window)
        : QObject(window)
        , m_window(window)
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

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_window && event->type() == QEvent::WindowTitleChange && !m_window->windowTitle().isEmpty()) {
            // Deferred, as whoever set it may still be working with it.
            QTimer::singleShot(0, this, [this] {
                if (!m_window->windowTitle().isEmpty())
                    m_window->setWindowTitle(QString());
            });
        }
        return false;
    }

private:
    QWidget* m_window;
};

bool isOrdinaryWindow(const QWidget* widget)
{
    return widget && widget->isWindow() && widget->windowType() == Qt::Window;
}

} // namespace

namespace WindowChrome {

bool isApplied(const QWidget* window)
{
    return window && window->findChild<QObject*>(QLatin1String(kObserverName), Qt::FindDirectChildrenOnly);
}

void apply(QWidget* window)
{
    if (!window || !window->isWindow())
        return;
    window->setWindowTitle(QString());
    if (!isApplied(window))
        new ChromeObserver(window);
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
