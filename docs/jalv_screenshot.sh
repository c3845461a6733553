#!/usr/bin/env bash
# Makes docs/reverb-in-jalv.png: the reverb screen as the UI of the mda
# Ambience reverb inside jalv.gtk3 (left), beside jalv's own generic controls
# for the same plugin (right), under Xvfb on a dummy JACK server.
#
#   docs/jalv_screenshot.sh TOVRA
set -euo pipefail
tovra=$1
top=$(cd "$(dirname "$0")/.." && pwd)
plugin=http://drobilla.net/plugins/mda/Ambience
work=$(mktemp -d)
pids=()
cleanup() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/lv2"
"$tovra" lv2 bundle "$plugin" --form "$top/examples/ambience/ambience.form" -o "$work/lv2/ambience.lv2" >/dev/null
Xvfb -displayfd 3 -screen 0 1060x390x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
export JACK_DEFAULT_SERVER="tovra-shot-$$" JACK_NO_AUDIO_RESERVATION=1
jackd --no-realtime -d dummy -r 48000 -p 1024 >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do jack_lsp >/dev/null 2>&1 && break; sleep 0.1; done
xsetroot -solid '#4a5a6a' 2>/dev/null || true

LV2_PATH="$work/lv2:/usr/lib/lv2" jalv.gtk3 -U "urn:tovractl:lv2ui:$plugin" "$plugin" >/dev/null 2>&1 &
pids+=($!)
sleep 3
LV2_PATH="$work/lv2:/usr/lib/lv2" jalv.gtk3 -g "$plugin" >/dev/null 2>&1 &
pids+=($!)
sleep 3
# Two windows named after the plugin: ours came first; the generic one moves right.
mapfile -t wins < <(xdotool search --onlyvisible --name "MDA Ambience")
xdotool windowmove "${wins[-1]}" 400 20
xdotool windowmove "${wins[0]}" 20 20
sleep 1
import -window root "$top/docs/reverb-in-jalv.png"
echo "wrote $top/docs/reverb-in-jalv.png"
