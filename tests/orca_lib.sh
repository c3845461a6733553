# What the tests with Orca share: Orca 43 and its speech (speech-dispatcher
# with espeak-ng into ALSA's null device), everything they keep in the
# test's work folder. Source it after tests/xvfb_lib.sh; it skips (77)
# where Orca, its speech or its Python modules are missing.
#
#   start_speech      the speech server, ours, started and stopped by its pid
#   start_orca        Orca, its speech log in $work/speech.log and its debug
#                     log in $work/orca.log; returns once it has said it is on

for tool in orca speech-dispatcher espeak-ng; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed (scripts/setup installs it)"; exit 77; }
done
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIPPED: at-spi2-core is not installed"; exit 77; }
[ -x /usr/lib/speech-dispatcher-modules/sd_espeak-ng ] ||
  { echo "SKIPPED: speech-dispatcher-espeak-ng is not installed"; exit 77; }
/usr/bin/python3 -c 'import pyatspi, speechd' 2>/dev/null ||
  { echo "SKIPPED: Orca's Python modules are not installed"; exit 77; }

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

start_speech() {
  mkdir -p "$XDG_RUNTIME_DIR/speech-dispatcher"
  speech-dispatcher --run-single --timeout 0 --communication-method unix_socket \
    --socket-path "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock" \
    --pid-file "$work/speechd.pid" >"$work/speechd.out" 2>&1 &
  pids+=($!)
  poll 20 test -S "$XDG_RUNTIME_DIR/speech-dispatcher/speechd.sock" || fail "speech-dispatcher did not start"
}

# Orca through orca_test.py's launcher (its speech log written a line at a time).
start_orca() {
  /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/orca_test.py" --orca "$work/speech.log" -u "$work/orca-settings" \
    --debug-file "$work/orca.log" >"$work/orca.out" 2>&1 &
  pids+=($!)
  poll 30 grep -qs "SPEECH OUTPUT: 'Screen reader on" "$work/speech.log" || fail "Orca did not start"
}
