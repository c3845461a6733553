#!/usr/bin/env bash
# The reverb screen's bindings through the program: `tovra script` opening
# the form shows the parameters' read-outs, a put moves a parameter, a saved
# form carries the new value, and `tovra show` with no display draws the
# read-outs.
set -euo pipefail
tovra=$1
examples=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cat >"$dir/t.tovra" <<SCRIPT
open r $examples/reverb.form
get r.Size.ValueText
get r.Decay.ValueText
get r.PreDelay.ValueText
get r.Mix.ValueText
put r.Mix.Value 55
get r.Mix.ValueText
put r.PreDelay.Value 12.6
get r.PreDelay.ValueText
saveform r $dir/out.form
SCRIPT
got=$("$tovra" script "$dir/t.tovra" | grep '^value')
want='value String "50 %"
value String "1.8 s"
value String "20 ms"
value String "30 %"
value String "55 %"
value String "13 ms"'
[ "$got" = "$want" ] || fail "read-outs: got
$got"
grep -q '"symbol": "mix", "name": "Mix", "minimum": 0, "maximum": 100, "default": 30, "value": 55' "$dir/out.form" ||
  fail "the saved form lacks mix = 55"
grep -q '"symbol": "predelay".*"value": 13,' "$dir/out.form" || fail "the saved form lacks predelay = 13"

# The saved form opens again with its values.
printf 'open r %s\nget r.Mix.ValueText\n' "$dir/out.form" >"$dir/u.tovra"
"$tovra" script "$dir/u.tovra" | grep -qx 'value String "55 %"' || fail "the saved value does not read back"

# No display: the picture is drawn with the bindings run.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$tovra" show "$dir/out.form" -o "$dir/shown.png")
case $out in *"wrote $dir/shown.png"*) ;; *) fail "show: $out" ;; esac
[ -s "$dir/shown.png" ] || fail "no picture"
echo ok
