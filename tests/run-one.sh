#!/usr/bin/env bash
# Runs one test suite in a fresh, private home so that no test can read or
# write the real one. The D-Bus session and the keyring come from the caller
# (scripts/test.sh), unless the suite asks for a bus of its own (below);
# everything else is set here.
set -u
# A suite that serves a well-known name (a file manager, a notification
# server) or counts the calls made to one gets a session bus of its own:
# suites run side by side, and on a shared bus one suite's fake would answer
# another suite's calls. Its keyring is unlocked there, as on the shared one.
if [ -n "${VANTREL_OWN_BUS:-}" ] && [ -z "${VANTREL_ON_OWN_BUS:-}" ] && command -v dbus-run-session >/dev/null; then
  export VANTREL_ON_OWN_BUS=1
  exec dbus-run-session -- "$0" "$@"
fi
exe="$1"; shift
root=$(mktemp -d "${TMPDIR:-/tmp}/vantrel-test.XXXXXX")
# Temporary files, sockets and locks a suite makes without naming a folder are
# its own, not shared with other copies of the app or of the suite. Like /tmp,
# the folder is open to the other accounts some suites act as. Its name is
# short: local sockets made in it must stay within 107 bytes.
tmp=$(mktemp -d "${TMPDIR:-/tmp}/vt-XXXXXX")
chmod 1777 "$tmp"
trap 'rm -rf "$root" "$tmp"' EXIT
mkdir -p "$root/home" "$root/data" "$root/config" "$root/cache" "$root/state" "$root/runtime"
chmod 700 "$root/runtime"
# Nothing of the caller's own setup reaches a suite: not its Git identity or
# configuration (git reads GIT_*, and EMAIL for an identity), its language,
# time zone, desktop folders or Qt settings. Each suite then gets its own.
while IFS= read -r name; do
  case "$name" in
    GIT_* | XDG_* | LC_* | QT_* | QTWEBENGINE_*) unset "$name" ;;
  esac
done < <(compgen -e)
unset EMAIL LANGUAGE DISPLAY WAYLAND_DISPLAY DESKTOP_SESSION SESSION_MANAGER
export HOME="$root/home"
export XDG_DATA_HOME="$root/data"
export XDG_CONFIG_HOME="$root/config"
export XDG_CACHE_HOME="$root/cache"
export XDG_STATE_HOME="$root/state"
export XDG_RUNTIME_DIR="$root/runtime"
export XDG_DATA_DIRS=/usr/local/share:/usr/share XDG_CONFIG_DIRS=/etc/xdg
export TMPDIR="$tmp"
export GIT_CONFIG_NOSYSTEM=1
export TZ="${VANTREL_TEST_TZ:-Europe/Berlin}"
export LANG=C.UTF-8 LC_ALL=C.UTF-8
export QT_QPA_PLATFORM=offscreen
export QTWEBENGINE_DISABLE_SANDBOX=1
export VANTREL_REDUCE_MOTION=1
unset VANTREL_CURSOR_API_BASE
if [ -n "${VANTREL_ON_OWN_BUS:-}" ]; then
  "$(dirname "$0")/../scripts/unlock-keyring.sh"
fi
cd "$root" || exit 1
# QtTest ends with 0 when test functions were skipped, so a skip would count as
# a pass. Its closing totals say how many were: such a run ends with 77, which
# CTest reports as a skip (SKIP_RETURN_CODE) and scripts/test.sh as a failure
# with the reason. A program that ends with 77 by itself has not skipped.
"$exe" "$@" | tee "$root/suite-output"
status=${PIPESTATUS[0]}
if [ "$status" -eq 77 ]; then
  exit 1
fi
totals=$(grep -a '^Totals: ' "$root/suite-output" | tail -n 1)
skipped=$(sed -n 's/^Totals: .* \([0-9][0-9]*\) skipped.*/\1/p' <<<"$totals")
if [ "$status" -eq 0 ] && [ "${skipped:-0}" -gt 0 ]; then
  echo "run-one.sh: $skipped test function(s) skipped; a test that did not run has not passed" >&2
  exit 77
fi
exit "$status"
