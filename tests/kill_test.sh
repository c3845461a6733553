#!/usr/bin/env bash
# Crash-safe saving: `tovra script` saves a form over and over (open, put a
# new value, saveform) and is killed with SIGKILL at a random moment, a few
# hundred times. After every kill the form must be a complete save, the old
# content or a new one, never a mix or a cut-off file; temp files of killed
# writers (named with the writer's pid and random bits) must never take the
# form's place, and the next save clears them.
# Then a save onto a full file system and onto a read-only one fails with a
# clear message and leaves the old file as it was (where tmpfs cannot be
# mounted, the test says so after the rest and exits 77: skipped).
#
#   kill_test.sh TOVRA [KILLS] [SECONDS]
set -euo pipefail
tovra=$1
kills=${2:-300}
budget=${3:-45}

source "$(dirname "$0")/xvfb_lib.sh"
dir=$work
poll_step=0.01

form=$dir/screen.form
temps() { find "$1" -maxdepth 1 -name '.*.tmp-*' | wc -l; }

# A slider and a label with a long caption, so that a save writes some 200 KB.
caption=$(head -c 200000 /dev/zero | tr '\0' 'x')
cat >"$form" <<EOF
{"format":"tovra-form","version":1,"width":6000,"height":1000,"controls":[
 {"name":"S","class":"TovraCtl.Slider1","left":0,"top":0,"width":5475,"height":420,"properties":{}},
 {"name":"L","class":"TovraCtl.Label1","left":0,"top":420,"width":5235,"height":500,"properties":{"Caption":"$caption"}}]}
EOF

# Every complete content the form may hold: as written above, or saved with
# the slider at 1..50. A form is one of them exactly when its hash is.
values=50
mkdir "$dir/ref"
{
  echo "open f $form"
  for k in $(seq 1 $values); do echo "put f.S.Value $k"; echo "saveform f $dir/ref/$k.form"; done
} >"$dir/refs.tovra"
"$tovra" script "$dir/refs.tovra" >/dev/null || fail "the reference saves did not run"
"$tovra" render "$dir/ref/$values.form" -o "$dir/check.png" >/dev/null || fail "a saved form does not read back"
declare -A complete=(["$(sha256sum <"$form" | cut -d' ' -f1)"]=written)
for k in $(seq 1 $values); do complete["$(sha256sum <"$dir/ref/$k.form" | cut -d' ' -f1)"]=$k; done

# The writer: the values over and over, each one saved.
{
  echo "open f $form"
  for i in $(seq 0 1999); do echo "put f.S.Value $((i % values + 1))"; echo "saveform f $form"; done
} >"$dir/writer.tovra"

old=0 new=0 done=0 mostTemps=0
start=$SECONDS
before=$(sha256sum <"$form" | cut -d' ' -f1)
opened() { [ -s "$dir/writer.out" ]; }
while ((done < kills && SECONDS - start < budget)); do
  "$tovra" script "$dir/writer.tovra" >"$dir/writer.out" 2>&1 &
  pid=$!
  pids+=("$pid")
  # The kill comes at a random moment of the saves: once the writer has the
  # form open (its first line of output), a few milliseconds on.
  poll 10 opened || fail "the writer did not open the form"
  sleep "$(printf '0.%03d' $((RANDOM % 60)))"
  kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  forget "$pid"
  done=$((done + 1))
  now=$(sha256sum <"$form" | cut -d' ' -f1)
  [ -n "${complete[$now]:-}" ] || fail "after kill $done the form is no complete save ($(wc -c <"$form") bytes)"
  if [ "$now" = "$before" ]; then old=$((old + 1)); else new=$((new + 1)); fi
  before=$now
  t=$(temps "$dir")
  ((t > mostTemps)) && mostTemps=$t
  # A hidden name nobody could make beforehand: the writer's pid, 64 random bits.
  odd=$(find "$dir" -maxdepth 1 -name '.*.tmp-*' -regextype posix-extended ! -regex '.*/\.screen\.form\.tmp-[0-9]+-[0-9a-f]{16}' | head -n 1)
  [ -z "$odd" ] || fail "a killed writer left a hidden file of another name: $odd"
done
((done > 0)) || fail "no kill"
"$tovra" render "$form" -o "$dir/check.png" >/dev/null || fail "the form does not read back after the kills"
echo "kills: $done in $((SECONDS - start)) s; old content after $old, new after $new; at most $mostTemps temp files left by killed writers"

# One save that runs to its end clears what killed writers left.
printf 'open f %s\nsaveform f %s\n' "$form" "$form" | "$tovra" script >/dev/null || fail "a save after the kills failed"
left=$(temps "$dir")
((left == 0)) || fail "$left temp files of killed writers are still there after a save"

# ---- A full and a read-only file system ----------------------------------------
place=$dir/small
mkdir "$place"
if ! mount -t tmpfs -o size=64k tmpfs "$place" 2>/dev/null; then
  echo "SKIPPED (the full and read-only cases): cannot mount a tmpfs here (needs root)"
  exit 77
fi
at_exit+=("umount '$place' 2>/dev/null")
small=$place/screen.form
printf '{"format":"tovra-form","version":1,"width":6000,"height":500,"controls":[{"name":"S","class":"TovraCtl.Slider1","left":0,"top":0,"width":5475,"height":420,"properties":{}}]}\n' >"$small"
saveOver() {  # the output of a save of the form with Value 7 over itself
  printf 'open f %s\nput f.S.Value 7\nsaveform f %s\n' "$small" "$small" | "$tovra" script 2>&1 || true
}
expectRefused() {  # REASON: the save fails with it, and the form and the place are as they were
  local want=$1 was out
  was=$(sha256sum <"$small")
  out=$(saveOver)
  grep -q "^error 5 .*cannot save \"$small\": $want" <<<"$out" || fail "a save onto a place that is $2 printed: $(tail -n 2 <<<"$out")"
  [ "$(sha256sum <"$small")" = "$was" ] || fail "a failed save onto a place that is $2 changed the form"
  (($(temps "$place") == 0)) || fail "a failed save onto a place that is $2 left its temp file"
  echo "a save onto a place that is $2: refused ($want), the old form kept"
}
head -c 1M /dev/zero >"$place/filler" 2>/dev/null || true  # fills the place
expectRefused "No space left on device" full
rm "$place/filler"
mount -o remount,ro "$place"
expectRefused "Read-only file system" read-only
