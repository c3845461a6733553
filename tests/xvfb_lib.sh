# Shared by the window tests: an Xvfb of their own on a free display, the
# processes they start stopped by pid, and helpers to find windows and read
# their pixels. Source it, then call start_xvfb WxH.
#
# Exits 77 (skipped) when a tool is missing.

for tool in Xvfb xdotool xwininfo xprop import compare convert; do
  if ! command -v "$tool" >/dev/null; then
    echo "SKIPPED: $tool is not installed (scripts/setup installs xvfb, xdotool, x11-utils and imagemagick)"
    exit 77
  fi
done

work=$(mktemp -d)
xvfb=""
pids=()
cleanup() {
  for pid in "${pids[@]}" $xvfb; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAILED: $*"
  [ -n "${TOVRA_KEEP_FAILED:-}" ] && cp -r "$work" "$TOVRA_KEEP_FAILED"
  for f in "$work"/*.out "$work"/*.err "$work"/xvfb.log; do
    [ -s "$f" ] && { echo "--- $f"; cat "$f"; }
  done
  exit 1
}

# Runs a command until it succeeds, for at most SECONDS.
poll() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < until)) || return 1
    sleep 0.1
  done
}

# Xvfb picks a free display and writes its number once it is ready.
start_xvfb() {
  # -noreset: else the server resets, dropping root properties, whenever its last client leaves.
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  poll 10 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
  unset WAYLAND_DISPLAY GDK_SCALE
}

# The shown windows titled exactly $1 (blanks and all), one id a line.
windows() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | grep -F " \"$1\": " | awk '{ print $1 }'); do
    xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && echo "$id"
  done
  true
}
has_window() { [ -n "$(windows "$1")" ]; }
has_no_window() { [ -z "$(windows "$1")" ]; }
other_window() { windows "$1" | grep -vx "$2" | head -n1; }
has_other_window() { [ -n "$(other_window "$1" "$2")" ]; }
has_no_other_window() { [ -z "$(other_window "$1" "$2")" ]; }
# "W H" and "X Y" of a window.
size_of() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }'; }
place_of() { xwininfo -id "$1" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 } END { print x, y }'; }
# Pixels of a window, or of a part of it (WxH+X+Y), as a PNG file.
shot() { import -window "$1" ${3:+-crop "$3"} "$2"; }
# How many pixels differ between two pictures.
differing() { compare -metric AE "$1" "$2" null: 2>&1 || true; }
same_picture() { [ "$(differing "$1" "$2")" = 0 ]; }
# The colour of one pixel as six hex digits.
pixel_at() { convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6; }

# Starts `tovra ARGS...` in the background (its output in $work/NAME.out and
# .err) and sets `show` to its pid. TOVRA_WINDOW_CHECK has the window compare
# every picture it shows with the whole form composed afresh (see
# pictures_were_whole). In a sanitizer build, Xlib's own caches
# leave allocations the leak check would report.
start_tovra() {
  local name=$1
  shift
  TOVRA_WINDOW_CHECK=1 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    timeout 60 "$tovra" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  show=$!
  pids+=("$show")
}
ended() { ! kill -0 "$1" 2>/dev/null; }
# No window showed a picture that differs from its form composed whole: no
# change was left out of the rectangles composed again.
pictures_were_whole() {
  if grep -h "otherwise than the form" "$work"/*.err; then fail "a window showed a stale picture"; fi
  if grep -h "did not show a change" "$work"/*.err; then fail "a window left a change unshown"; fi
}
