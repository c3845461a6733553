#!/usr/bin/env bash
# The reverb screen's bindings through the program: `tovra script` opening
# the form shows the parameters' read-outs, a put moves a parameter, a saved
# form carries the new value, and `tovra show` with no display draws the
# read-outs. With Xvfb and xdotool, `tovra show --save` in a real window: a
# drag on Mix, Ctrl+W, and the saved form holds the new parameter value.
# Without the window module or the X tools, the test says so after the rest
# and exits 77 (skipped).
set -euo pipefail
tovra=$1
examples=$2
source "$(dirname "$0")/xvfb_lib.sh"
dir=$work

cat >"$dir/t.tovra" <<SCRIPT
open r $examples/reverb.form
get r.Size.ValueText
get r.Decay.ValueText
get r.PreDelay.ValueText
get r.Mix.ValueText
put r.Mix.Value 55
get r.Mix.ValueText
put r.PreDelay.Value 12.6
get r.PreDelay.ValueText
saveform r $dir/out.form
SCRIPT
got=$("$tovra" script "$dir/t.tovra" | grep '^value')
want='value String "50 %"
value String "1.8 s"
value String "20 ms"
value String "30 %"
value String "55 %"
value String "13 ms"'
[ "$got" = "$want" ] || fail "read-outs: got
$got"
grep -q '"symbol": "mix", "name": "Mix", "minimum": 0, "maximum": 100, "default": 30, "value": 55' "$dir/out.form" ||
  fail "the saved form lacks mix = 55"
grep -q '"symbol": "predelay".*"value": 13,' "$dir/out.form" || fail "the saved form lacks predelay = 13"

# The saved form opens again with its values.
printf 'open r %s\nget r.Mix.ValueText\n' "$dir/out.form" >"$dir/u.tovra"
"$tovra" script "$dir/u.tovra" | grep -qx 'value String "55 %"' || fail "the saved value does not read back"

# No display: the picture is drawn with the bindings run.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$tovra" show "$dir/out.form" -o "$dir/shown.png")
case $out in *"wrote $dir/shown.png"*) ;; *) fail "show: $out" ;; esac
[ -s "$dir/shown.png" ] || fail "no picture"

# ---- In a real window -----------------------------------------------------------------
[ "${3:-}" != nowindow ] || { echo "SKIPPED (window part): this tovra was built without its window module"; exit 77; }
missing=$(have Xvfb xdotool xwininfo xprop) || { echo "SKIPPED (window part): $missing"; exit 77; }
start_xvfb 800x600
cp "$examples/reverb.form" "$dir/window.form"
start_tovra show show "$dir/window.form" --save
await_window Reverb
# The Mix slider (30 of 100, its thumb near x 126 at y 259 of the window), dragged right.
xdotool mousemove --window "$win" 126 259 mousedown 1
xdotool mousemove --window "$win" 180 259
xdotool mousemove --window "$win" 240 259 mouseup 1
settle
xdotool windowfocus --sync "$win" key ctrl+w
rc=0
wait "$show" || rc=$?
forget "$show"
[ "$rc" = 0 ] || fail "tovra show failed (status $rc)"
grep -qx "saved $dir/window.form" "$dir/show.out" || fail "tovra show did not save"
mix=$(grep -o '"symbol": "mix", "name": "Mix", "minimum": 0, "maximum": 100, "default": 30, "value": [0-9.]*' \
  "$dir/window.form" | sed 's/.*"value": //')
[ -n "$mix" ] && awk -v v="$mix" 'BEGIN { exit !(v > 30) }' || fail "the saved mix is \"$mix\", not above 30"
printf 'open r %s\nget r.Mix.ValueText\n' "$dir/window.form" | "$tovra" script | grep -qx "value String \"$(printf '%.0f' "$mix") %\"" ||
  fail "the saved form's Mix read-out does not show $mix"
echo "ok (mix saved as $mix)"
