#!/usr/bin/env bash
# The accessibility tree of `tovra show` as a screen reader finds it: Xvfb is
# the display, dbus-run-session a session bus of the test's own, on which
# at-spi2-core's bus launcher starts the accessibility bus and its registry;
# a11y_test.py (pyatspi) does the rest.
#
#   a11y_test.sh TOVRA [nowindow]
#
# Exits 77 (skipped) when Xvfb, xdotool, dbus-run-session, at-spi2-core or
# python3-pyatspi is missing, or when this tovra has no window module.
set -euo pipefail

tovra=$1
here=$(cd "$(dirname "$0")" && pwd)
if [ "${2:-}" = nowindow ]; then
  echo "SKIPPED: this tovra was built without its window module (scripts/setup installs libx11-dev and libxext-dev)"
  exit 77
fi
for tool in Xvfb xdotool xwininfo dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed (scripts/setup installs it)"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIPPED: at-spi2-core is not installed"; exit 77; }
# pyatspi comes with Debian's own Python.
python=""
for p in /usr/bin/python3 python3; do
  if "$p" -c 'import pyatspi' 2>/dev/null; then python=$p; break; fi
done
[ -n "$python" ] || { echo "SKIPPED: python3-pyatspi is not installed"; exit 77; }

work=$(mktemp -d)
xvfb=""
session=""
cleanup() {
  for pid in $session $xvfb; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAILED: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY NO_AT_BRIDGE AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS
# A sanitizer build: Xlib's own caches leave allocations the leak
# check would report; the project's own leaks are the unit tests' to find.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export TOVRA_TEST_WORK=$work

rc=0
dbus-run-session -- "$python" "$here/a11y_test.py" "$tovra" 2>"$work/session.err" &
session=$!
wait "$session" || rc=$?
session=""
if [ "$rc" -ne 0 ]; then
  echo "--- the session's own messages"
  grep -v -e 'Failed to set fd limit' -e 'Activating service' -e 'Successfully activated' "$work/session.err" || true
fi
exit "$rc"
