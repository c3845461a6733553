#!/usr/bin/env bash
# `tovra show` in a real window: Xvfb is the display, xdotool gives real X
# input, ImageMagick's `import` takes screenshots.
#
#   window_test.sh TOVRA EXAMPLES [nowindow]
#
# 1. The sample panel (a copy of EXAMPLES/panel.form, with --save): a drag on
#    the labelled slider changes its read-out on the screen; a burst of moves
#    faster than the screen's frames is delivered and shown once a frame,
#    the last picture showing where it ended (and every picture whole); a click on
#    Button12 opens the modal message box, which Enter closes; Escape closes
#    the window and the form is saved, unchanged (the panel stores no
#    properties).
# 2. The reverb screen (a copy of EXAMPLES/reverb.form, with --save): a drag
#    on the "Size" slider, Ctrl+W, and the saved form holds the new Value.
#
# Exits 77 (skipped) when Xvfb, xdotool, xwininfo or import is not installed, or when
# the build found no Xlib (nowindow) and so `tovra show` opens no window.
set -euo pipefail

tovra=$1
examples=$2
if [ "${3:-}" = nowindow ]; then
  echo "SKIPPED: this tovra was built without its window module (scripts/setup installs libx11-dev and libxext-dev)"
  exit 77
fi

source "$(dirname "$0")/xvfb_lib.sh"
start_xvfb 800x600

differs() { ! cmp -s "$1" "$2"; }

# Starts `tovra show FORM --save` and sets `win` to its window. In a
# sanitizer build, Xlib's own caches (keyboard maps, resources)
# leave allocations that the leak check would report, with stacks into
# libraries already unloaded; leaks of the project's own code are the unit
# tests' to find.
start() {
  TOVRA_WINDOW_CHECK=1 TOVRA_WINDOW_STATS=1 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    timeout 40 "$tovra" show "$1" --save >"$work/$2.out" 2>"$work/$2.err" &
  show=$!
  pids+=("$show")
  poll 10 has_window "$3" || fail "no window titled $3"
  win=$(windows "$3" | head -n1)
  sleep 0.3  # the first picture
}

# Waits for `tovra show` to end by itself and checks that it saved.
finish() {
  poll 10 ended "$show" || fail "tovra show did not close"
  local rc=0
  wait "$show" || rc=$?
  show=""
  [ "$rc" -eq 0 ] || fail "tovra show exited with $rc"
  grep -qx "saved $1" "$work/$2.out" || fail "tovra show did not save $1"
}

# A drag with the left button: WINDOW X Y TO_X.
drag() {
  xdotool mousemove --window "$1" "$2" "$3" mousedown 1
  xdotool mousemove --window "$1" $(( ($2 + $4) / 2 )) "$3"
  xdotool mousemove --window "$1" "$4" "$3" mouseup 1
}

# ---- 1. The sample panel -----------------------------------------------------------

cp "$examples/panel.form" "$work/panel.form"
start "$work/panel.form" panel TovraCtl

# The read-out of DSPSlider11 (its LabelValue, pixels of the panel) reads 0%.
readout=81x17+296+125
shot "$win" "$work/before.ppm" "$readout"
drag "$win" 90 152 200
readout_changed() { shot "$win" "$work/after.ppm" "$readout" && differs "$work/before.ppm" "$work/after.ppm"; }
poll 5 readout_changed || fail "the read-out did not change after the drag"
# A burst of moves faster than the screen's frames, ending where the drag
# ended: fewer pictures than moves, and the last one shows where it ended.
sleep 0.3
shot "$win" "$work/dragged.ppm" 297x17+80+144
burst=(mousemove --window "$win" 200 152 mousedown 1)
for ((i = 0; i <= 110; ++i)); do burst+=(mousemove --window "$win" $((200 - i)) 152); done
for ((i = 110; i >= 0; --i)); do burst+=(mousemove --window "$win" $((200 - i)) 152); done
started=$(date +%s%N)
xdotool "${burst[@]}" mouseup 1
burst_ms=$((($(date +%s%N) - started) / 1000000))
sleep 0.3
shot "$win" "$work/burst.ppm" 297x17+80+144
same_picture "$work/burst.ppm" "$work/dragged.ppm" ||
  fail "after a burst of moves the slider does not show where the burst ended"

# Button12: the message box "Click2" opens over the window; Enter closes it.
xdotool mousemove --window "$win" 400 228 click 1
poll 10 has_other_window TovraCtl "$win" || fail "no message box after the click on Button12"
box=$(other_window TovraCtl "$win")
xdotool windowfocus --sync "$box" key Return
poll 10 has_no_other_window TovraCtl "$win" || fail "Enter did not close the message box"

xdotool windowfocus --sync "$win" key Escape
finish "$work/panel.form" panel
cmp -s "$examples/panel.form" "$work/panel.form" || fail "the saved panel form differs from the example"
read -r batches delivered moves pictures < <(sed -n \
  's/^tovra show: \([0-9]*\) batches of input, \([0-9]*\) of \([0-9]*\) moves delivered, \([0-9]*\) pictures$/\1 \2 \3 \4/p' \
  "$work/panel.err")
[ -n "$pictures" ] || fail "tovra show told no count of pictures"
# Paced, where the burst came faster than the frames (a machine too busy to
# send it so is told of): far fewer moves delivered than sent, and no more
# pictures than the burst's frames (8 ms) and the rest of the run's few.
# However the moves came in, one at a time or many in a read.
if ((burst_ms < 222 * 4)); then
  ((delivered + 50 < moves && pictures <= burst_ms / 8 + 30)) ||
    fail "the burst of $burst_ms ms was not paced to frames: $pictures pictures and $delivered moves delivered of $moves for $batches batches of input"
else
  echo "note: the burst of 222 moves took $burst_ms ms; its pacing is not checked"
fi
pictures_were_whole

# ---- 2. The reverb screen ------------------------------------------------------------

cp "$examples/reverb.form" "$work/reverb.form"
start "$work/reverb.form" reverb Reverb
# The slider of "Size" (at 50, its middle), dragged to the right.
drag "$win" 180 91 320
sleep 0.3
xdotool windowfocus --sync "$win" key ctrl+w
finish "$work/reverb.form" reverb

printf 'open r %s\nget r.Size.Value\n' "$work/reverb.form" | "$tovra" script >"$work/value.out" ||
  fail "the saved reverb form does not load"
value=$(sed -n 's/^value Single //p' "$work/value.out")
[ -n "$value" ] && awk -v v="$value" 'BEGIN { exit !(v > 50) }' ||
  fail "the saved Value of Size is \"$value\", not above 50"

echo "window test passed: read-out changed, a burst of $burst_ms ms paced ($delivered of $moves moves delivered, $pictures pictures), message box shown and closed, forms saved (Size $value)"
