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
for tool in dbus-run-session orca speech-dispatcher espeak-ng; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed (scripts/setup installs it)"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIPPED: at-spi2-core is not installed"; exit 77; }
[ -x /usr/lib/speech-dispatcher-modules/sd_espeak-ng ] ||
  { echo "SKIPPED: speech-dispatcher-espeak-ng is not installed"; exit 77; }
/usr/bin/python3 -c 'import pyatspi, speechd' 2>/dev/null ||
  { echo "SKIPPED: Orca's Python modules are not installed"; exit 77; }

source "$here/xvfb_lib.sh"
start_xvfb 1024x768

# Everything Orca and speech-dispatcher keep lives in the work folder: their
# settings, the speech server's socket, and ALSA's null device as the sound card.
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/run XDG_DATA_HOME=$work/data
mkdir -p "$HOME" "$XDG_CONFIG_HOME/speech-dispatcher" "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME" "$work/speechd"
chmod 700 "$XDG_RUNTIME_DIR"
printf 'pcm.!default { type null }\n' >"$HOME/.asoundrc"
cat >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf" <<EOF
LogLevel 3
LogDir "$work/speechd"
AudioOutputMethod "alsa"
AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"
DefaultModule espeak-ng
EOF
export SPEECHD_ADDRESS="unix_socket:$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock"
unset WAYLAND_DISPLAY NO_AT_BRIDGE AT_SPI_BUS_ADDRESS DBUS_SESSION_BUS_ADDRESS
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export TOVRA_TEST_WORK=$work

# The speech server is ours, started and stopped by its pid; Orca only connects.
mkdir -p "$XDG_RUNTIME_DIR/speech-dispatcher"
speech-dispatcher --run-single --timeout 0 --communication-method unix_socket \
  --socket-path "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock" \
  --pid-file "$work/speechd.pid" >"$work/speechd.out" 2>&1 &
pids+=($!)
poll 20 test -S "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock" || fail "speech-dispatcher did not start"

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
