#pragma once

#include <chrono>

// The process's last word on how long its end may take. Once everything the
// user would miss is on disk, the rest of the end (the toolkit's teardown, a
// web engine, readers still finishing a file) may take at most `bound`; past
// it the process ends at once with `code`, as it would have.
namespace ExitDeadline {
void arm(std::chrono::milliseconds bound, int code);
}
