# Shared by the scripts that run the reverb screen inside jalv for a look or a
# measurement (bench/lv2_idle_cpu.sh, bench/lv2_jalv_bench.sh,
# docs/jalv_screenshot.sh): the bundle written by `tovra lv2 bundle`, an Xvfb
# of their own (its messages in $work/xvfb.log) and a JACK server on its
# dummy driver under a server name of their own. Every process started goes
# into `pids`, stopped by its id, last first, when the script exits.
#
#   source bench/jalv_world.sh; start_jalv_world TOVRA WxH NAME
plugin=http://drobilla.net/plugins/mda/Ambience
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
work=$(mktemp -d)
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

start_jalv_world() {
  mkdir -p "$work/lv2"
  "$1" lv2 bundle "$plugin" --form "$top/examples/ambience/ambience.form" -o "$work/lv2/ambience.lv2" >/dev/null
  Xvfb -displayfd 3 -screen 0 "${2}x24" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$work/display")"
  export JACK_DEFAULT_SERVER="tovra-$3-$$" JACK_NO_AUDIO_RESERVATION=1
  jackd --no-realtime -d dummy -r 48000 -p 1024 >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
}
