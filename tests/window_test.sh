#!/usr/bin/env bash
# `tovra show` in a real window: Xvfb is the display, xdotool gives real X
# input, ImageMagick's `import` takes screenshots.
#
#   window_test.sh TOVRA EXAMPLES [nowindow]
#
# 1. The sample panel (a copy of EXAMPLES/panel.form, with --save): a drag on
#    the labelled slider changes its read-out on the screen; after a burst of
#    moves faster than the screen's frames the picture shows where it ended
#    (and every picture is whole; bench/window_bench.sh measures how the
#    window paces such a burst to the frames); a click on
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
need xdotool xwininfo xprop import compare convert
start_xvfb 800x600

# Starts `tovra show FORM --save` (output in NAME.out and .err) and sets
# `win` to its window titled TITLE, once it shows its first picture.
start() {
  start_tovra "$2" show "$1" --save
  await_window "$3"
}

# Waits for `tovra show` to end by itself and checks that it saved.
finish() {
  poll 10 ended "$show" || fail "tovra show did not close"
  local rc=0
  wait "$show" || rc=$?
  forget "$show"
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
shot "$win" "$work/before.png" "$readout"
drag "$win" 90 152 200
settle
shows_not "$win" "$work/before.png" "$readout" || fail "the read-out did not change after the drag"
# A burst of moves faster than the screen's frames, ending where the drag
# ended: the last picture shows where it ended.
shot "$win" "$work/dragged.png" 297x17+80+144
burst=(mousemove --window "$win" 200 152 mousedown 1)
for ((i = 0; i <= 110; ++i)); do burst+=(mousemove --window "$win" $((200 - i)) 152); done
for ((i = 110; i >= 0; --i)); do burst+=(mousemove --window "$win" $((200 - i)) 152); done
xdotool "${burst[@]}" mouseup 1
settle
shows "$win" "$work/dragged.png" 297x17+80+144 ||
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
pictures_were_whole

# ---- 2. The reverb screen ------------------------------------------------------------

cp "$examples/reverb.form" "$work/reverb.form"
start "$work/reverb.form" reverb Reverb
# The slider of "Size" (at 50, its middle), dragged to the right.
drag "$win" 180 91 320
settle
xdotool windowfocus --sync "$win" key ctrl+w
finish "$work/reverb.form" reverb

printf 'open r %s\nget r.Size.Value\n' "$work/reverb.form" | "$tovra" script >"$work/value.out" ||
  fail "the saved reverb form does not load"
value=$(sed -n 's/^value Single //p' "$work/value.out")
[ -n "$value" ] && awk -v v="$value" 'BEGIN { exit !(v > 50) }' ||
  fail "the saved Value of Size is \"$value\", not above 50"

echo "window test passed: read-out changed, the picture after a burst of moves where it ended, message box shown and closed, forms saved (Size $value)"
