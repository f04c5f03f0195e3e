#!/bin/sh
# Runs a command against a real Secret Service: a private session bus with a fresh, unlocked
# gnome-keyring whose files live in a throwaway home, removed afterwards. Nothing of the
# user's own keyring or session bus is touched.
set -eu
home="$(mktemp -d)"
cleanup() { rm -rf "$home"; }
trap cleanup EXIT INT TERM
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
export XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The keyring's password only guards this throwaway keyring for the length of the run.
status=0
dbus-run-session -- sh -c '
  printf %s "keyring-of-this-test-run" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  exec "$@"' sh "$@" || status=$?
exit "$status"
