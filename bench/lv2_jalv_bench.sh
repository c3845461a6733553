#!/usr/bin/env bash
# What the TovraCtl plugin UI costs its host, beside a bare X11 UI in the same
# host on the same drag: jalv.gtk3 under Xvfb on a dummy JACK server running
# mda Ambience (bench/jalv_world.sh), once with the reverb screen's UI (the
# bundle `tovra lv2 bundle` writes) and once with bench/lv2_bare_ui.c, the
# floor: a bar for Size on Xlib that writes the port and pushes its pixels
# (MIT-SHM) on every move, and once more with that bare UI pushing once an
# idle call (BARE_UI_PUSH=idle).
#
#   bench/lv2_jalv_bench.sh TOVRA [ROUNDS] [MOVES] [IDLE_SECONDS] [TOVRA_BEFORE]
#
# With TOVRA_BEFORE (another build's tovra), its UI runs in the same rounds
# too, beside this one's.
#
# Each round runs every UI in turn (the order turning each round), each in
# a jalv of its own: IDLE_SECONDS (3) at rest, then xdotool presses the Size
# slider and moves it MOVES times (3000) between two places 27 pixels apart,
# 1.5 ms between moves, and lets go. jalv's CPU over the drag (utime + stime
# of /proc/PID/stat, and the nanoseconds every live thread ran, from
# /proc/PID/task/*/sched, where the figures come from when the kernel keeps
# them) per move; the same less what jalv uses at rest over as long (its
# GTK wrapper's ticks); the X server's CPU per move; idle CPU as a share of a
# core. Medians of ROUNDS (6) rounds, with the range. Last, the CPU of one
# idle call at rest of each UI library, loaded into a host of
# bench/lv2_idle_call.c's and called back to back.
#
# Every process started is stopped by its id.
set -euo pipefail
tovra=$1
rounds=${2:-6}
moves=${3:-3000}
idle_s=${4:-3}
before=${5:-}
for tool in Xvfb jackd jack_lsp jalv.gtk3 lv2info xdotool xwininfo cc; do
  command -v "$tool" >/dev/null || { echo "SKIPPED: $tool is not installed"; exit 77; }
done
here=$(cd "$(dirname "$0")" && pwd)
source "$here/jalv_world.sh"
lv2info "$plugin" >/dev/null 2>&1 || { echo "SKIPPED: $plugin is not installed (mda-lv2)"; exit 77; }
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY GDK_SCALE
export NO_AT_BRIDGE=1
start_jalv_world "$tovra" 800x600 jalvbench
xvfb=${pids[0]}

# The UI of the other build, on an LV2 path of its own (the UIs' URIs are the same).
if [ -n "$before" ]; then
  mkdir -p "$work/lv2-before"
  "$before" lv2 bundle "$plugin" --form "$top/examples/ambience/ambience.form" -o "$work/lv2-before/ambience.lv2" >/dev/null
fi

# The bare UI's bundle, beside the TovraCtl one.
bare_uri=urn:tovractl:bench:bare-ui
mkdir -p "$work/lv2/bare.lv2"
cc -O2 -shared -fPIC -fvisibility=hidden "$here/lv2_bare_ui.c" -lX11 -lXext -o "$work/lv2/bare.lv2/bare_ui.so"
cat >"$work/lv2/bare.lv2/manifest.ttl" <<EOF
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .
<$plugin> ui:ui <$bare_uri> .
<$bare_uri> a ui:X11UI ;
    ui:binary <bare_ui.so> ;
    lv2:optionalFeature ui:parent, ui:resize, ui:idleInterface ;
    lv2:extensionData ui:idleInterface .
EOF

# CPU of a process: "TICKS NANOSECONDS" (stat's utime + stime in clock
# ticks; the run time of its live threads, 0 where the kernel keeps none).
cpu() {
  local ticks
  ticks=$(awk '{ sub(/.*\) /, ""); print $12 + $13 }' "/proc/$1/stat")
  echo "$ticks $(cat /proc/"$1"/task/*/sched 2>/dev/null | awk '$1 == "se.sum_exec_runtime" { ms += $3 } END { printf "%.0f", ms * 1e6 }')"
}
hz=$(getconf CLK_TCK)
# Microseconds of CPU between two readings, the finer where there is one.
us_between() {
  awk -v a="$1" -v b="$2" -v hz="$hz" 'BEGIN {
    split(a, x, " "); split(b, y, " ")
    ns = y[2] - x[2]
    if (ns > 0) printf "%.0f", ns / 1000; else printf "%.0f", (y[1] - x[1]) * 1e6 / hz
  }'
}
now_us() { echo $(($(date +%s%N) / 1000)); }

