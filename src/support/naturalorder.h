#pragma once

#include <QStringView>

// The order in which file managers list names: letter case ignored, and runs
// of digits compared by their value ("file2" before "file10").
namespace NaturalOrder {

// Negative, zero or positive as `a` sorts before, with or after `b`.
int compare(QStringView a, QStringView b);
inline bool lessThan(QStringView a, QStringView b) { return compare(a, b) < 0; }

} // namespace NaturalOrder
