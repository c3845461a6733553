#!/usr/bin/env bash
# What Orca says in `tovra show examples/reverb.form`: Xvfb is the display,
# dbus-run-session a session bus of the test's own (at-spi2-core's bus and
# registry start on it), speech-dispatcher with espeak-ng speaks into ALSA's
# null device, and orca_test.py runs Orca 43 with its speech log in a file,
# Tabs through the screen with xdotool and checks what is spoken.
#
#   orca_test.sh TOVRA EXAMPLES [nowindow]
#
# Exits 77 (skipped) when Xvfb, xdotool, dbus-run-session, at-spi2-core,
# Orca, speech-dispatcher or espeak-ng is missing, or when this tovra has
# no window module. TOVRA_KEEP_FAILED=DIR keeps the work folder of a failure.
set -euo pipefail

tovra=$1
examples=$2
here=$(cd "$(dirname "$0")" && pwd)
if [ "${3:-}" = nowindow ]; then
  echo "SKIPPED: this tovra was built without its window module (scripts/setup installs libx11-dev and libxext-dev)"
  exit 77
fi
command -v dbus-run-session >/dev/null || { echo "SKIPPED: dbus-run-session is not installed"; exit 77; }
source "$here/xvfb_lib.sh"
source "$here/orca_lib.sh"
start_xvfb 1024x768
unset WAYLAND_DISPLAY NO_AT_BRIDGE AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export TOVRA_TEST_WORK=$work
start_speech

rc=0
dbus-run-session -- /usr/bin/python3 "$here/orca_test.py" "$tovra" "$examples/reverb.form" 2>"$work/session.err" &
session=$!
pids+=("$session")
wait "$session" || rc=$?
if [ "$rc" -ne 0 ]; then
  [ -n "${TOVRA_KEEP_FAILED:-}" ] && cp -r "$work" "$TOVRA_KEEP_FAILED"
  echo "--- the session's own messages"
  grep -v -e 'Failed to set fd limit' -e 'Activating service' -e 'Successfully activated' "$work/session.err" || true
fi
exit "$rc"
