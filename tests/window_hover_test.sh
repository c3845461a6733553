#!/usr/bin/env bash
# The hover hand-off in a real window: Xvfb is the display, xdotool gives real
# X input, ImageMagick's `import` takes screenshots.
#
#   window_hover_test.sh TOVRA EXAMPLES [nowindow]
#
# The sample panel in `tovra show`: the pointer rests on the plain slider (its
# hover look takes the capture), then jumps onto Button12 in one move. The
# slider's capture takes that move and ends; the button must show its hover
# look at once, with no further move, as it does when entered from the bare
# panel. Then the pointer jumps back to the bare panel and the button looks
# idle again.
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

# Sanitizer builds: see window_test.sh on the leak check of Xlib's caches.
ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
  timeout 40 "$tovra" show "$examples/panel.form" >"$work/show.out" 2>"$work/show.err" &
show=$!
pids+=("$show")
poll 10 has_window TovraCtl || fail "no window titled TovraCtl"
win=$(windows TovraCtl | head -n1)
sleep 0.3  # the first picture

# Places in pixels of the panel: Button12 at (360, 216), 81 x 25; the plain
# slider at (120, 88), 281 x 17; bare panel below the buttons.
button=81x25+360+216
bare() { xdotool mousemove --window "$win" 400 270; }
shot_button() { shot "$win" "$work/$1.ppm" "$button"; }
same() { cmp -s "$work/$1.ppm" "$work/$2.ppm"; }
looks() { shot_button now && same now "$1"; }
settle() { sleep 0.3; }  # the window draws after each batch of input

# The two looks of the button: idle (pointer on the bare panel) and hovered
# (entered from the bare panel, where no capture is held).
bare
settle
shot_button idle
xdotool mousemove --window "$win" 400 228
poll 5 eval '! looks idle' || fail "Button12 shows no hover look when entered from the bare panel"
settle
shot_button hover
bare
poll 5 looks idle || fail "Button12 keeps its hover look on the bare panel"

# From the hovered slider straight onto the button, in one move.
xdotool mousemove --window "$win" 260 96
settle
xdotool mousemove --window "$win" 400 228
poll 5 looks hover || fail "Button12 shows no hover look after one move from the hovered slider"

# And off again in one move: idle at once.
bare
poll 5 looks idle || fail "Button12 keeps its hover look after one move onto the bare panel"

# The window may be gone before the release reaches it.
xdotool key --window "$win" Escape 2>/dev/null || true
poll 10 ended "$show" || { xdotool windowfocus --sync "$win" key Escape; poll 10 ended "$show"; } || fail "tovra show did not close"
rc=0
wait "$show" || rc=$?
show=""
[ "$rc" -eq 0 ] || fail "tovra show exited with $rc"

echo "window hover test passed: the hover look follows the pointer from the slider onto Button12 in one move"
