#!/usr/bin/env bash
# Crisp scaling and the window as a user expects it.
#
#   window_scale_test.sh TOVRA EXAMPLES [nowindow]
#
# 1. Headless: `tovra render --scale N` of the panel and of the reverb form
#    is exactly the 1x picture enlarged by pixel replication (N = 2, 3, 4);
#    render loads no windowing library; bad scales are refused.
# 2. Under Xvfb: `tovra show --scale 2` opens a window twice the form's size
#    whose screenshot is the 2x picture; a drag at scaled positions moves the
#    labelled slider as at 1x; GDK_SCALE and the X resource Xft.dpi set the
#    default scale.
# 3. A window made larger than its form shows the form's back colour in the
#    new area; the window has the form's title and the main control's
#    toolbox bitmap as its icon.
set -euo pipefail

tovra=$1
examples=$2
here=$(dirname "$0")
source "$here/xvfb_lib.sh"
need identify convert compare

# ---- 1. Headless ------------------------------------------------------------------------

for target in TovraCtl.TovraPanel "$examples/reverb.form"; do
  "$tovra" render "$target" -o "$work/one.png" >/dev/null || fail "render of $target"
  for n in 2 3 4; do
    "$tovra" render "$target" --scale "$n" -o "$work/n.png" >"$work/render.out" || fail "render --scale $n of $target"
    convert "$work/one.png" -scale "$((n * 100))%" "$work/ref.png"
    same_picture "$work/n.png" "$work/ref.png" ||
      fail "render --scale $n of $target is not the 1x picture enlarged ($(differing "$work/n.png" "$work/ref.png") pixels differ)"
  done
done
# Only `show` loads the windowing library.
LD_DEBUG=libs "$tovra" render TovraCtl.TovraPanel --scale 2 -o "$work/n.png" 2>"$work/libs.log" >/dev/null
if grep -qE "libSDL2|libX11|tovra-window" "$work/libs.log"; then fail "tovra render loaded the windowing library"; fi
# Nor the accessibility bus's library or lilv: those load when a window or `tovra lv2` needs them.
if grep -qE "libdbus|liblilv" "$work/libs.log"; then fail "tovra render loaded libdbus or lilv"; fi
for bad in 0 5 x 2.5 ""; do
  rc=0
  "$tovra" render TovraCtl.Slider1 --scale "$bad" -o "$work/bad.png" 2>"$work/bad.err" >/dev/null || rc=$?
  [ "$rc" = 2 ] && grep -q -- "--scale must be" "$work/bad.err" || fail "--scale \"$bad\" was not refused (status $rc)"
done

if [ "${3:-}" = nowindow ]; then
  echo "SKIPPED (window part): this tovra was built without its window module"
  exit 77
fi

# ---- 2. The window at scale 2 -------------------------------------------------------------

need xdotool xwininfo xprop import
start_xvfb 2000x1600
"$tovra" render TovraCtl.TovraPanel --scale 2 -o "$work/panel2.png" >/dev/null
read -r pw ph < <(identify -format '%w %h\n' "$work/panel2.png")

start_tovra scaled show TovraCtl.TovraPanel --scale 2
await_window TovraCtl
# The pointer starts at the screen's centre, over the labelled slider, which
# shows its hover look then; a bare spot of the panel has none.
xdotool mousemove --window "$win" 10 610
settle
[ "$(size_of "$win")" = "$pw $ph" ] || fail "the window at scale 2 is $(size_of "$win"), not $pw $ph"
shot "$win" "$work/window2.png"
same_picture "$work/window2.png" "$work/panel2.png" ||
  fail "the window at scale 2 is not the 2x picture ($(differing "$work/window2.png" "$work/panel2.png") pixels differ)"

# A drag along Y, each step taken by the window before the next: X0 X1 X2 Y
# (pixels of the window).
drag() {
  local step
  for step in "mousemove --window $win $1 $4" "mousedown 1" "mousemove --window $win $2 $4" \
    "mousemove --window $win $3 $4" "mouseup 1"; do
    xdotool $step
    settle
  done
}
# The labelled slider's thumb at 1x is (90, 152); dragged 54 pixels of the
# form to the right, the read-out shows what it shows at 1x after the same drag.
drag 180 234 288 304
shot "$win" "$work/dragged2.png" 162x34+592+250
stop "$show"
poll 5 has_no_window TovraCtl || fail "the window at scale 2 did not close"

start_tovra one show TovraCtl.TovraPanel --scale 1
await_window TovraCtl
drag 90 117 144 152
shot "$win" "$work/dragged1.png" 81x17+296+125
convert "$work/dragged1.png" -scale 200% "$work/dragged1x2.png"
same_picture "$work/dragged2.png" "$work/dragged1x2.png" ||
  fail "a drag at scale 2 did not end where the same drag ends at 1x"
stop "$show"

# The desktop's own scale: GDK_SCALE, else Xft.dpi.
check_default() {
  local want=$1
  shift
  env TOVRA_WINDOW_CHECK=1 "$@" "$tovra" show TovraCtl.TovraPanel >"$work/default.out" 2>"$work/default.err" &
  show=$!
  shown=default
  pids+=("$show")
  await_window TovraCtl
  local got
  got=$(size_of "$win")
  stop "$show"
  poll 5 has_no_window TovraCtl || fail "the window with $* did not close"
  [ "$got" = "$want" ] || fail "with $* the window is $got, not $want"
}
"$tovra" render TovraCtl.TovraPanel -o "$work/p1.png" >/dev/null
read -r w1 h1 < <(identify -format '%w %h\n' "$work/p1.png")
check_default "$w1 $h1" DISPLAY="$DISPLAY"
check_default "$((w1 * 3)) $((h1 * 3))" GDK_SCALE=3
xprop -root -f RESOURCE_MANAGER 8s -set RESOURCE_MANAGER "Xft.dpi:	192"
check_default "$((w1 * 2)) $((h1 * 2))" DISPLAY="$DISPLAY"
check_default "$w1 $h1" GDK_SCALE=1
xprop -root -remove RESOURCE_MANAGER

# ---- 3. A larger window, the title and the icon --------------------------------------------

cp "$examples/reverb.form" "$work/reverb.form"
start_tovra reverb show "$work/reverb.form" --scale 1
await_window Reverb  # the form's title
xprop -id "$win" _NET_WM_ICON | grep -q "Icon (16 x 15)" || fail "the window has no 16x15 icon"
read -r fw fh < <(size_of "$win")
xdotool windowsize "$win" $((fw + 150)) $((fh + 100))
settle
[ "$(size_of "$win")" = "$((fw + 150)) $((fh + 100))" ] || fail "the window did not grow"
shot "$win" "$work/larger.png"
face=f0f0f0  # the button face, the form's back colour
for spot in "$((fw + 10)) 5" "$((fw + 140)) $((fh + 90))" "5 $((fh + 50))"; do
  got=$(pixel_at "$work/larger.png" $spot)
  [ "${got,,}" = "$face" ] || fail "the new area at ($spot) is #$got, not the back colour #$face"
done
# The form itself is still there, as it is at that size.
"$tovra" render "$work/reverb.form" -o "$work/reverb.png" >/dev/null
convert "$work/larger.png" -crop "${fw}x${fh}+0+0" +repage "$work/larger-form.png"
same_picture "$work/larger-form.png" "$work/reverb.png" || fail "the form in the larger window is not its picture"
stop "$show"

pictures_were_whole
echo "window scale test passed: render and window at 2x, 3x, 4x are pixel replications, pointer mapped back, desktop scale read, back colour, title and icon"
