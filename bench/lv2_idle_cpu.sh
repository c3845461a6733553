#!/usr/bin/env bash
# Idle CPU of the TovraCtl LV2 UI in a real host: jalv.gtk3 under Xvfb on a
# dummy JACK server, running the mda Ambience reverb with the reverb screen
# (bundle written by `tovra lv2 bundle`), nothing changing, for SECONDS
# (default 10). Beside it, the same jalv with its own generic controls (-g)
# and the plugin alone with no UI at all is not possible in jalv.gtk3, so the
# generic UI is the peer.
#
#   bench/lv2_idle_cpu.sh TOVRA [SECONDS]
#
# Prints the CPU time jalv used (user + system) over the window, as a share of
# one core. Every process started is stopped by its id.
set -euo pipefail
tovra=$1
seconds=${2:-10}
source "$(dirname "$0")/jalv_world.sh"
start_jalv_world "$tovra" 800x600 idle

ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
measure() {
  LV2_PATH="$work/lv2:/usr/lib/lv2" jalv.gtk3 "$@" "$plugin" >/dev/null 2>&1 &
  local pid=$!
  pids+=($pid)
  sleep 3  # up and drawn
  local before after hz
  hz=$(getconf CLK_TCK)
  before=$(ticks "$pid")
  sleep "$seconds"
  after=$(ticks "$pid")
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" 'BEGIN { printf "%.2f%% of a core (%d ticks in %d s)", 100 * t / hz / s, t, s }'
}
echo "jalv.gtk3 + TovraCtl UI, idle:        $(measure -U "urn:tovractl:lv2ui:$plugin")"
echo "jalv.gtk3 + its generic controls, idle: $(measure -g)"
