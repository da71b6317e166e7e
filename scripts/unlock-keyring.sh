#!/usr/bin/env bash
# Starts the keyring daemon on the current D-Bus session with its login
# keyring unlocked (a throwaway password: the home it lives in is temporary).
# A machine without the daemon simply has no keyring; suites that need one say so.
printf vantrel-test | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || true
