#!/usr/bin/env bash
# Start-up beside its floors, each measured in the same run:
#
# - `tovra render TovraCtl.TovraPanel -o p.png`, process start to exit, beside
#   bench/png_floor.c, a C program that encodes the same pixels into the same
#   PNG bytes and writes them as safely: the median and fastest wall time, and
#   the median CPU time (user and system, which the load of other processes
#   on the machine moves less);
# - the first picture of `tovra show TovraCtl.TovraPanel` in a window under
#   Xvfb, from the process's start to the picture on the screen (told by the
#   DAMAGE extension, bench/first_frame.c), beside bench/x11_floor.c, a bare
#   Xlib client that maps a window of the same size and pushes a picture of
#   the whole of it.
#
#   startup_bench.sh TOVRA [RUNS]
#
# The programs run in turns, RUNS times each (50). Needs a C compiler,
# libpng's headers and ImageMagick's convert (for the floor's raw pixels); the
# first picture also Xvfb and the headers of Xlib, MIT-SHM and DAMAGE (it is
# left out without them).
set -euo pipefail

tovra=$(realpath "$1")
runs=${2:-50}
here=$(dirname "$(realpath "$0")")
for tool in cc convert python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done

work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
cc -O2 "$here/png_floor.c" -lpng -o floor
"$tovra" render TovraCtl.TovraPanel -o ref.png >/dev/null
size=$(identify -format '%w %h' ref.png)
convert ref.png rgb:ref.raw
./floor ref.raw $size floor.png >/dev/null
cmp -s ref.png floor.png || { echo "the floor wrote other bytes than tovra"; exit 1; }

echo "tovra render of the panel beside a C program writing the same PNG bytes:"
python3 - "$runs" "$tovra" $size <<'PY'
import os, resource, statistics, subprocess, sys, time
runs, tovra, w, h = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
commands = {
    "tovra render": [tovra, "render", "TovraCtl.TovraPanel", "-o", "p.png"],
    "C floor": ["./floor", "ref.raw", w, h, "f.png"],
}
wall = {k: [] for k in commands}
cpu = {k: [] for k in commands}
for _ in range(runs):
    for name, argv in commands.items():
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        t = time.perf_counter()
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
        wall[name].append((time.perf_counter() - t) * 1000)
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu[name].append((after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime) * 1000)
med = {k: statistics.median(v) for k, v in wall.items()}
mcpu = {k: statistics.median(v) for k, v in cpu.items()}
for k in commands:
    print(f"  {k:<14} median {med[k]:6.2f} ms   fastest {min(wall[k]):6.2f} ms   CPU {mcpu[k]:6.2f} ms")
print(f"  ratio          {med['tovra render'] / med['C floor']:.2f}x the floor (median wall), "
      f"{mcpu['tovra render'] / mcpu['C floor']:.2f}x (median CPU), {runs} runs each")
PY

# The first picture of a window.
if ! command -v Xvfb >/dev/null ||
  ! cc -O2 "$here/first_frame.c" -lX11 -lXdamage -o first_frame 2>/dev/null ||
  ! cc -O2 "$here/x11_floor.c" -lX11 -lXext -o x11_floor 2>/dev/null; then
  echo "first picture of a window: left out (Xvfb or the headers of Xlib, MIT-SHM or DAMAGE are missing)"
  exit 0
fi
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>display 2>xvfb.log &
xvfb=$!
for ((i = 0; i < 100; ++i)); do [ -s display ] && break; sleep 0.1; done
[ -s display ] || { echo "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n1 display)"
unset WAYLAND_DISPLAY
read -r width height <<<"$size"
echo "first picture of tovra show in a window under Xvfb beside a bare Xlib client (ms):"
./first_frame "$runs" "$tovra" show TovraCtl.TovraPanel -- ./x11_floor "$width" "$height" 1 1 >frames
awk 'NR == 1 { t = $1; tf = $2 } NR == 2 { f = $1; ff = $2 }
  END {
    printf "  tovra show     median %6.2f ms   fastest %6.2f ms\n", t, tf
    printf "  Xlib floor     median %6.2f ms   fastest %6.2f ms\n", f, ff
    printf "  ratio          %.2fx the floor (median)\n", t / f
  }' frames
