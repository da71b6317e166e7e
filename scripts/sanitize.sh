#!/usr/bin/env bash
# Builds Vantrel with AddressSanitizer and UndefinedBehaviorSanitizer in a
# build folder of its own and runs the whole test suite there (headless, as
# scripts/test.sh does). Slow and heavy: the build runs at the lowest
# priority with few jobs. Usage: scripts/sanitize.sh [ctest arguments]
#   VANTREL_SANITIZE_DIR  build folder (default: build-sanitize)
#   VANTREL_JOBS          parallel build and test jobs (default: 2)
# A file scripts/sanitize-<tool>.supp (lsan, ubsan), when present, holds
# suppressions for reports that come from Qt or the system, each with a
# comment that says why.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir="${VANTREL_SANITIZE_DIR:-$top/build-sanitize}"
export VANTREL_JOBS="${VANTREL_JOBS:-2}"

flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"
if [ ! -f "$dir/CMakeCache.txt" ]; then
  generator=()
  command -v ninja >/dev/null && generator=(-G Ninja)
  launcher=()
  command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
  # -O1 with line tables: the usual trade for sanitizers (readable stacks,
  # a build several times faster than -O2 -g, tests not much slower).
  cmake -S "$top" -B "$dir" "${generator[@]}" "${launcher[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DVANTREL_BUILD_GALLERY=OFF -DVANTREL_BUILD_BENCH=OFF -DVANTREL_TEST_TIME_SCALE=4 \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined"
fi
nice -n 19 cmake --build "$dir" --parallel "$VANTREL_JOBS"

# Qt WebEngine's Chromium frees some objects with a sized delete of another
# type; that check would stop the web engine's test inside the system library.
# The journeys preload small libraries of their own into the app, ahead of
# the sanitizers' runtime; built without the sanitizers, they replace no
# function the runtime needs, so the runtime need not come first.
asan="abort_on_error=1:detect_stack_use_after_return=1:strict_init_order=1:new_delete_type_mismatch=0"
asan="$asan:verify_asan_link_order=0"
ubsan="print_stacktrace=1:halt_on_error=1"
lsan=""
[ -f "$top/scripts/sanitize-lsan.supp" ] && lsan="suppressions=$top/scripts/sanitize-lsan.supp"
[ -f "$top/scripts/sanitize-ubsan.supp" ] && ubsan="$ubsan:suppressions=$top/scripts/sanitize-ubsan.supp"
export ASAN_OPTIONS="$asan" UBSAN_OPTIONS="$ubsan" LSAN_OPTIONS="$lsan"
# The sanitized build runs three to five times slower; journeys that time the
# window allow for it, as the suites' time limits do (VANTREL_TEST_TIME_SCALE).
export VANTREL_E2E_SLOWDOWN=4
# Every app a journey starts keeps the libraries it unloads mapped to the end,
# so that a leak report names them (scripts/sanitize-lsan.supp).
export VANTREL_E2E_APP_PRELOAD="$dir/tests/libvantrel_e2e_keeploaded.so"
# The tests run at normal priority: their time limits assume a fair share.
VANTREL_BUILD_DIR="$dir" "$top/scripts/test.sh" "$@"
