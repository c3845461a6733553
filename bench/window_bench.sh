#!/usr/bin/env bash
# The cost of one drag move through the real window, beside the in-process
# drag road measured in the same run.
#
#   window_bench.sh TOVRA [TOVRA_BENCH] [MOVES]
#
# Starts Xvfb (a free display) and `tovra show` of the sample panel, presses
# the labelled slider's thumb with xdotool and moves it MOVES times (2000)
# between two places 27 pixels apart, 1.5 ms between moves, then lets go. The
# CPU time of the tovra process and of the X server over the drag comes from
# /proc (utime + stime of /proc/PID/stat, and the nanoseconds of every
# thread's schedstat where the kernel keeps them); printed per move, with the
# ratio to the in-process PanelDragMove of TOVRA_BENCH (default: bench/
# tovra_bench beside TOVRA). The window's pacing: the pictures it showed and
# the moves it delivered to the form, beside the frames (8 ms) the drag
# lasted. Then two seconds idle: the tovra CPU over them.
# Last, the same moves through the floor, bench/x11_floor.c (a bare Xlib
# client that reads each move and pushes as many pixels as the drag
# repaints, nothing else), in the same X server.
set -euo pipefail

tovra=$1
bench=${2:-$(dirname "$tovra")/bench/tovra_bench}
moves=${3:-2000}
for tool in Xvfb xdotool xwininfo cc; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done

# The program of before this option had none.
scale=(--scale 1)
"$tovra" show --help | grep -q -- --scale || scale=()

work=$(mktemp -d)
xvfb="" show="" floor=""
cleanup() {
  for pid in $show $floor $xvfb; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

poll() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < until)) || return 1
    sleep 0.1
  done
}

# CPU of a process: "TICKS NANOSECONDS" (stat's utime + stime in clock ticks,
# and the sum of its live threads' schedstat run time).
cpu() {
  local ticks ns=0 t
  ticks=$(awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat")
  for t in /proc/$1/task/*/schedstat; do
    [ -r "$t" ] && ns=$((ns + $(cut -d' ' -f1 "$t")))
  done
  echo "$ticks $ns"
}
hz=$(getconf CLK_TCK)
# Microseconds per move from two cpu readings: "FROM TO" (each "TICKS NS").
per_move() {
  awk -v a="$1" -v b="$2" -v n="$3" -v hz="$hz" 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    ns = y[2] - x[2]; ticks = y[1] - x[1]
    if (ns > 0) printf "%.1f", ns / 1000 / n; else printf "%.1f", ticks * 1e6 / hz / n
  }'
}

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb=$!
poll 10 test -s "$work/display" || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 "$work/display")"
unset WAYLAND_DISPLAY

TOVRA_WINDOW_STATS=1 "$tovra" show TovraCtl.TovraPanel "${scale[@]}" >"$work/show.out" 2>"$work/show.err" &
show=$!
window() { xwininfo -root -children 2>/dev/null | awk -v t="\"$1\":" '$2 == t { print $1; exit }'; }
has_window() { [ -n "$(window "$1")" ]; }
poll 10 has_window TovraCtl || { echo "no window"; cat "$work/show.err"; exit 1; }
win=$(window TovraCtl)
sleep 1

# The labelled slider's thumb (pixels of the panel) and the two places.
x=90 y=152 a=$((90 + 27)) b=$((90 + 54))
# The drag through window $1; CPU readings of process $2 and the X server
# before and after it, in t0, t1, x0, x1.
drag() {
  local cmds=(mousemove --window "$1" "$x" "$y" mousedown 1) i
  for ((i = 0; i < moves; ++i)); do
    cmds+=(mousemove --window "$1" $((i % 2 ? a : b)) "$y" sleep 0.0015)
  done
  cmds+=(mouseup 1)
  xdotool mousemove --window "$1" "$x" "$y" sleep 0.3
  t0=$(cpu "$2") x0=$(cpu "$xvfb")
  local started
  started=$(date +%s%N)
  xdotool "${cmds[@]}"
  drag_ms=$((($(date +%s%N) - started) / 1000000))
  sleep 0.5
  t1=$(cpu "$2") x1=$(cpu "$xvfb")
}
drag "$win" "$show"
tovra_drag_ms=$drag_ms
[ -n "${BENCH_DEBUG:-}" ] && echo "tovra $t0 -> $t1, X $x0 -> $x1"
tovra_us=$(per_move "$t0" "$t1" "$moves")
x_us=$(per_move "$x0" "$x1" "$moves")
sleep 2
t2=$(cpu "$show")
idle=$(per_move "$t1" "$t2" 2)  # per second
rss=$(awk '/VmHWM/ { print $2 }' "/proc/$show/status")
kill "$show"
wait "$show" 2>/dev/null || true
show=""
# The pictures shown and the moves delivered over the whole run (the window
# paces both to the screen's frames).
pictures=$(sed -n 's/.* \([0-9]*\) pictures$/\1/p' "$work/show.err")
delivered=$(sed -n 's/.* \([0-9]*\) of [0-9]* moves delivered.*/\1/p' "$work/show.err")

# The floor: the panel's size, pushing 297 x 22 pixels for each move (the
# drag repaints the slider's 297 x 17 and its read-out's 81 x 17).
cc -O2 "$(dirname "$0")/x11_floor.c" -lX11 -lXext -o "$work/x11_floor"
"$work/x11_floor" 489 316 297 22 &
floor=$!
poll 10 has_window x11_floor || { echo "no floor window"; exit 1; }
sleep 0.5
drag "$(window x11_floor)" "$floor"
floor_us=$(per_move "$t0" "$t1" "$moves")
floor_x_us=$(per_move "$x0" "$x1" "$moves")

[ -x "$bench" ] || { echo "no benchmark program $bench (give it as the second argument)"; exit 1; }
inproc=$("$bench" --benchmark_filter='^PanelDragMove$' --benchmark_color=false 2>/dev/null |
  sed 's/\x1b\[[0-9;]*m//g' | awk '$1 == "PanelDragMove" { printf "%.2f", $4 / 1000 }')
echo "drag of $moves moves through the window of $tovra:"
echo "  tovra CPU per move     $tovra_us us  ($(awk -v a="$tovra_us" -v b="$inproc" 'BEGIN { printf "%.0f", a / b }')x the in-process drag)"
echo "  X server CPU per move  $x_us us"
[ -n "$pictures" ] && echo "  pacing                 $pictures pictures shown and $delivered moves delivered to the form for $moves moves over $((tovra_drag_ms / 8)) frames of 8 ms ($tovra_drag_ms ms; at most one of each a frame)"
echo "  in-process drag move   $inproc us (PanelDragMove)"
echo "  tovra idle CPU         $idle us per second; peak resident $((rss / 1024)) MB"
echo "  floor (bare Xlib client) per move: $floor_us us, X server $floor_x_us us; tovra is $(awk -v a="$tovra_us" -v b="$floor_us" 'BEGIN { printf "%.2f", a / b }')x the floor"
