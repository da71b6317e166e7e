#include "support/exitdeadline.h"

#include <cstdio>
#include <thread>

#include <unistd.h>

void ExitDeadline::arm(std::chrono::milliseconds bound, int code)
{
    // Detached: when the ordinary end comes first, the thread ends with the process.
    std::thread([bound, code] {
        std::this_thread::sleep_for(bound);
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }).detach();
}
