#!/usr/bin/env bash
# The reverb screen as the UI of the mda Ambience reverb in jalv's two front
# ends on a desktop at scale 2: jalv.gtk3 with GDK_SCALE=2 and jalv.qt5 with
# QT_SCALE_FACTOR=2, each on a JACK server with its dummy driver under Xvfb.
# Neither tells the UI a scale factor, and each takes the size the UI asks
# for in its own logical pixels.
#
#   lv2_jalv_scale_test.sh TOVRA EXAMPLES [gtk3|qt5]
#
# For each front end (both without the third argument):
# 1. The UI shows the form with every pixel a 2 x 2 block (`tovra render
#    --scale 2`, pixel for pixel), and the host's window holds it at that
#    size: the socket jalv puts it in is the frame's 720 x 650 pixels, not
#    twice that (the size asked, taken as logical pixels, doubled).
# 2. A drag on the Mix slider at its place at scale 2 moves it: the read-out
#    shows another value, and every picture shown is the form as it stands.
# 3. jalv's window made larger by its user: our UI fills it, the area beyond
#    the form in the form's back colour.
#
# Every process started here is stopped by its id. Exits 77 (skipped) when a
# front end, a tool or the plugin is missing.
set -euo pipefail

tovra=$1
examples=$2
front_ends=(${3:-gtk3 qt5})
plugin=http://drobilla.net/plugins/mda/Ambience
ui=urn:tovractl:lv2ui:$plugin

source "$(dirname "$0")/xvfb_lib.sh"
need xdotool xwininfo xprop import compare convert lv2info jackd
lv2info "$plugin" >/dev/null 2>&1 || { echo "SKIPPED: $plugin is not installed (mda-lv2)"; exit 77; }
available=()
for f in "${front_ends[@]}"; do have "jalv.$f" >/dev/null && available+=("$f"); done
((${#available[@]})) || { echo "SKIPPED: neither jalv.gtk3 nor jalv.qt5 is installed"; exit 77; }

mkdir -p "$work/lv2"
"$tovra" lv2 bundle "$plugin" --form "$examples/ambience/ambience.form" -o "$work/lv2/ambience.lv2" \
  >"$work/bundle.log" 2>&1 || fail "tovra lv2 bundle"
"$tovra" render "$examples/ambience/ambience.form" --scale 2 -o "$work/want.png" >/dev/null
back=$(pixel_at "$work/want.png" 719 649)  # the form's back colour, at its bottom right

start_xvfb 1600x1200
start_jack
start_session_bus
export NO_AT_BRIDGE=1

# Our UI's window: of the frame's size at the top left of jalv's socket,
# and with no name (the toolkits name theirs), once it has that size (while
# the host lays its window out, it has the size asked).
ui_window() { xwininfo -root -tree 2>/dev/null | awk '/has no name/ && / 720x650\+0\+0/ { w = $1 } END { if (w) print w }'; }
has_ui() { uiwin=$(ui_window) && [ -n "$uiwin" ]; }
parent_of() { [ -n "$1" ] && xwininfo -id "$1" -children | awk '/Parent window id:/ { print $4 }'; }
settle_ui() {
  marks=$((marks + 1))
  xprop -id "$uiwin" -f _TOVRA_SETTLE 32c -set _TOVRA_SETTLE "$marks" || fail "cannot mark the UI's window"
  poll 20 grep -qx "tovra lv2 ui: settled $marks" "$log" || fail "the UI did not settle (mark $marks)"
}

for front_end in "${available[@]}"; do
  case $front_end in
  gtk3) scale=(env GDK_SCALE=2) command=(jalv.gtk3 -U "$ui" "$plugin") ;;
  qt5) scale=(env QT_SCALE_FACTOR=2) command=(jalv.qt5 "$plugin") ;;
  esac
  log=$work/jalv-$front_end.log
  # jalv's toolkits and D-Bus libraries are not ours: no leak check.
  TOVRA_WINDOW_CHECK=1 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" LV2_PATH="$work/lv2:/usr/lib/lv2" \
    "${jack_ns[@]}" "${scale[@]}" timeout 120 "${command[@]}" >"$log" 2>&1 &
  jalv=$!
  pids+=("$jalv")

  # ---- 1. At scale 2, in a host's window of the frame's size.
  poll 20 has_ui || fail "$front_end: no UI window of 720x650 (the frame at scale 2) inside jalv"
  settle_ui
  sized() { has_ui && socket=$(parent_of "$uiwin") && [ "$(size_of "$socket")" = "720 650" ]; }
  poll 10 sized || fail "$front_end: jalv's socket for the UI is $(size_of "$socket"), not the frame's 720 650"
  poll 10 shows "$uiwin" "$work/want.png" ||
    fail "$front_end: the UI is not the form at scale 2 ($(differing "$work/shows.png" "$work/want.png") pixels differ)"
  top=$uiwin
  while [ "$(parent_of "$top")" != "$(xwininfo -root | awk '/Window id:/ { print $4 }')" ]; do top=$(parent_of "$top"); done
  read -r tw th < <(size_of "$top")
  ((th < 650 + 200)) || fail "$front_end: jalv's window is $tw x $th for a 720 x 650 UI"

  # ---- 2. A drag on Mix (its slider 32 px below the labelled slider at 24,171, at scale 2).
  readout=90x16+250+175
  convert "$work/want.png" -crop "$((2 * 90))x32+500+350" +repage "$work/mix-before.png"
  x=$((2 * (24 + 250))) y=$((2 * (171 + 32)))
  xdotool mousemove --window "$uiwin" "$x" "$y" mousedown 1
  xdotool mousemove --window "$uiwin" $((x - 100)) "$y"
  xdotool mousemove --window "$uiwin" $((x - 200)) "$y" mouseup 1
  settle_ui
  poll 10 shows_not "$uiwin" "$work/mix-before.png" "$((2 * 90))x32+500+350" ||
    fail "$front_end: the drag at scale 2 did not move Mix"
  grep -h "otherwise than the form" "$log" && fail "$front_end: the UI showed a stale picture"

  # ---- 3. The host's window made larger: filled with the form's back colour.
  xdotool windowsize "$top" 900 900
  grown() { read -r w h < <(size_of "$uiwin") && ((w > 720 && h > 650)); }
  poll 10 grown || fail "$front_end: our UI did not grow with jalv's window ($(size_of "$uiwin"))"
  read -r w h < <(size_of "$uiwin")
  [ "$(size_of "$(parent_of "$uiwin")")" = "$w $h" ] || fail "$front_end: our UI does not fill its socket"
  settle_ui
  shot "$uiwin" "$work/grown.png"
  for at in "$((w - 1)) 10" "10 $((h - 1))" "$((w - 1)) $((h - 1))"; do
    [ "$(pixel_at "$work/grown.png" $at)" = "$back" ] ||
      fail "$front_end: at $at beyond the form the UI shows $(pixel_at "$work/grown.png" $at), not the back colour $back"
  done

  stop "$jalv"
  # Its windows gone with its connections, before the next front end's are looked for.
  poll 10 eval '! has_ui' || fail "$front_end: the UI's window stayed after jalv ended"
  grep -i "TovraCtl UI" "$log" && fail "$front_end: the UI logged a problem"
  echo "$front_end at scale 2: the UI at 720x650 in a socket of 720x650 (jalv's window ${tw}x${th}), a drag moved Mix, a larger window filled"
done
