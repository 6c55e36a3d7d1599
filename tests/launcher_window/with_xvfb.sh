#!/usr/bin/env bash
# Runs a command on its own virtual X server. The server picks a free display
# itself (-displayfd), so tests that run side by side never race for one.
set -euo pipefail
dir="$(mktemp -d)"
cleanup() {
  [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$dir/display" ] && break
  kill -0 "$xvfb" 2>/dev/null || { cat "$dir/log" >&2; echo "with_xvfb: Xvfb did not start" >&2; exit 1; }
  sleep 0.05
done
[ -s "$dir/display" ] || { echo "with_xvfb: Xvfb gave no display" >&2; exit 1; }
export DISPLAY=":$(head -n1 "$dir/display")"
# Under AddressSanitizer: the X, GLX and D-Bus libraries keep a few allocations to the
# end and are unloaded before the leak check, which then cannot name them. Memory
# errors are still caught; the launcher's own code has its leaks checked in its other tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
"$@"
