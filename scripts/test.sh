#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test suite headless: a
# private D-Bus session with an unlocked keyring, Qt's offscreen platform and
# a temporary home for every suite. Extra arguments go to ctest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/install-deps.sh"
dir="${VANTREL_BUILD_DIR:-$top/build}"
"$top/scripts/build.sh" "$dir"

# The keyring daemon and the bus get a throwaway home of their own.
session=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-session.XXXXXX")
trap 'rm -rf "$session"' EXIT
mkdir -p "$session/home" "$session/data" "$session/config" "$session/cache" "$session/runtime"
chmod 700 "$session/runtime"
export HOME="$session/home" XDG_DATA_HOME="$session/data" XDG_CONFIG_HOME="$session/config"
export XDG_CACHE_HOME="$session/cache" XDG_RUNTIME_DIR="$session/runtime"
unset DBUS_SESSION_BUS_ADDRESS

export VANTREL_CTEST_DIR="$dir" VANTREL_SCRIPTS_DIR="$top/scripts"
dbus-run-session -- bash -c '
  "$VANTREL_SCRIPTS_DIR/unlock-keyring.sh"
  cd "$VANTREL_CTEST_DIR" && ctest --output-on-failure --parallel "${VANTREL_JOBS:-$(nproc)}" "$@"
' bash "$@"
