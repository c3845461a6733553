#!/usr/bin/env bash
# A whole `tovra render TovraCtl.TovraPanel -o p.png`, process start to exit,
# beside its floor: bench/png_floor.c, a C program that encodes the same
# pixels into the same PNG bytes and writes them as safely.
#
#   startup_bench.sh TOVRA [RUNS]
#
# The two run in turns, RUNS times each (50); printed: the median and the
# fastest wall time of each, and their ratio. Needs a C compiler, libpng's
# headers and ImageMagick's convert (for the floor's raw pixels).
set -euo pipefail

tovra=$(realpath "$1")
runs=${2:-50}
here=$(dirname "$(realpath "$0")")
for tool in cc convert python3; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed"; exit 77; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
cc -O2 "$here/png_floor.c" -lpng -o floor
"$tovra" render TovraCtl.TovraPanel -o ref.png >/dev/null
size=$(identify -format '%w %h' ref.png)
convert ref.png rgb:ref.raw
./floor ref.raw $size floor.png >/dev/null
cmp -s ref.png floor.png || { echo "the floor wrote other bytes than tovra"; exit 1; }

python3 - "$runs" "$tovra" $size <<'PY'
import statistics, subprocess, sys, time
runs, tovra, w, h = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
commands = {
    "tovra render": [tovra, "render", "TovraCtl.TovraPanel", "-o", "p.png"],
    "C floor": ["./floor", "ref.raw", w, h, "f.png"],
}
times = {k: [] for k in commands}
for _ in range(runs):
    for name, argv in commands.items():
        t = time.perf_counter()
        subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
        times[name].append((time.perf_counter() - t) * 1000)
med = {k: statistics.median(v) for k, v in times.items()}
for k, v in times.items():
    print(f"  {k:<14} median {med[k]:6.2f} ms   fastest {min(v):6.2f} ms")
print(f"  ratio          {med['tovra render'] / med['C floor']:.2f}x the floor (median), {runs} runs each")
PY
