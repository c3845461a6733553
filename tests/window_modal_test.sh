#!/usr/bin/env bash
# The message box of the real window, and signals.
#
#   window_modal_test.sh TOVRA EXAMPLES [nowindow]
#
# 1. A click on the panel's Button12 raises its "Click2" box: one window,
#    centred over the panel, in the button-face colour, titled as the program.
# 2. An input storm at the panel while the box is up (clicks on Button12,
#    typing, Tabs, moves) is dropped: still one box, the panel unchanged; the
#    panel keeps repainting (grown, its new area gets the back colour).
# 3. Escape closes the box; nothing is replayed afterwards (no second box),
#    the focus is back on Button12 (the panel looks as after a box with no
#    storm), the panel takes input again.
# 4. SIGTERM while a box is up and SIGINT with none end `tovra show --save`
#    cleanly: status 0, the form saved whole.
# 5. So does the X server going away under a drag: the window says the
#    connection was lost.
set -euo pipefail

tovra=$1
examples=$2
here=$(dirname "$0")
if [ "${3:-}" = nowindow ]; then
  echo "SKIPPED: this tovra was built without its window module"
  exit 77
fi
source "$here/xvfb_lib.sh"
need xdotool xwininfo xprop import compare convert
start_xvfb 1280x1024

button12="400 228"
readout=81x17+296+125

# Starts `tovra show FORM --save` and sets `win`.
open_panel() {
  cp "$examples/panel.form" "$work/panel.form"
  start_tovra "$1" show "$work/panel.form" --save --scale 1
  await_window TovraCtl
}
# Clicks Button12 and sets `box` to the box it raises.
raise_box() {
  xdotool mousemove --window "$win" $button12 click 1
  poll 10 has_other_window TovraCtl "$win" || fail "no message box after the click on Button12"
  box=$(other_window TovraCtl "$win")
  settle  # the box drawn
}
# Waits for tovra to end by itself; checks its status and the saved form.
finished_saving() {
  poll 10 ended "$show" || fail "$1 did not end tovra show"
  local rc=0
  wait "$show" || rc=$?
  forget "$show"
  [ "$rc" -eq 0 ] || fail "tovra show exited with $rc after $1"
  grep -qx "saved $work/panel.form" "$work/$2.out" || fail "tovra show did not save after $1"
  cmp -s "$examples/panel.form" "$work/panel.form" || fail "the form saved after $1 is not whole"
}

# ---- 1. The box -------------------------------------------------------------------------------

open_panel storm
shot "$win" "$work/before.png"
raise_box
read -r mx my < <(place_of "$win")
read -r mw mh < <(size_of "$win")
read -r bx by < <(place_of "$box")
read -r bw bh < <(size_of "$box")
dx=$(( (bx + bw / 2) - (mx + mw / 2) )) dy=$(( (by + bh / 2) - (my + mh / 2) ))
[ "${dx#-}" -le 1 ] && [ "${dy#-}" -le 1 ] || fail "the box is $dx, $dy pixels off the panel's centre"
shot "$box" "$work/box.png"
for spot in "2 2" "$((bw - 3)) $((bh - 3))"; do
  got=$(pixel_at "$work/box.png" $spot)
  [ "${got,,}" = f0f0f0 ] || fail "the box at ($spot) is #$got, not the button face"
done
shot "$win" "$work/during.png"
# The panel as a click on Button12 and Escape at its box leave it: the reference.
xdotool windowfocus --sync "$box" key Escape
poll 10 has_no_other_window TovraCtl "$win" || fail "Escape did not close the box"
settle
shot "$win" "$work/reference.png"
raise_box
shot "$win" "$work/during.png"

# ---- 2. The storm -----------------------------------------------------------------------------

xdotool mousemove --window "$win" $button12 click --repeat 100 --delay 2 1
xdotool windowfocus --sync "$win"
xdotool type --delay 1 "$(printf 'storm%.0s' {1..100})"
xdotool key --delay 1 --repeat 100 Tab
xdotool key --delay 1 --repeat 20 Return
for i in $(seq 200); do echo "mousemove --window $win $((80 + i % 50)) 152"; done | xargs xdotool
xdotool mousemove --window "$win" $button12
settle
[ "$(windows TovraCtl | wc -l)" -eq 2 ] || fail "the storm raised more boxes: $(windows TovraCtl | wc -l) windows"
shot "$win" "$work/stormed.png"
same_picture "$work/stormed.png" "$work/during.png" || fail "the storm reached the panel while the box was up"
# Grown while the box is up, the panel repaints: the new area gets the back colour.
xdotool windowsize "$win" $((mw + 60)) "$mh"
settle
shot "$win" "$work/grown.png"
got=$(pixel_at "$work/grown.png" $((mw + 30)) 10)
[ "${got,,}" = f0f0f0 ] || fail "the panel did not repaint while the box was up (#$got)"

# ---- 3. After the box -------------------------------------------------------------------------

xdotool windowfocus --sync "$box" key Escape
poll 10 has_no_other_window TovraCtl "$win" || fail "Escape did not close the box"
settle  # input of the storm, were it replayed, comes before the mark
has_no_other_window TovraCtl "$win" || fail "input of the storm was replayed: a second box opened"
shot "$win" "$work/after.png" "${mw}x${mh}+0+0"
same_picture "$work/after.png" "$work/reference.png" ||
  fail "the panel after the storm is not as after a quiet box: the focus left Button12, or input was replayed"
shot "$win" "$work/readout-before.png" "$readout"
xdotool mousemove --window "$win" 90 152 mousedown 1 mousemove --window "$win" 150 152 mousemove --window "$win" 200 152 mouseup 1
settle
shows_not "$win" "$work/readout-before.png" "$readout" || fail "the panel takes no input after the box"

# SIGTERM while a box is up.
raise_box
kill -TERM "$show"
finished_saving "SIGTERM during the box" storm

# ---- 4. SIGINT with no box ----------------------------------------------------------------------

open_panel interrupt
kill -INT "$show"
finished_saving SIGINT interrupt

pictures_were_whole

# ---- 5. The X server goes away ------------------------------------------------------------------

open_panel lost
xdotool mousemove --window "$win" 90 152 mousedown 1 mousemove --window "$win" 150 152
stop "$xvfb"
xvfb=""
finished_saving "the X server's end" lost
grep -q "connection to the X display was lost" "$work/lost.err" || fail "tovra show did not say the display went away"

echo "window modal test passed: box centred in the form's look, storm dropped, no replay, focus kept, signals and the X server's end end it cleanly"
