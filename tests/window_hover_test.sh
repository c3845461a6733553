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
need xdotool xwininfo xprop import compare
start_xvfb 800x600

start_tovra show show "$examples/panel.form"
await_window TovraCtl

# Places in pixels of the panel: Button12 at (360, 216), 81 x 25; the plain
# slider at (120, 88), 281 x 17; bare panel below the buttons.
button=81x25+360+216
# Moves the pointer to (X, Y) of the panel and waits for the window to show what follows.
to() {
  xdotool mousemove --window "$win" "$1" "$2"
  settle
}
bare() { to 400 270; }
looks() { shows "$win" "$work/$1.png" "$button"; }

# The two looks of the button: idle (pointer on the bare panel) and hovered
# (entered from the bare panel, where no capture is held).
bare
shot "$win" "$work/idle.png" "$button"
to 400 228
! looks idle || fail "Button12 shows no hover look when entered from the bare panel"
shot "$win" "$work/hover.png" "$button"
bare
looks idle || fail "Button12 keeps its hover look on the bare panel"

# From the hovered slider straight onto the button, in one move.
to 260 96
to 400 228
looks hover || fail "Button12 shows no hover look after one move from the hovered slider"

# And off again in one move: idle at once.
bare
looks idle || fail "Button12 keeps its hover look after one move onto the bare panel"

# The window may be gone before the release reaches it.
xdotool key --window "$win" Escape 2>/dev/null || true
poll 10 ended "$show" || { xdotool windowfocus --sync "$win" key Escape; poll 10 ended "$show"; } || fail "tovra show did not close"
rc=0
wait "$show" || rc=$?
forget "$show"
[ "$rc" -eq 0 ] || fail "tovra show exited with $rc"

echo "window hover test passed: the hover look follows the pointer from the slider onto Button12 in one move"
