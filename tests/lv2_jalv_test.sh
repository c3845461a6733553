#!/usr/bin/env bash
# The reverb screen as the UI of a real plugin in a real host: a JACK server
# on its dummy driver, jalv.gtk3 under Xvfb running the mda Ambience reverb
# with the TovraCtl UI of a bundle that `tovra lv2 bundle` wrote from
# examples/ambience/ambience.form.
#
#   lv2_jalv_test.sh TOVRA EXAMPLES [SHOT.png]
#
# 0. jalv starts with size = 0.25 (-c): its port event reaches the screen,
#    whose Size read-out is what `tovra render` draws at that value.
# 1. xdotool drags the Mix slider to the left; jalv's own saved state (its
#    File > Save, which writes the plugin's port values) holds the new mix,
#    and the screen's Mix read-out is, pixel for pixel, what `tovra render`
#    draws for the form at that value.
# 2. xdotool clicks Reset; jalv's next saved state holds every default.
# The read-outs are compared with ImageMagick's `compare` (no pixel may differ).
# With SHOT.png, the screen after the drag is kept there.
#
# Every process started here is stopped by its id. Exits 77 (skipped) when a
# tool or the plugin is missing.
set -euo pipefail

tovra=$1
examples=$2
keep=${3:-}
plugin=http://drobilla.net/plugins/mda/Ambience
ui=urn:tovractl:lv2ui:$plugin

source "$(dirname "$0")/xvfb_lib.sh"
need xdotool xwininfo xprop import compare convert jalv.gtk3 lv2info
lv2info "$plugin" >/dev/null 2>&1 || { echo "SKIPPED: $plugin is not installed (mda-lv2)"; exit 77; }

# The bundle, on an LV2 path of its own before the system's.
mkdir -p "$work/lv2"
"$tovra" lv2 bundle "$plugin" --form "$examples/ambience/ambience.form" -o "$work/lv2/ambience.lv2" \
  >"$work/bundle.log" 2>&1 || fail "tovra lv2 bundle"

start_xvfb 800x600
start_jack
start_session_bus  # GTK keeps its settings through it
export NO_AT_BRIDGE=1

# jalv with our UI, which answers settle marks (TOVRA_WINDOW_CHECK). Its GTK
# and D-Bus libraries are not ours: no leak check.
TOVRA_WINDOW_CHECK=1 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" LV2_PATH="$work/lv2:/usr/lib/lv2" \
  timeout 120 jalv.gtk3 -c size=0.25 -U "$ui" "$plugin" >"$work/jalv.log" 2>&1 &
jalv=$!
pids+=($jalv)

# Our UI's window: the innermost of the form's size (360x325) inside jalv's.
ui_window() { xwininfo -root -tree 2>/dev/null | awk '/ 360x325\+/ { w = $1 } END { if (w) print w }'; }
has_ui() { [ -n "$(ui_window)" ]; }
poll 20 has_ui || fail "no TovraCtl UI window inside jalv"
uiwin=$(ui_window)  # places below are of its pixels, wherever jalv lays it out

# Waits until our UI has taken all input sent so far (at jalv's idle calls):
# a mark set on its window, answered in the order events come.
settle_ui() {
  marks=$((marks + 1))
  xprop -id "$uiwin" -f _TOVRA_SETTLE 32c -set _TOVRA_SETTLE "$marks" || fail "cannot mark the UI's window"
  poll 20 grep -qx "tovra lv2 ui: settled $marks" "$work/jalv.log" || fail "the UI did not settle (mark $marks)"
}
settle_ui

# The viewable top-level windows, one id a line (jalv's menus are some).
tops() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ { print $1 }'); do
    xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && echo "$id"
  done
  true
}

