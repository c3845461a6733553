#!/usr/bin/env bash
# The peak memory (resident set, /usr/bin/time -v) of a whole `tovra render`
# of forms that hold pictures by value, beside the floor of a form with none:
#
#   two 16384 x 16384 one-colour PNGs (a 2 MB form; 2 GiB of pixels decoded)
#   the same 4096 x 4096 PNG under two keys (decoded once: 64 MiB)
#   two different 4096 x 4096 PNGs
#
#   picture_memory.sh TOVRA [TOVRA...]
#
# Each program given renders each form once; printed: the exit status, the
# peak resident set and the first line of what it said.
set -euo pipefail
command -v python3 >/dev/null || { echo "python3 is not installed"; exit 77; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is not installed"; exit 77; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work" <<'PY'
import base64, struct, sys, zlib
work = sys.argv[1]

def png(side, rgb):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    z = zlib.compressobj(9)
    row = b"\0" + bytes(rgb) * side
    data = b"".join(z.compress(row) for _ in range(side)) + z.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))

def form(pictures):
    controls = []
    for i, p in enumerate(pictures):
        props = '{"Picture":{"type":"picture","format":"png","data":"%s"}}' % base64.b64encode(p).decode() if p else "{}"
        controls.append('{"name":"G%d","class":"TovraCtl.Group1","left":0,"top":0,"width":1500,"height":1500,'
                        '"properties":%s}' % (i, props))
    return '{"format":"tovra-form","version":1,"width":3000,"height":3000,"controls":[%s]}' % ",".join(controls)

big = png(16384, (0x33, 0x66, 0x99))
small, other = png(4096, (0x33, 0x66, 0x99)), png(4096, (0x99, 0x66, 0x33))
for name, pictures in {"none": [None, None], "two-16384": [big, big], "same-4096-twice": [small, small],
                       "two-4096": [small, other]}.items():
    open(f"{work}/{name}.form", "w").write(form(pictures))
PY

printf '  %-18s %-16s %6s %12s  %s\n' program form status "peak RSS" said
for tovra in "$@"; do
  for name in none two-16384 same-4096-twice two-4096; do
    set +e
    /usr/bin/time -v "$tovra" render "$work/$name.form" -o "$work/out.png" >"$work/out" 2>"$work/err"
    status=$?
    set -e
    peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/err")
    said=$( (grep -v '^\s' "$work/err" || true) | head -1 | cut -c1-110)
    printf '  %-18s %-16s %6s %9s KiB  %s\n' "$(basename "$(dirname "$(dirname "$tovra")")")" "$name" "$status" "$peak" "$said"
  done
done
