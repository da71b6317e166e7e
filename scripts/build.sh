#!/usr/bin/env bash
# Configures and builds Vantrel. Usage: scripts/build.sh [build-dir] [--app]
# Every script shares one build folder (build/) and one build type
# (RelWithDebInfo), so running the app and then the tests compiles the
# application once. --app builds only what starts the app; without it,
# everything (tests, gallery, benchmarks).
# VANTREL_WERROR=1 turns compiler warnings into errors (CI sets it).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir="${1:-$top/build}"
targets=()
if [ "${2:-}" = "--app" ]; then targets=(--target vantrel); fi
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
werror=OFF
if [ "${VANTREL_WERROR:-0}" = 1 ]; then werror=ON; fi
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_WERROR="$werror"
elif ! grep -q "^VANTREL_WERROR:BOOL=$werror\$" "$dir/CMakeCache.txt"; then
  cmake -S "$top" -B "$dir" -DVANTREL_WERROR="$werror"
fi
cmake --build "$dir" --parallel "${VANTREL_JOBS:-$(nproc)}" "${targets[@]}"
