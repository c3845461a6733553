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
# 6. Two sliders placed on a new form and caught in a rubber band: Max set
#    on both at once in the browser, their lefts aligned from the Format
#    menu, undone and redone with Ctrl+Z and Ctrl+Y while the Edit menu is
#    open, which Escape closes; then Save As (Ctrl+Shift+S) to another file,
#    which holds both at one left with Max 250.
# 7. A read-only form (mode 444) of an ordinary user's own, as that user
#    (through setpriv when the test runs as root): Ctrl+S opens the "is not
#    writable" dialog and writes nothing; Retry saves once the file is
#    writable; "Select new file" saves elsewhere.
# 8. A loop of symbolic links says so, and the designer starts a new form
#    beside it.
# 9. The window resized, closed and started again: it has the size it had.
#
# Every window picture, drawn in parts, is checked against the whole frame
# (TOVRA_WINDOW_CHECK), and the designer's settings and recovery copies go
# to the test's own folder.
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
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/config" XDG_STATE_HOME="$work/home/state" TOVRA_WINDOW_CHECK=1
mkdir -p "$HOME"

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

# ---- Helpers for what the window shows ----------------------------------------------------------

# The colour of one pixel of the designer's window, six hex digits.
window_pixel() {
  shot "$win" "$work/pixel.png" "1x1+$1+$2" 2>/dev/null || return 1
  pixel_at "$work/pixel.png" 0 0
}
pixel_is() { [ "$(window_pixel "$1" "$2")" = "$3" ]; }
pixel_is_not() { [ "$(window_pixel "$1" "$2")" != "$3" ]; }
# A dialog dims the window behind it: the toolbox's empty foot is no longer
# the window's grey.
dimmed() { pixel_is_not 75 700 F0F0F0; }
undimmed() { pixel_is 75 700 F0F0F0; }
# Runs COMMAND... (a designer, perhaps as another user) in the background,
# its output in NAME.out and .err (NAME from $name), as the one whose settle
# marks `settle` and `drag` wait for.
run_designer() {
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  designer=$!
  designed=$name
  marks=0
  pids+=("$designer")
}
stop_designer() {
  kill -KILL "$designer"
  wait "$designer" 2>/dev/null || true
  designer=""
}

# ---- 6. Several selected: one edit for all, aligned; Save As ---------------------------------------

name=multi
run_designer "$tovra" design "$work/multi.form"
poll 15 has_window "multi.form - tovra design" || fail "no designer window for a new form"
win=$(window "multi.form - tovra design")
# Slider11 at (240, 480) twips, pixels (174, 59) to (542, 91) of the window;
# Slider12 at (1080, 1800), pixels (230, 147) to (598, 179).
drag 60 116 170 60
poll 5 has_window "multi.form * - tovra design" || fail "no slider was placed"
drag 60 116 230 150
poll 5 pixel_is_not 401 161 F0F0F0 || fail "no second slider was placed"
blue=005AC8  # the selection's outline
pixel_is_not 300 59 "$blue" || fail "the first slider is still selected"
drag 630 340 165 35  # a rubber band from the form's empty corner round both
poll 5 pixel_is 300 59 "$blue" || fail "the rubber band did not select the first slider"
pixel_is 300 147 "$blue" || fail "the rubber band did not select the second slider"
# The browser lists what both have from row 1: BackColor, ForeColor,
# Enabled, BackStyle, BorderStyle, Picture, Min, Max.
xdotool mousemove --window "$win" 960 $((59 + 24 * 8 + 9)) click 1
xdotool key ctrl+a
xdotool type --delay 20 "250"
xdotool key Return
# Format, Align, Lefts: each menu waited for, as it takes a frame to show.
before=$(window_pixel 116 33)
xdotool mousemove --window "$win" 120 9 click 1
poll 5 pixel_is_not 116 33 "$before" || fail "the Format menu did not open"
before=$(window_pixel 260 52)
xdotool mousemove --window "$win" 116 33
poll 5 pixel_is_not 260 52 "$before" || fail "the Align menu did not open"
xdotool mousemove --window "$win" 249 33 click 1
# Slider12's left goes to Slider11's: its right end leaves (560, 161).
poll 5 pixel_is 560 161 F0F0F0 || fail "Align lefts did not move the second slider"
# Undo and redo with the Edit menu open; Escape closes it.
before=$(window_pixel 75 33)
xdotool mousemove --window "$win" 69 9 click 1
poll 5 pixel_is_not 75 33 "$before" || fail "the Edit menu did not open"
xdotool key ctrl+z
poll 5 pixel_is_not 560 161 F0F0F0 || fail "Ctrl+Z with the Edit menu open did not undo the align"
xdotool key ctrl+y
poll 5 pixel_is 560 161 F0F0F0 || fail "Ctrl+Y with the Edit menu open did not redo the align"
xdotool key Escape
poll 5 pixel_is 75 33 "$before" || fail "Escape did not close the Edit menu"
xdotool key ctrl+shift+s
poll 5 dimmed || fail "Ctrl+Shift+S opened no Save As dialog"
xdotool key ctrl+a
xdotool type --delay 20 "$work/multi-as.form"
xdotool key Return
poll 5 test -s "$work/multi-as.form" || fail "Save As wrote no file"
poll 5 has_window "multi-as.form - tovra design" || fail "the window is not titled after the file saved as"
[ ! -e "$work/multi.form" ] || fail "Save As wrote the first file too"
python3 - "$work/multi-as.form" <<'PY' || fail "the saved sliders are not both at one left with Max 250"
import json, sys
sliders = [c for c in json.load(open(sys.argv[1]))["controls"] if c["class"] == "TovraCtl.Slider1"]
assert len(sliders) == 2, sliders
assert all(c["properties"].get("Max") == 250 for c in sliders), sliders
assert sliders[0]["left"] == sliders[1]["left"] == 240, sliders
assert sliders[0]["top"] != sliders[1]["top"], sliders
PY
stop_designer

