#!/usr/bin/env bash
# A whole `tovra render` of a form whose one control stores many keys
# (50 000 and 4 times as many), process start to exit, beside its floor: the
# same form with no keys, rendered in the same runs, and Python's json module
# reading the same text (a parser that keeps every key of an object in a
# hash table).
#
#   form_keys_bench.sh TOVRA [RUNS] [KEYS...]
#
# Each form is rendered RUNS times (5) in turns; printed: the median and the
# fastest wall time of each, the time per key and how much the time grows
# with the keys.
set -euo pipefail

tovra=$(realpath "$1")
runs=${2:-5}
shift $(($# < 2 ? $# : 2))
keys=("$@")
[ ${#keys[@]} -gt 0 ] || keys=(50000 200000)
command -v python3 >/dev/null || { echo "python3 is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - "$tovra" "$runs" "${keys[@]}" <<'PY'
import json, statistics, subprocess, sys, time
tovra, runs, counts = sys.argv[1], int(sys.argv[2]), [int(k) for k in sys.argv[3:]]

def form(keys):
    props = ",".join(f'"Key{i}":{i}' for i in range(keys))
    return ('{"format":"tovra-form","version":1,"width":4800,"height":1800,"controls":['
            '{"name":"S","class":"TovraCtl.Slider1","left":0,"top":0,"width":4800,"height":1800,'
            '"properties":{' + props + '}}]}')

for k in [0] + counts:
    open(f"k{k}.form", "w").write(form(k))
times = {k: [] for k in [0] + counts}
parse = {k: [] for k in counts}
for _ in range(runs):
    for k in times:
        t = time.perf_counter()
        subprocess.run([tovra, "render", f"k{k}.form", "-o", "out.png"], check=True, stdout=subprocess.DEVNULL)
        times[k].append((time.perf_counter() - t) * 1000)
    for k in counts:
        text = open(f"k{k}.form").read()
        t = time.perf_counter()
        json.loads(text)
        parse[k].append((time.perf_counter() - t) * 1000)
med = {k: statistics.median(v) for k, v in times.items()}
print(f"  {'keys':>7}  {'render median':>13}  {'fastest':>8}  {'beyond the floor, a key':>24}  {'python json.loads':>17}")
for k, v in times.items():
    per = f"{(med[k] - med[0]) / k * 1e6:9.0f} ns" if k else "    (the floor)"
    py = f"{statistics.median(parse[k]):9.1f} ms" if k else ""
    print(f"  {k:>7}  {med[k]:10.1f} ms  {min(v):5.1f} ms  {per:>24}  {py:>17}")
for a, b in zip(counts, counts[1:]):
    print(f"  {b // a}x the keys ({a} -> {b}): {med[b] / med[a]:.2f}x the time")
PY
