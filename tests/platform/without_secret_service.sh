#!/bin/sh
# Runs a program with no D-Bus session at all (so no Secret Service).
set -eu
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT INT TERM
mkdir -m 700 "$home/run"
export HOME="$home" XDG_RUNTIME_DIR="$home/run" KORVANE_NO_SECRET_SERVICE_TEST=1
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS || true
exec "$@"
