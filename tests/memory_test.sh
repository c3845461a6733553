#!/usr/bin/env bash
# Memory under a limit: with the address space of the process held to a
# small `ulimit -v`, a form whose surfaces pass the program's bound is refused
# before anything is allocated, naming the control that crosses it; one
# within the bound that the limit cannot hold, and a script line asking for
# more than there is, end with a clear message and status 1, never an abort.
#
#   memory_test.sh TOVRA [asan]   (skipped, 77, in the sanitizer build: its
#                                  shadow memory cannot live under ulimit -v)
set -uo pipefail
tovra=$1
[ "${2:-}" = asan ] && { echo "skipped: the sanitizer build reserves more address space than any limit"; exit 77; }

unset DISPLAY WAYLAND_DISPLAY  # show renders to a PNG instead of opening a window
dir=$(mktemp -d "${TMPDIR:-/tmp}/tovra-memory.XXXXXX")
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# COUNT labels of SIDE x SIDE pixels.
labels() {
  local count=$1 side=$2 i sep=""
  printf '{"format":"tovra-form","version":1,"width":1500,"height":1500,"controls":['
  for ((i = 0; i < count; i++)); do
    printf '%s{"name":"L%d","class":"TovraCtl.Label1","left":0,"top":0,"width":%d,"height":%d}' \
      "$sep" "$i" $((side * 15)) $((side * 15))
    sep=,
  done
  printf ']}\n'
}
labels 8 16384 >"$dir/huge.form"   # 8 GiB of surfaces in 1 KB
labels 3 4096 >"$dir/fits.form"    # 192 MiB: within the bound, beyond the limit below
limit=150000                       # KiB of address space; the program itself needs some 60 000

# Runs tovra under the limit; sets status, out and err.
limited() {
  out=$( (ulimit -v $limit; "$tovra" "$@" 2>"$dir/err" <"$dir/in") ); status=$?
  err=$(cat "$dir/err")
}
: >"$dir/in"

for command in render show; do
  limited "$command" "$dir/huge.form" -o "$dir/out.png"
  [ $status -eq 1 ] || fail "$command of the huge form: status $status (want 1); $err"
  [[ $err == *'controls[0] ("L0"): its surfaces of 268435456 pixels'*'beyond the limit of 67108864'* ]] ||
    fail "$command of the huge form does not name the control and the limit: $err"
  [ -e "$dir/out.png" ] && fail "$command of the huge form wrote a picture"

  limited "$command" "$dir/fits.form" -o "$dir/out.png"
  [ $status -eq 1 ] || fail "$command under the limit: status $status (want 1, not an abort); $err"
  [[ $err == *"tovra: out of memory"* ]] || fail "$command under the limit does not say why: $err"
done

# A script: the line that asks for too much fails, the rest still runs, status 1.
printf 'new a TovraCtl.Label1 122880 122880\nnew b TovraCtl.Slider1 300 150\nget b.Max\nopen f %s\n' \
  "$dir/huge.form" >"$dir/in"
limited script
[ $status -eq 1 ] || fail "script under the limit: status $status (want 1); $err"
[[ $out == "error 7 Out of memory: line 1 asked for more memory than there is"* ]] ||
  fail "script under the limit: $out"
[[ $out == *$'value Single 100\n'* ]] || fail "the script did not go on after the failed line: $out"
[[ $out == *'error 5 Invalid procedure call or argument: '"$dir"'/huge.form: controls[0] ("L0")'* ]] ||
  fail "open of the huge form in a script: $out"
echo "ok"
