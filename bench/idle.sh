#!/usr/bin/env bash
# The running app at rest: a throwaway home with 20 live Claude Code sessions
# (all working, plan meters present) and 5 development servers, the app started under Xvfb and left
# alone with its dashboard open and its timers running. Prints the average
# CPU use over the idle period (percent of one core) and the resident memory.
#
#   bench/idle.sh [SECONDS]      (default 60, after a 10-second warm-up)
#
# Uses the build in build/ (VANTREL_BUILD_DIR picks another), building the
# app when needed.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${VANTREL_BUILD_DIR:-$top/build}

"$top/scripts/install-deps.sh"
"$top/scripts/build.sh" "$build" --app

work=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-idle.XXXXXX")
trap 'xargs -r kill < "$work/pids" 2>/dev/null || true; rm -rf "$work"' EXIT
"$top/scripts/fixture-home.sh" "$work" 20 5

# shellcheck source=/dev/null
source "$work/env"
unset WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS VANTREL_SCREENSHOT_DIR
export QT_QPA_PLATFORM=xcb VANTREL_IDLE_SECONDS="$seconds" VANTREL_IDLE_BINARY="$build/src/vantrel"

dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24 -nolisten tcp" bash -c '
  set -euo pipefail
  "$VANTREL_IDLE_BINARY" 2>/dev/null &
  app=$!
  sleep 10 # start-up, first refreshes and the 14-day trend
  kill -0 "$app"
  # utime + stime of the app, and of its children that ended (pgrep of the Claude collector).
  ticks() { awk "{ print \$14 + \$15 }" "/proc/$app/stat"; }
  child_ticks() { awk "{ print \$16 + \$17 }" "/proc/$app/stat"; }
  t0=$(ticks); c0=$(child_ticks); s0=$(date +%s.%N)
  sleep "$VANTREL_IDLE_SECONDS"
  t1=$(ticks); c1=$(child_ticks); s1=$(date +%s.%N)
  status() { awk -v key="$1" "\$1 == key\":\" { print \$2 }" "/proc/$app/status"; }
  rss=$(status VmRSS); hwm=$(status VmHWM); anon=$(status RssAnon); file=$(status RssFile)
  kill -TERM "$app"
  code=0
  wait "$app" || code=$?
  awk -v t0="$t0" -v t1="$t1" -v c0="$c0" -v c1="$c1" -v s0="$s0" -v s1="$s1" -v hz="$(getconf CLK_TCK)" \
    -v rss="$rss" -v hwm="$hwm" -v anon="$anon" -v file="$file" -v code="$code" "BEGIN {
      span = s1 - s0
      printf \"idle CPU: %.2f %% of one core (the app, average over %.0f s)\n\", (t1 - t0) / hz / span * 100, span
      printf \"idle CPU with its child processes: %.2f %% of one core\n\", \\
        (t1 - t0 + c1 - c0) / hz / span * 100
      printf \"resident memory: %.1f MiB (anonymous %.1f MiB, file-backed %.1f MiB; peak %.1f MiB)\n\", \\
        rss / 1024, anon / 1024, file / 1024, hwm / 1024
      printf \"exit status after SIGTERM: %d\n\", code
    }"
'

"${VANTREL_SYSTEM_PYTHON:-/usr/bin/python3}" "$top/bench/caretidle.py" --binary "$build/src/vantrel" --seconds "$seconds"
