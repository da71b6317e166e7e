#!/usr/bin/env bash
# Installs what is missing, builds Vantrel (the same build the tests use) and
# starts it.
# Without a display it prints the text snapshot instead (vantrel --dump).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
dir="${VANTREL_BUILD_DIR:-$top/build}"
"$top/scripts/build.sh" "$dir" --app
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "$#" -eq 0 ]; then
  exec "$dir/src/vantrel"
fi
exec "$dir/src/vantrel" "${@:---dump}"
