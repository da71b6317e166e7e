#pragma once

#include <QDir>
#include <QList>
#include <QSize>
#include <QString>

#include <functional>

class QWidget;

// One picture written by the gallery: a view built on fixture data, shown in
// its own window and grabbed once it is ready.
struct GalleryScene {
    // The file name of the picture, without ".png".
    QString name {};
    // The window's size; an empty size keeps the widget's own.
    QSize size {};
    // Builds the view (a top-level widget the gallery owns) inside `work`, an
    // empty folder of this scene that fixtures may be written into.
    std::function<QWidget*(const QDir& work)> build {};
    // Polled every 100 ms after the window shows; the picture is taken once it
    // returns true (or after readyTimeoutMs). Empty means ready at once.
    std::function<bool(QWidget*)> ready {};
    // A window the view opened over itself (a question, an alert), pictured
    // where it stands over the view. Empty, or nothing returned, pictures the
    // view alone.
    std::function<QWidget*(QWidget*)> over {};
    // For a picture of a motion: starts it once the view is ready, with
    // motion on and the animations' clock stopped at --motion-at milliseconds
    // after their start, so the picture shows that frame.
    std::function<void(QWidget*)> play {};
    // Extra time after ready, for layouts, fonts and the first paint.
    int settleMs = 600;
    // How long `ready` is waited for; scenes that run helper programs need
    // more on a busy machine.
    int readyTimeoutMs = 15000;
};

namespace GalleryRegistry {

void add(GalleryScene scene);
const QList<GalleryScene>& all();

} // namespace GalleryRegistry

#define VANTREL_GALLERY_CONCAT_INNER(a, b) a##b
#define VANTREL_GALLERY_CONCAT(a, b) VANTREL_GALLERY_CONCAT_INNER(a, b)
// Registers a scene from a gallery/scene_*.cpp file:
//   VANTREL_GALLERY_SCENE({ .name = u"ports"_s, .size = {1100, 720}, .build = ... });
#define VANTREL_GALLERY_SCENE(...)                                                                                     \
    namespace {                                                                                                        \
        const bool VANTREL_GALLERY_CONCAT(galleryScene_, __LINE__)                                                     \
            = (GalleryRegistry::add(GalleryScene __VA_ARGS__), true);                                                  \
    }