poll() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < until)) || return 1
    sleep 0.1
  done
}
# The UI's window inside jalv's: the innermost of the screen's size.
ui_window() { xwininfo -root -tree 2>/dev/null | awk '/ 360x325\+/ { w = $1 } END { if (w) print w }'; }
has_ui() { [ -n "$(ui_window)" ]; }

# The drag: a press on the Size slider (its track is 32,83 to 329,100 of
# the screen, and the bare UI's bar lies there too), then the moves.
x=180 y=91 a=$((180 + 27)) b=$((180 + 54))

# One UI in a jalv of its own: NAME, the LV2 folder of its bundle, then
# jalv's options (and VAR=VALUE settings before them). Appends "PER_MOVE NET
# X_PER_MOVE IDLE_PERCENT TICKS_PER_MOVE MS_PER_MOVE" to $work/NAME.
run_ui() {
  local name=$1 lv2=$2 env=()
  shift 2
  while [[ ${1:-} == *=* ]]; do env+=("$1"); shift; done
  # jalv now and then fails to start right after the one before it ended
  # (jalv 1.6 may crash as it stops): another try.
  local pid try
  for try in 1 2 3; do
    env "${env[@]}" LV2_PATH="$lv2:/usr/lib/lv2" jalv.gtk3 "$@" "$plugin" >"$work/$name.log" 2>&1 &
    pid=$!
    pids+=("$pid")
    poll 20 has_ui && break
    echo "no UI window inside jalv ($name, try $try): $(tail -n 3 "$work/$name.log" | tr '\n' ' ')" >&2
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    ((try < 3)) || exit 1
    sleep 1
  done
  local win
  win=$(ui_window)
  sleep 1.5 # up, drawn, GTK done starting
  local i0 i1 t0 t1 x0 x1 s0 s1
  local cmds=(mousemove --window "$win" "$x" "$y" mousedown 1) i
  for ((i = 0; i < moves; ++i)); do cmds+=(mousemove --window "$win" $((i % 2 ? a : b)) "$y" sleep 0.0015); done
  cmds+=(mouseup 1)
  s0=$(now_us) i0=$(cpu "$pid")
  sleep "$idle_s"
  s1=$(now_us) i1=$(cpu "$pid")
  local idle_us idle_rate
  idle_us=$(us_between "$i0" "$i1")
  idle_rate=$(awk -v u="$idle_us" -v t=$((s1 - s0)) 'BEGIN { print u / t }') # CPU per wall time
  xdotool mousemove --window "$win" "$x" "$y" sleep 0.3
  t0=$(cpu "$pid") x0=$(cpu "$xvfb") s0=$(now_us)
  xdotool "${cmds[@]}"
  local dragged=$(($(now_us) - s0))
  sleep 0.1 # jalv's next idle calls take the last of it
  t1=$(cpu "$pid") x1=$(cpu "$xvfb") s1=$(now_us)
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  awk -v u="$(us_between "$t0" "$t1")" -v xu="$(us_between "$x0" "$x1")" -v rate="$idle_rate" -v wall=$((s1 - s0)) \
    -v n="$moves" -v ticks="$t0 $t1" -v hz="$hz" -v dragged="$dragged" 'BEGIN {
      split(ticks, k, " ")
      printf "%.1f %.1f %.1f %.2f %.1f %.2f\n", u / n, (u - rate * wall) / n, xu / n, 100 * rate,
        (k[3] - k[1]) * 1e6 / hz / n, dragged / 1000 / n
    }' >>"$work/$name"
}

