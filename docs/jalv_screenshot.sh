#!/usr/bin/env bash
# Makes docs/reverb-in-jalv.png: the reverb screen as the UI of the mda
# Ambience reverb inside jalv.gtk3 (left), beside jalv's own generic controls
# for the same plugin (right), under Xvfb on a dummy JACK server.
#
#   docs/jalv_screenshot.sh TOVRA
set -euo pipefail
tovra=$1
source "$(dirname "$0")/../bench/jalv_world.sh"
start_jalv_world "$tovra" 1060x390 shot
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
