#!/usr/bin/env bash
# Runs one test suite in a fresh, private home so that no test can read or
# write the real one. The D-Bus session and the keyring come from the caller
# (scripts/test.sh); everything else is set here.
set -u
exe="$1"; shift
root=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-test.XXXXXX")
trap 'rm -rf "$root"' EXIT
mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/state" "$root/runtime"
chmod 700 "$root/runtime"
export HOME="$root/home"
export XDG_DATA_HOME="$root/data"
export XDG_CONFIG_HOME="$root/config"
export XDG_CACHE_HOME="$root/cache"
export XDG_STATE_HOME="$root/state"
export VANTREL_TEST_RUNTIME="$root/runtime"
export TZ="${VANTREL_TEST_TZ:-Europe/Berlin}"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
export VANTREL_REDUCE_MOTION=1
unset VANTREL_CURSOR_API_BASE
cd "$root" && "$exe" "$@"