# Saves jalv's state into DIR through its File > Save dialog (the menu is
# opened again where a loaded machine was slow to show it).
save_state() {
  local dialog="" try before
  dialog_of() { dialog=$(xdotool search --onlyvisible --name "Save State" 2>/dev/null | head -n1 || true); [ -n "$dialog" ]; }
  menu_open() { [ -n "$(tops | grep -vxF "$before")" ]; }
  for try in 1 2 3; do
    before=$(tops)
    xdotool mousemove 19 12 click 1
    poll 10 menu_open || continue  # the File menu, a window of its own
    xdotool mousemove 46 37 click 1
    ! poll 6 dialog_of || break
    xdotool key Escape  # a menu left open
  done
  [ -n "$dialog" ] || fail "jalv opened no Save State dialog"
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  xdotool type --delay 10 "$1"
  # GTK takes the Return sent to the dialog's window (with no window
  # manager, the focus does not always follow); while it still looks the
  # typed folder up, it lets a Return pass: one more, until the dialog goes,
  # which jalv closes once the state is written.
  for try in 1 2 3 4 5 6 7 8 9 10; do
    xdotool key --window "$dialog" Return 2>/dev/null || true
    ! poll 2 eval '! dialog_of' || break
  done
  dialog_of && fail "the Save State dialog stayed open"
  [ -s "$1/state.ttl" ] || fail "jalv saved no state into $1"
}
# The screen's read-outs as the form draws them at VALUES ("mix 0.5 size
# 0.25"): polls the screen (the UI draws at jalv's next idle call) until the
# Size and Mix read-outs are those of `tovra render` for the form at those
# values, pixel for pixel.
expect_readouts() {
  local args=() sym val values=$1
  set -- $values
  while (($#)); do
    sym=$1 val=$2
    shift 2
    args+=(-e "s/\"symbol\": \"$sym\", \(\"name\": \"[^\"]*\", \"minimum\": 0, \"maximum\": 1, \"default\": [0-9.]*\), \"value\": [0-9.]*/\"symbol\": \"$sym\", \1, \"value\": $val/")
  done
  sed "${args[@]}" "$examples/ambience/ambience.form" >"$work/expected.form"
  "$tovra" render "$work/expected.form" -o "$work/expected.png" >/dev/null
  convert "$work/expected.png" -crop 90x16+250+175 +repage "$work/want-mix.png"
  convert "$work/expected.png" -crop 90x16+250+63 +repage "$work/want-size.png"
  readouts_shown() {
    shot "$uiwin" "$work/screen.png"
    convert "$work/screen.png" -crop 90x16+250+175 +repage "$work/got-mix.png"
    convert "$work/screen.png" -crop 90x16+250+63 +repage "$work/got-size.png"
    same_picture "$work/want-mix.png" "$work/got-mix.png" && same_picture "$work/want-size.png" "$work/got-size.png"
  }
  poll 10 readouts_shown || fail "the screen's Size and Mix read-outs are not the form's at $values"
}

# A port's value in a saved state: FILE SYMBOL.
port_value() { awk -v s="\"$2\"" '$1 == "lv2:symbol" && $2 == s { getline; print $2; exit }' "$1"; }

# ---- 0. jalv's start value on the screen.
expect_readouts "size 0.25 mix 0.9"

# ---- 1. A drag on Mix (its slider 32 px below the top of the labelled slider at 24,171).
x=$((24 + 250))
y=$((171 + 32))
xdotool mousemove --window "$uiwin" "$x" "$y" mousedown 1
xdotool mousemove --window "$uiwin" $((x - 60)) "$y"
xdotool mousemove --window "$uiwin" $((x - 120)) "$y" mouseup 1
settle_ui

save_state "$work/state1"
mix=$(port_value "$work/state1/state.ttl" mix)
[ -n "$mix" ] && awk -v v="$mix" 'BEGIN { exit !(v >= 0 && v < 0.85) }' ||
  fail "jalv's state holds mix = \"$mix\", not the dragged value below 0.85"
for p in size:0.25 hf_damp:0.7 output:0.5; do
  v=$(port_value "$work/state1/state.ttl" "${p%%:*}")
  awk -v v="$v" -v w="${p#*:}" 'BEGIN { exit !(v - w < 1e-6 && w - v < 1e-6) }' || fail "${p%%:*} moved to $v"
done
# The read-out on the screen is the one the form draws at jalv's value.
expect_readouts "size 0.25 mix $mix"
[ -z "$keep" ] || import -window root "$keep"

# ---- 2. A click on Reset (271,292 to 352,317 of the form).
xdotool mousemove --window "$uiwin" 310 304 click 1
expect_readouts "size 0.7 mix 0.9"
save_state "$work/state2"
mix=$(port_value "$work/state2/state.ttl" mix)
awk -v v="$mix" 'BEGIN { exit !(v > 0.8999 && v < 0.9001) }' || fail "after Reset jalv's state holds mix = $mix, not 0.9"
size=$(port_value "$work/state2/state.ttl" size)
awk -v v="$size" 'BEGIN { exit !(v > 0.6999 && v < 0.7001) }' || fail "after Reset jalv's state holds size = $size, not 0.7"

kill -0 "$jalv" 2>/dev/null || fail "jalv ended"
grep -i "TovraCtl UI" "$work/jalv.log" && fail "the UI logged a problem"
echo "jalv test passed: the drag reached the plugin (mix $(port_value "$work/state1/state.ttl" mix)), the read-out shows it, Reset restored the defaults"
