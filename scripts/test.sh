#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite headless: a
# private D-Bus session with an unlocked keyring, Qt's offscreen platform and
# a temporary home for every suite. Extra arguments go to ctest.
#
#   scripts/test.sh [--busy N] [ctest arguments]
#
# --busy N keeps N cores spinning while the suites run (not while building),
# the way a shared machine is busy: a test that only passes on a quiet machine
# fails here. The spinners end with this script, however it ends.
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
spinners=()
finish() {
  if [ ${#spinners[@]} -gt 0 ]; then
    kill "${spinners[@]}" 2>/dev/null || true
    wait "${spinners[@]}" 2>/dev/null || true
  fi
  rm -rf "$session"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
mkdir -p "$session/home" "$session/data" "$session/config" "$session/cache" "$session/runtime"
chmod 700 "$session/runtime"
export HOME="$session/home" XDG_DATA_HOME="$session/data" XDG_CONFIG_HOME="$session/config"
export XDG_CACHE_HOME="$session/cache" XDG_RUNTIME_DIR="$session/runtime"
unset DBUS_SESSION_BUS_ADDRESS

# Each spinner also looks now and then whether this script is still there, so
# that not even a killed script leaves one behind.
for ((i = 0; i < busy; i++)); do
  (
    while kill -0 $$ 2>/dev/null; do
      for ((n = 0; n < 200000; n++)); do :; done
    done
  ) &
  spinners+=($!)
done
if [ "$busy" -gt 0 ]; then echo "Keeping $busy cores busy while the tests run"; fi

export VANTREL_CTEST_DIR="$dir" VANTREL_SCRIPTS_DIR="$top/scripts"
dbus-run-session -- bash -c '
  "$VANTREL_SCRIPTS_DIR/unlock-keyring.sh"
  cd "$VANTREL_CTEST_DIR" && ctest --output-on-failure --parallel "${VANTREL_JOBS:-$(nproc)}" "$@"
' bash "$@"
