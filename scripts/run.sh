#!/usr/bin/env bash
# Installs what is missing, builds a Release binary and starts Vantrel.
# Without a display it prints the text snapshot instead (vantrel --dump).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$top/build" Release
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ "$#" -eq 0 ]; then
  exec "$top/build/src/vantrel"
fi
exec "$top/build/src/vantrel" "${@:---dump}"
