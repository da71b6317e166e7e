// Every benchmark says first which build it measures: figures from a debug
// build are not comparable with those of an optimised one.
#include <cstdio>

namespace {

const bool announced = [] {
    std::printf("build type: %s\n", VANTREL_BUILD_TYPE[0] ? VANTREL_BUILD_TYPE : "none");
    std::fflush(stdout);
    return true;
}();

} // namespace
