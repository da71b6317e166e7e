#include "ui/components/qvwindowcomposition.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <QtWidgets/private/qwidget_p.h>

namespace {

constexpr char pausedProperty[] = "_vantrel_composition_paused";

bool composedWidget(const QWidget* widget)
{
    return QWidgetPrivate::get(widget)->renderToTexture;
}

// A composed widget on screen anywhere under `widget`. Only branches that
// have held one are walked.
bool showsComposedWidget(const QWidget* widget)
{
    const QWidgetPrivate* d = QWidgetPrivate::get(widget);
    if (!d->textureChildSeen || widget->isHidden())
        return false;
    if (d->renderToTexture && widget->isVisible())
        return true;
    for (const QObject* child : widget->children()) {
        const auto* childWidget = qobject_cast<const QWidget*>(child);
        if (childWidget && !childWidget->isWindow() && showsComposedWidget(childWidget))
            return true;
    }
    return false;
}

} // namespace

QVWindowComposition::QVWindowComposition(QObject* parent)
    : QObject(parent)
{
    // Only X11 lets a window take both plain and composed pictures: on
    // Wayland a surface is either one or the other.
    if (QGuiApplication::platformName() == u"xcb" && !qEnvironmentVariableIsSet("QT_WIDGETS_RHI"))
        qApp->installEventFilter(this);
}

bool QVWindowComposition::composes(const QWidget* window)
{
    return window && QWidgetPrivate::get(window)->usesRhiFlush;
}

bool QVWindowComposition::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::ParentChange:
        if (watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (composedWidget(widget)) {
                // Shown: composition is back before the first paint. Hidden or
                // moved: looked at once the change is complete, so that a
                // view hidden and shown again in one turn changes nothing.
                if (event->type() == QEvent::Show)
                    follow(widget->window());
                else
                    followSoon(widget);
            }
        }
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

void QVWindowComposition::followSoon(QWidget* widget)
{
    QMetaObject::invokeMethod(
        this,
        [this, widget = QPointer<QWidget>(widget)] {
            if (widget)
                follow(widget->window());
        },
        Qt::QueuedConnection);
}

void QVWindowComposition::follow(QWidget* window)
{
    QWidgetPrivate* d = QWidgetPrivate::get(window);
    // Composition is given back only where it was taken: a window that never
    // composed (its views draw in software) stays as Qt made it.
    const bool paused = window->property(pausedProperty).toBool();
    if (!d->textureChildSeen || (!d->usesRhiFlush && !paused))
        return;
    const bool compose = showsComposedWidget(window);
    if (bool(d->usesRhiFlush) == compose)
        return;
    d->usesRhiFlush = compose;
    window->setProperty(pausedProperty, !compose);
    // What was flushed without composition is not in the composed picture yet.
    if (compose)
        window->update();
}
