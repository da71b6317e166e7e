#pragma once

#include <chrono>

// The process's last word on how long its end may take. Once everything the
// user would miss is on disk, the rest of the end (the toolkit's teardown, a
// web engine, readers still finishing a file) may take at most `bound`; past
// it the process says on stderr what still held it (the step of the end it had
// reached and the threads still there) and ends at once with `firedStatus`,
// so that a stuck end never passes for a clean one.
namespace ExitDeadline {

inline constexpr int firedStatus = 124;

void arm(std::chrono::milliseconds bound);
// Names the step of the end that runs from now on; `step` is a literal.
void reach(const char* step);

} // namespace ExitDeadline
