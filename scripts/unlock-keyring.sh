#!/usr/bin/env bash
# Starts the keyring daemon on the current D-Bus session with its login
# keyring unlocked (a throwaway password: the home it lives in is temporary).
# A machine without the daemon simply has no keyring; suites that need one say so.
#
# The daemon makes its control socket in $XDG_RUNTIME_DIR/keyring, cutting a
# path longer than a socket's 107 bytes short, which puts the socket outside
# that folder, where nothing removes it. Under a deep runtime folder it gets a
# short folder of its own instead, removed once the daemon is up: the keyring
# is reached over D-Bus, not through that socket.
control=
socket="${XDG_RUNTIME_DIR:-}/keyring/control"
if [ "$(printf %s "$socket" | wc -c)" -gt 107 ]; then
  control=$(mktemp -d /tmp/vantrel-keyring.XXXXXX) || exit 0
fi
printf vantrel-test | gnome-keyring-daemon --unlock --components=secrets ${control:+--control-directory="$control"} \
  >/dev/null 2>&1 || true
[ -z "$control" ] || rm -rf "$control"
