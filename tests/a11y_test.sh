#!/usr/bin/env bash
# The accessibility tree of `tovra show` as a screen reader finds it: Xvfb is
# the display, with a session bus of the test's own (tests/xvfb_lib.sh), on
# which at-spi2-core's bus launcher starts the accessibility bus and its
# registry; a11y_test.py (pyatspi) does the rest.
#
#   a11y_test.sh TOVRA [nowindow]
#
# Exits 77 (skipped) when Xvfb, xdotool, dbus-daemon, at-spi2-core or
# python3-pyatspi is missing, or when this tovra has no window module.
set -euo pipefail

tovra=$1
here=$(cd "$(dirname "$0")" && pwd)
if [ "${2:-}" = nowindow ]; then
  echo "SKIPPED: this tovra was built without its window module (scripts/setup installs libx11-dev and libxext-dev)"
  exit 77
fi
source "$here/xvfb_lib.sh"
need xdotool xwininfo dbus-daemon
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIPPED: at-spi2-core is not installed"; exit 77; }
# pyatspi comes with Debian's own Python.
python=""
for p in /usr/bin/python3 python3; do
  if "$p" -c 'import pyatspi' 2>/dev/null; then python=$p; break; fi
done
[ -n "$python" ] || { echo "SKIPPED: python3-pyatspi is not installed"; exit 77; }

start_xvfb 800x600
start_session_bus
# A sanitizer build: Xlib's own caches leave allocations the leak
# check would report; the project's own leaks are the unit tests' to find.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export TOVRA_TEST_WORK=$work

"$python" "$here/a11y_test.py" "$tovra" || fail "the accessibility checks failed"
