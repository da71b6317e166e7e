#include "ui/components/qvwindowcomposition.h"

#include <QApplication>
#include <QBackingStore>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <QtGui/private/qwindow_p.h>
#include <QtWidgets/private/qwidget_p.h>
#include <QtWidgets/private/qwidgetrepaintmanager_p.h>

#include <optional>

namespace {

constexpr char pausedProperty[] = "_vantrel_composition_paused";
// Drawn without composition while a page is on screen: the composed picture
// has an older copy of some of the window.
constexpr char staleProperty[] = "_vantrel_composition_stale";
// The most a repaint may cover to be flushed alone beside a page (a caret,
// with room to spare).
constexpr qint64 smallRepaint = 64 * 64;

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

// Whether a composed widget on screen under `widget` has a new frame or lies
// under `changed` (in `window`'s coordinates).
bool composedWidgetTouched(const QWidget* window, const QWidget* widget, const QRect& changed)
{
    const QWidgetPrivate* d = QWidgetPrivate::get(widget);
    if (!d->textureChildSeen || widget->isHidden())
        return false;
    if (d->renderToTexture && widget->isVisible()
        && (d->inDirtyList || QRect(widget->mapTo(window, QPoint()), widget->size()).intersects(changed)))
        return true;
    for (const QObject* child : widget->children()) {
        const auto* childWidget = qobject_cast<const QWidget*>(child);
        if (childWidget && !childWidget->isWindow() && composedWidgetTouched(window, childWidget, changed))
            return true;
    }
    return false;
}

// The part of `window` about to be repainted, when it is small, away from
// every page, and leaves their frames as they are (a caret's blink): flushed
// as it is, it reaches the screen without composing the whole window.
std::optional<QRect> smallRepaintAwayFromPages(QWidget* window)
{
    QWidgetPrivate* d = QWidgetPrivate::get(window);
    QWidgetRepaintManager* repaints = d->maybeRepaintManager();
    if (!d->usesRhiFlush || !repaints || !repaints->backingStore()
        || repaints->backingStore()->size() != window->size() || !repaints->dirtyRegion().isEmpty())
        return std::nullopt;
    const QList<QWidget*> dirty = repaints->dirtyWidgetList();
    if (dirty.isEmpty())
        return std::nullopt;
    QRect changed;
    for (const QWidget* widget : dirty) {
        const QWidgetPrivate* wd = QWidgetPrivate::get(widget);
        if (wd->textureChildSeen || wd->renderToTexture || widget->window() != window)
            return std::nullopt;
        changed |= wd->dirty.boundingRect().translated(widget->mapTo(window, QPoint()));
    }
    if (qint64(changed.width()) * changed.height() > smallRepaint || composedWidgetTouched(window, window, changed))
        return std::nullopt;
    return changed;
}

QRegion staleRegion(const QWidget* window)
{
    return window->property(staleProperty).value<QRegion>();
}

// What was flushed without composition goes with the next composed picture.
void sendStale(QWidget* window)
{
    const QRegion stale = staleRegion(window);
    QWidgetRepaintManager* repaints = QWidgetPrivate::get(window)->maybeRepaintManager();
    if (!stale.isEmpty() && repaints)
        repaints->markNeedsFlush(window, stale, QPoint());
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

qint64 QVWindowComposition::lastComposed(const QWidget* window)
{
    QWindow* handle = window->windowHandle();
    return handle ? QWindowPrivate::get(handle)->lastComposeTime.msecsSinceReference() : 0;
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
    case QEvent::UpdateRequest:
        // Handled here as QWidget does it (the window syncs its backing
        // store), with the flush chosen first.
        if (watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
            auto* window = static_cast<QWidget*>(watched);
            QWidgetPrivate* d = QWidgetPrivate::get(window);
            if (!d->usesRhiFlush || !d->textureChildSeen)
                break;
            if (const std::optional<QRect> small = smallRepaintAwayFromPages(window)) {
                d->usesRhiFlush = false;
                d->syncBackingStore();
                d->usesRhiFlush = true;
                window->setProperty(staleProperty, QVariant::fromValue(staleRegion(window) | *small));
                return true;
            }
            if (staleRegion(window).isEmpty())
                break;
            sendStale(window);
            const qint64 before = lastComposed(window);
            d->syncBackingStore();
            if (lastComposed(window) != before)
                window->setProperty(staleProperty, QVariant());
            return true;
        }
        break;
    case QEvent::Expose:
        // A window shown again composes what it exposes: with what was
        // flushed alone.
        if (auto* exposed = qobject_cast<QWindow*>(watched)) {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->windowHandle() == exposed)
                    sendStale(window);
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
    window->setProperty(staleProperty, QVariant());
    // What was flushed without composition is not in the composed picture yet.
    if (compose)
        window->update();
}