uis=(ours bare bare_idle)
[ -z "$before" ] || uis+=(before)
run() {
  case $1 in
  ours) run_ui ours "$work/lv2" -U "urn:tovractl:lv2ui:$plugin" ;;
  before) run_ui before "$work/lv2-before" -U "urn:tovractl:lv2ui:$plugin" ;;
  bare) run_ui bare "$work/lv2" -U "$bare_uri" ;;
  bare_idle) run_ui bare_idle "$work/lv2" BARE_UI_PUSH=idle -U "$bare_uri" ;;
  esac
}
for ((r = 0; r < rounds; ++r)); do
  for ((k = 0; k < ${#uis[@]}; ++k)); do run "${uis[(r + k) % ${#uis[@]}]}"; done
  echo "round $((r + 1)) of $rounds done" >&2
done

# One idle call at rest, in a process of bench/lv2_idle_call.c's that loads
# each UI library as a host does.
cc -O2 "$here/lv2_idle_call.c" -lX11 -ldl -o "$work/lv2_idle_call"
calls=("$work/lv2/ambience.lv2" "$work/lv2/ambience.lv2/tovra_lv2ui.so" "$work/lv2/bare.lv2" "$work/lv2/bare.lv2/bare_ui.so")
[ -z "$before" ] || calls+=("$work/lv2-before/ambience.lv2" "$work/lv2-before/ambience.lv2/tovra_lv2ui.so")
"$work/lv2_idle_call" 9 "${calls[@]}" >"$work/idle_calls" 2>"$work/idle_calls.err" || cat "$work/idle_calls.err"

# Median (and range) of column C of a file.
median() {
  sort -g -k"$2","$2" "$1" | awk -v c="$2" '{ v[NR] = $c } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%s (%s-%s)", m, v[1], v[NR] }'
}
value() { median "$1" "$2" | cut -d' ' -f1; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }

echo "jalv.gtk3 on mda Ambience: a drag of $moves moves (1.5 ms apart) on Size, $rounds rounds, medians (range)"
printf "%-34s %-22s %-22s %-22s %-20s %-22s %s\n" "UI" "jalv CPU us/move" "above idle us/move" "X server us/move" \
  "idle % of a core" "ticks us/move" "ms/move"
label() {
  case $1 in
  ours) echo "TovraCtl UI" ;;
  before) echo "TovraCtl UI of TOVRA_BEFORE" ;;
  bare) echo "bare X11 UI (a push a move)" ;;
  bare_idle) echo "bare X11 UI (a push an idle call)" ;;
  esac
}
for u in "${uis[@]}"; do
  printf "%-34s %-22s %-22s %-22s %-20s %-22s %s\n" "$(label "$u")" "$(median "$work/$u" 1)" "$(median "$work/$u" 2)" \
    "$(median "$work/$u" 3)" "$(median "$work/$u" 4)" "$(median "$work/$u" 5)" "$(median "$work/$u" 6)"
done
for u in bare bare_idle ${before:+before}; do
  echo "TovraCtl UI against $(label "$u"): $(ratio "$(value "$work/ours" 1)" "$(value "$work/$u" 1)")x per move," \
    "$(ratio "$(value "$work/ours" 2)" "$(value "$work/$u" 2)")x above idle," \
    "$(ratio "$(value "$work/ours" 4)" "$(value "$work/$u" 4)")x at rest"
done
call_ns() { awk -v l="$1" '$1 == l { printf "%s ns (%s-%s)", $2, $3, $4 }' "$work/idle_calls"; }
call_ratio() {
  awk -v a="$1" -v b="$2" '$1 == a { x = $2 } $1 == b { y = $2 } END { if (x && y) printf "%.2fx", x / y }' "$work/idle_calls"
}
ours_so=$work/lv2/ambience.lv2/tovra_lv2ui.so bare_so=$work/lv2/bare.lv2/bare_ui.so
echo "one idle call at rest, CPU (bench/lv2_idle_call.c, 9 turns of 20000 calls, median): TovraCtl UI $(call_ns "$ours_so")," \
  "bare X11 UI $(call_ns "$bare_so"): $(call_ratio "$ours_so" "$bare_so")"
[ -z "$before" ] || echo "  TovraCtl UI of TOVRA_BEFORE $(call_ns "$work/lv2-before/ambience.lv2/tovra_lv2ui.so")"
