/*
 * Converts a change area to and from its text form, and hashes changes and selections for use as
 * keys in hash containers.
 */
#include "chat/git/gitrepositorysnapshot.h"

#include <QHashFunctions>

using namespace Qt::StringLiterals;

QString GitChangeAreas::rawValue(GitChangeArea area)
{
    return area == GitChangeArea::Staged ? u"staged"_s : u"workingTree"_s;
}

std::optional<GitChangeArea> GitChangeAreas::fromRawValue(const QString& raw)
{
    // The match is exact, case included: "Staged" gives nullopt.
    if (raw == u"staged")
        return GitChangeArea::Staged;
    if (raw == u"workingTree")
        return GitChangeArea::WorkingTree;
    return std::nullopt;
}

size_t qHash(const GitFileChange& change, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, change.pathBytes());
    // Mixing in the presence flag separates a missing original path from an empty one.
    seed = combine(seed, change.originalPath.has_value());
    if (change.originalPath)
        seed = combine(seed, *change.originalPath);
    seed = combine(seed, change.indexStatus);
    return combine(seed, change.workingTreeStatus);
}

size_t qHash(const GitChangeSelection& selection, size_t seed)
{
    return qHashMulti(seed, selection.pathBytes(), GitChangeAreas::rawValue(selection.area));
}
