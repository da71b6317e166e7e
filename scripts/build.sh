#!/usr/bin/env bash
# Configures and builds Vantrel. Usage: scripts/build.sh [build-dir] [build-type]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
dir="${1:-$top/build}"
type="${2:-Release}"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$top" -B "$dir" "${generator[@]}" -DCMAKE_BUILD_TYPE="$type"
fi
cmake --build "$dir" --parallel "${VANTREL_JOBS:-$(nproc)}"
