/*
 * Keeps scenes in a function-local static, ready for registrations that run during static
 * initialisation.
 */
#include "galleryscene.h"

namespace GalleryRegistry {

namespace {

QList<GalleryScene>& scenes()
{
    static QList<GalleryScene> list;
    return list;
}

} // namespace

void add(GalleryScene scene)
{
    scenes().append(std::move(scene));
}

const QList<GalleryScene>& all()
{
    return scenes();
}

} // namespace GalleryRegistry