# ---- 7. A read-only form, as an ordinary user ---------------------------------------------------

as_user=()
if ((EUID == 0)); then
  if command -v setpriv >/dev/null && setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
    as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  else
    as_user=(skip)
  fi
fi
if [ "${as_user[0]:-}" = skip ]; then
  echo "(skipped the read-only save: running as root, and setpriv cannot run a command as an ordinary user here)"
else
  chmod 755 "$work"
  user_home="$work/user"
  mkdir -p "$user_home"
  readonly_form="$user_home/readonly.form"
  cp "$(dirname "$0")/../examples/reverb.form" "$readonly_form"
  chmod 444 "$readonly_form"
  ((EUID != 0)) || chown -R 65534:65534 "$user_home"
  name=readonly
  run_designer "${as_user[@]}" env HOME="$user_home" XDG_CONFIG_HOME="$user_home/config" \
    XDG_STATE_HOME="$user_home/state" XDG_CACHE_HOME="$user_home/cache" "$tovra" design "$readonly_form"
  poll 15 has_window "readonly.form - tovra design" || fail "no designer window for the read-only form"
  win=$(window "readonly.form - tovra design")
  original=$(sha256sum <"$readonly_form")
  xdotool mousemove --window "$win" 380 331 click 1  # Bypass
  xdotool key Delete
  poll 5 has_window "readonly.form * - tovra design" || fail "the delete did not show as an unsaved change"
  xdotool key ctrl+s
  poll 5 dimmed || fail "Ctrl+S on a read-only form opened no dialog"
  [ "$(sha256sum <"$readonly_form")" = "$original" ] || fail "Ctrl+S replaced the read-only form"
  has_window "readonly.form * - tovra design" || fail "the refused save lost the unsaved changes"
  chmod 644 "$readonly_form"
  xdotool key alt+r  # Retry
  poll 5 has_window "readonly.form - tovra design" || fail "Retry did not save the form made writable"
  ! grep -q '"parameter": "bypass"' "$readonly_form" || fail "Retry saved the form without the delete"
  chmod 444 "$readonly_form"
  saved=$(sha256sum <"$readonly_form")
  xdotool key ctrl+z
  poll 5 has_window "readonly.form * - tovra design" || fail "the undo did not show as an unsaved change"
  xdotool key ctrl+s
  poll 5 dimmed || fail "the second Ctrl+S on a read-only form opened no dialog"
  xdotool key alt+s  # Select new file
  xdotool key ctrl+a
  xdotool type --delay 20 "$user_home/elsewhere.form"
  xdotool key Return
  poll 5 test -s "$user_home/elsewhere.form" || fail "Select new file saved nothing"
  poll 5 has_window "elsewhere.form - tovra design" || fail "the window is not titled after the new file"
  grep -q '"parameter": "bypass"' "$user_home/elsewhere.form" || fail "the new file lacks the undone delete"
  [ "$(sha256sum <"$readonly_form")" = "$saved" ] || fail "saving elsewhere changed the read-only form"
  stop_designer
fi

# ---- 8. A loop of symbolic links -----------------------------------------------------------------

ln -s loop-b.form "$work/loop-a.form"
ln -s loop-a.form "$work/loop-b.form"
name=loop
run_designer "$tovra" design "$work/loop-a.form"
poll 15 has_window "loop-a-2.form - tovra design" || fail "no new form beside a loop of links"
grep -q "loop-a.form: is a loop of symbolic links" "$work/loop.err" || fail "the loop of links was not named"
win=$(window "loop-a-2.form - tovra design")
poll 5 dimmed || fail "the loop of links shows no dialog"
xdotool key Return
poll 5 undimmed || fail "Enter did not close the dialog"
stop_designer

# ---- 9. The window keeps its size -----------------------------------------------------------------

name=size
run_designer "$tovra" design "$work/size.form"
poll 15 has_window "size.form - tovra design" || fail "no designer window for the size"
win=$(window "size.form - tovra design")
xdotool windowsize "$win" 1000 650
sized() { [ "$(size_of "$win")" = "1000 650" ]; }
poll 5 sized || fail "the window could not be made 1000 x 650 (it is $(size_of "$win"))"
# The browser follows the right edge: its title bar is at 1000 - 430, over
# what was the form's top edge.
poll 5 pixel_is_not 600 28 F0F0F0 || fail "the browser did not follow the window's right edge"
kill -TERM "$designer"  # nothing unsaved: it closes
poll 10 ended "$designer" || fail "the designer did not close"
designer=""
grep -q '"width": 1000' "$XDG_CONFIG_HOME/tovra/design.json" || fail "the window's width was not remembered"
run_designer "$tovra" design "$work/size.form"
poll 15 has_window "size.form - tovra design" || fail "no designer window the second time"
win=$(window "size.form - tovra design")
[ "$(size_of "$win")" = "1000 650" ] || fail "the window came back at $(size_of "$win"), not 1000 650"
stop_designer

pictures_were_whole
echo "design window test passed: slider placed, moved to (1920, 3360), Max 250, saved, shown and rendered;" \
  "a parameter's format edited and saved, a refused one refused; two sliders edited at once, aligned," \
  "saved as another file; a read-only form refused, retried and saved elsewhere; a loop of links named;" \
  "the window's size remembered"
