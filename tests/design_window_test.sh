#!/usr/bin/env bash
# `tovra design` in a real window: Xvfb is the display, xdotool gives real X
# input at the designer's fixed layout (design/Designer.h).
#
#   design_window_test.sh TOVRA [nodesigner]
#
# 1. A Slider1 is dragged from the toolbox onto a new form, dragged to
#    another place, its Max set to 250 in the property browser, and the form
#    saved with Ctrl+S; the title loses its "*".
# 2. The saved form holds the slider at the new place with Max 250; it opens
#    in `tovra script`, `tovra show` (no display: its picture) and `tovra
#    render`, and the picture has the slider at the new place.
# 3. A Max typed and saved with Ctrl+S without leaving the field is saved;
#    a Delete and Ctrl+Z come back to the saved form (the title says so);
#    then a Delete and a close: the designer asks, so it is still running
#    and the file is as saved.
# 4. Without a display, `tovra design` says so and exits 1.
# 5. The reverb screen: its parameter "decay" chosen in Parameters and
#    bindings, its Format set to "%.2f s" and saved; a format the reader
#    refuses ("%s") is refused; the saved form keeps its parameters and
#    bindings and opens in `tovra script`.
#
# Exits 77 (skipped) when a tool of tests/xvfb_lib.sh is not installed, or
# when the build has no designer window (nodesigner).
set -euo pipefail

tovra=$1
source "$(dirname "$0")/xvfb_lib.sh"
need xdotool xwininfo convert
designer=""

# ---- 4. No display --------------------------------------------------------------------

rc=0
env -u DISPLAY -u WAYLAND_DISPLAY "$tovra" design "$work/none.form" >"$work/nodisplay.out" 2>"$work/nodisplay.err" || rc=$?
[ "$rc" -eq 1 ] || fail "tovra design without a display exited with $rc, not 1"
grep -Eq "no display|no window" "$work/nodisplay.err" || fail "tovra design without a display did not say so"
[ ! -e "$work/none.form" ] || fail "tovra design without a display wrote a form"

if [ "${2:-}" = nodesigner ]; then
  echo "SKIPPED: this tovra was built without SDL2 or Dear ImGui (scripts/setup installs libsdl2-dev and libimgui-dev)"
  exit 77
fi
start_xvfb 1280x800

# The viewable window titled exactly $1 (titles here hold blanks and "*").
window() { windows "$1" | head -n1; }
running() { kill -0 "$designer" 2>/dev/null; }

# Starts `tovra design FORM` (output in NAME.out and .err) and sets `win` to
# its window titled TITLE once it has drawn its first frame. In a sanitizer
# build, the libraries SDL loads for X11 leave allocations that the leak
# check would report; leaks of the project's own code are the unit tests'
# to find.
start_designer() {
  TOVRA_WINDOW_CHECK=1 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$tovra" design "$1" >"$work/$2.out" 2>"$work/$2.err" &
  designer=$!
  designed=$2
  marks=0
  pids+=("$designer")
  poll 15 has_window "$3" || fail "no designer window titled \"$3\""
  win=$(window "$3")
  settle
}
# Ends the designer at once, with no question asked.
kill_designer() {
  kill -KILL "$designer" 2>/dev/null || true
  wait "$designer" 2>/dev/null || true
  forget "$designer"
  designer=""
}
# Waits until the designer has handled all input sent so far, and drawn its
# frame: F12 is its settle mark (with TOVRA_WINDOW_CHECK), answered in the
# order input comes.
settle() {
  marks=$((marks + 1))
  xdotool key F12
  poll 20 grep -qx "tovra design: settled $marks" "$work/$designed.err" || fail "the designer did not settle (mark $marks)"
}
# xdotool ARGS..., then waits for the designer to take it.
step() {
  xdotool "$@"
  settle
}

# A drag with the left button in steps, each taken before the next: X0 Y0 X1 Y1.
drag() {
  step mousemove --window "$win" "$1" "$2" mousedown 1
  local i
  for i in 1 2 3 4; do
    step mousemove --window "$win" $(($1 + ($3 - $1) * i / 4)) $(($2 + ($4 - $2) * i / 4))
  done
  step mouseup 1
}

# ---- 1. Place, move, set Max, save ---------------------------------------------------------

form="$work/screen.form"
start_designer "$form" design "screen.form - tovra design"

# The layout: the toolbox's Slider1 row at (60, 116); the form's top left at
# (158, 27); the browser's value fields from x 890, row n at y 59 + 24 n.
drag 60 116 178 187         # onto the form at (20, 160) pixels: (300, 2400) twips, snapped to (360, 2400)
drag 200 200 300 260        # by (100, 60) pixels: the top left snaps to (1920, 3360)
max_row=15                  # (Name), Left, Top, Width, Height, (Bound to), then Slider1's members: Max is the 9th
step mousemove --window "$win" 960 $((59 + 24 * max_row + 9)) click 1
step key ctrl+a
step type --delay 50 "250"
step keydown Return
step keyup Return
xdotool key ctrl+s
poll 10 test -s "$form" || fail "Ctrl+S wrote no form"
poll 5 has_window "screen.form - tovra design" || fail "the title still shows unsaved changes after the save"

