#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite headless: a
# private D-Bus session with an unlocked keyring, Qt's offscreen platform and
# a temporary home for every suite. Extra arguments go to ctest.
#
#   scripts/test.sh [--busy N] [ctest arguments]
#
# --busy N keeps the machine busy while the suites run (not while building),
# the way a shared machine is: N cores spinning, large files written and read
# back from disk, and a second Vantrel on an X server of its own
# (scripts/busy-load.sh). A test that only passes on a quiet machine fails
# here. The load ends with this script, however it ends.
#
# The run fails when any test was skipped: a test that did not run has not
# passed. The skipped tests are listed with the reason they gave.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
busy=0
if [ "${1:-}" = "--busy" ]; then
  busy="${2:-}"
  if ! [[ "$busy" =~ ^[0-9]+$ ]] || [ "$busy" -gt 1024 ]; then
    echo "usage: $0 [--busy N] [ctest arguments] (N: cores to keep busy, 0 to 1024)" >&2
    exit 2
  fi
  shift 2
fi
"$top/scripts/install-deps.sh"
dir="${VANTREL_BUILD_DIR:-$top/build}"
"$top/scripts/build.sh" "$dir"

# The keyring daemon and the bus get a throwaway home of their own.
session=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-session.XXXXXX")
load=
finish() {
  if [ -n "$load" ]; then
    # The whole group (its second app, X server and writers), not only its
    # leader: a writer still running would refill the folder removed below.
    kill -TERM -- "-$load" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 -- "-$load" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL -- "-$load" 2>/dev/null || true
    wait "$load" 2>/dev/null || true
  fi
  # The tests' result is the script's status; a folder that will not go is only said.
  rm -rf "$session" 2>/dev/null || rm -rf "$session" || echo "could not remove $session" >&2
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$session/home" "$session/data" "$session/config" "$session/cache" "$session/runtime"
chmod 700 "$session/runtime"
export HOME="$session/home" XDG_DATA_HOME="$session/data" XDG_CONFIG_HOME="$session/config"
export XDG_CACHE_HOME="$session/cache" XDG_RUNTIME_DIR="$session/runtime"
unset DBUS_SESSION_BUS_ADDRESS

if [ "$busy" -gt 0 ]; then
  # A process group of its own, so that all of it ends with one signal; it
  # also ends by itself once this script is gone.
  setsid "$top/scripts/busy-load.sh" $$ "$busy" "$session/load" "$dir/src/vantrel" &
  load=$!
  echo "Keeping the machine busy while the tests run: $busy cores spinning," \
    "${VANTREL_BUSY_FILE_MB:-1024} MiB files written and read, a second Vantrel under Xvfb"
fi

export VANTREL_CTEST_DIR="$dir" VANTREL_SCRIPTS_DIR="$top/scripts" VANTREL_JUNIT="$session/results.xml"
started=$(date +%s)
status=0
dbus-run-session -- bash -c '
  "$VANTREL_SCRIPTS_DIR/unlock-keyring.sh"
  cd "$VANTREL_CTEST_DIR" && ctest --output-on-failure --no-tests=error --output-junit "$VANTREL_JUNIT" \
    --parallel "${VANTREL_JOBS:-$(nproc)}" "$@"
' bash "$@" || status=$?
echo "Ran for $(($(date +%s) - started)) s; load average at the end: $(cut -d" " -f1-3 /proc/loadavg)"

# CTest counts a skipped test as no failure; here it is one. A run that ran
# no test at all (a filter that matches nothing) has not passed either.
if [ -f "$VANTREL_JUNIT" ]; then
  python3 - "$VANTREL_JUNIT" <<'PY' || status=1
import sys
import xml.etree.ElementTree as tree

skipped = []
for case in tree.parse(sys.argv[1]).getroot().iter("testcase"):
    if case.get("status") not in ("notrun", "disabled"):
        continue
    output = (case.findtext("system-out") or "").strip().splitlines()
    reasons = [line for line in output if line.startswith("SKIP")] or output[-1:] or ["(no output)"]
    skipped.append(f"  {case.get('name')}: {reasons[-1][:300]}")
if skipped:
    print(f"FAILED: {len(skipped)} test(s) did not run, and a test that did not run has not passed:")
    print("\n".join(skipped))
    sys.exit(1)
PY
elif [ "$status" -eq 0 ]; then
  echo "FAILED: ctest wrote no results to $VANTREL_JUNIT; whether any test was skipped is unknown"
  status=1
fi
exit "$status"
