#pragma once

#include "app/windowentry.h"
#include "support/result.h"

#include <QStringList>

// Finds and loads the window library: beside the executable in a build tree,
// in its installed folder otherwise. Nothing here needs a QCoreApplication.
namespace WindowLibrary {

// Where the library may be, in the order they are tried: beside the
// executable, then the installed location relative to the executable's folder.
QStringList candidates(const QString& executableDirectory);

// The first candidate that exists, loaded with every symbol resolved, and its
// entry point; or why there is none (the loader's own words for a file that
// is not a usable library).
Result<WindowEntry::Function> load(const QString& executableDirectory);

// The folder of the running executable, symbolic links resolved.
QString executableDirectory();

} // namespace WindowLibrary