# ---- 2. The saved form ---------------------------------------------------------------------

grep -q '"class": "TovraCtl.Slider1"' "$form" || fail "the saved form has no Slider1"
grep -q '"left": 1920,' "$form" || fail "the slider is not at left 1920 in the saved form"
grep -q '"top": 3360,' "$form" || fail "the slider is not at top 3360 in the saved form"

printf 'open f %s\nget f.Slider11.Max\n' "$form" | "$tovra" script >"$work/script.out" ||
  fail "the saved form does not load in tovra script"
grep -qx "value Single 250" "$work/script.out" || fail "Max of the saved slider is not 250"

env -u DISPLAY "$tovra" show "$form" -o "$work/show.png" >"$work/show.out" 2>"$work/show.err" ||
  fail "tovra show does not open the saved form"
"$tovra" render "$form" -o "$work/render.png" >"$work/render.out" 2>"$work/render.err" ||
  fail "tovra render does not draw the saved form"
cmp -s "$work/show.png" "$work/render.png" || fail "tovra show and tovra render draw the form differently"

# The slider (its face 0xEEEEEE) is at (128, 224) pixels, the form's button
# face (0xF0F0F0) where it was placed first.
pixel() { convert "$work/render.png" -format "%[hex:p{$1,$2}]" info: | cut -c1-6; }
if command -v convert >/dev/null; then
  [ "$(pixel 200 230)" = "EEEEEE" ] || fail "no slider at its new place in the render (pixel $(pixel 200 230))"
  [ "$(pixel 60 165)" = "F0F0F0" ] || fail "the render still has something at the first place (pixel $(pixel 60 165))"
fi

# ---- 3. A value still being typed is saved by Ctrl+S; closing with unsaved changes asks ----------

step mousemove --window "$win" 960 $((59 + 24 * max_row + 9)) click 1
step key ctrl+a
step type --delay 50 "300"
xdotool key ctrl+s
saved_300() { grep -q '"Max": 300' "$form"; }
poll 5 saved_300 || fail "Ctrl+S in the middle of typing did not save the typed Max"
poll 5 has_window "screen.form - tovra design" || fail "the title shows unsaved changes after the second save"

saved=$(cat "$form")
step mousemove --window "$win" 300 260 click 1
xdotool key Delete
poll 5 has_window "screen.form * - tovra design" || fail "the title does not show the unsaved delete"
xdotool key ctrl+z
poll 5 has_window "screen.form - tovra design" || fail "Ctrl+Z did not bring back the form as saved"
xdotool key Delete
poll 5 has_window "screen.form * - tovra design" || fail "the title does not show the second delete"
kill -TERM "$designer"  # SDL makes it a close
# SDL takes the signal as it next reads input: the first mark may come in
# the same read, before it; the second comes after.
settle
settle
running || fail "the designer closed without asking about the unsaved changes"
[ "$(cat "$form")" = "$saved" ] || fail "the form changed without a save"
kill_designer

# ---- 5. A parameter's format edited on the reverb screen ---------------------------------------

reverb="$work/reverb.form"
cp "$(dirname "$0")/../examples/reverb.form" "$reverb"
start_designer "$reverb" reverb "reverb.form - tovra design"
# Nothing selected: the form's fields, then Parameters and bindings from row
# 7, its list from row 8 (a line of 17 pixels each: "decay" is the second),
# the chosen parameter's fields from row 12: Format is row 17.
format_y=$((59 + 24 * 17 + 9))
set_format() {
  step mousemove --window "$win" 960 "$format_y" click 1
  step key ctrl+a
  step type --delay 50 "$1"
  step key Return
}
step mousemove --window "$win" 850 278 click 1
set_format "%s"
step key ctrl+s
grep -q '"format": "%.1f s"' "$reverb" || fail "a format the reader refuses was taken"
set_format "%.2f s"
xdotool key ctrl+s
saved_format() { grep -q '"symbol": "decay".*"format": "%.2f s"' "$reverb"; }
poll 5 saved_format || fail "the new format of \"decay\" was not saved"
grep -q '"parameter": "decay"' "$reverb" || fail "the saved reverb screen lost the binding of Decay"
grep -q '"action": "reset"' "$reverb" || fail "the saved reverb screen lost the action of Reset"
printf 'open f %s\nget f.Decay.Caption\n' "$reverb" | "$tovra" script >"$work/reverb-script.out" ||
  fail "the saved reverb screen does not load in tovra script"
kill_designer

echo "design window test passed: slider placed, moved to (1920, 3360), Max 250, saved, shown and rendered;" \
  "a parameter's format edited and saved, a refused one refused"
