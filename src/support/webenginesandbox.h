#pragma once

#include <sys/types.h>

// The web engine refuses to start its sandbox for the root user and then ends
// the whole process. Run as root (containers, CI images), the app starts the
// engine without its sandbox instead, and says so once in the log.
namespace WebEngineSandbox {

// Call before any web view exists. Returns whether the sandbox is off for
// this process.
bool configure(uid_t effectiveUser);

} // namespace WebEngineSandbox
