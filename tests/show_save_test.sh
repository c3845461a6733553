#!/usr/bin/env bash
# `tovra show --save` and the files it writes, in a real window under Xvfb:
#
# 1. A newer save is never written over: while the reverb screen's window
#    runs, a script saves the form with Mix at 77; closing the window leaves
#    that save as it is and writes the window's form (Mix at 30) beside it,
#    under a name that says so, and says where (status 1: the form itself
#    was not saved).
# 2. A read-only form is not replaced: its (ordinary) owner closes the window
#    of a mode-444 form, and the save is refused with the reason; the form is
#    as it was, and the window's form is kept beside it. Root may write a
#    read-only file, so this part runs as an ordinary user (setpriv); skipped
#    where it cannot.
# 3. The display going away mid-write ends in the lost-display path, which
#    saves the form, not in SIGPIPE: the window ignores SIGPIPE, and after
#    its X server is killed the form is saved.
#
#   show_save_test.sh TOVRA EXAMPLES [nowindow]
#
# Exits 77 (skipped) when Xvfb or xdotool is missing, or when this tovra has
# no window module.
set -euo pipefail

tovra=$1
examples=$2
if [ "${3:-}" = nowindow ]; then
  echo "SKIPPED: this tovra was built without its window module (scripts/setup installs libx11-dev and libxext-dev)"
  exit 77
fi

source "$(dirname "$0")/xvfb_lib.sh"
start_xvfb 800x600
# An ordinary user must reach the files of this test.
chmod 755 "$work"

# Starts `[PREFIX...] tovra show FORM --save` as NAME, sets `show` to its pid
# and waits for its window. Xlib's own caches leave allocations the leak
# check of a sanitizer build would report.
start_show() {
  local name=$1 form=$2
  shift 2
  ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$@" "$tovra" show "$form" --save >"$work/$name.out" 2>"$work/$name.err" &
  show=$!
  pids+=("$show")
  poll 20 has_window Reverb || fail "$name: no window titled Reverb"
}
# Closes the window as a SIGTERM does and sets `status` to tovra's.
close_show() {
  kill -TERM "$show"
  poll 20 ended "$show" || fail "tovra show did not close on SIGTERM"
  status=0
  wait "$show" || status=$?
  poll 20 has_no_window Reverb || fail "the window is still there"
}
mix_of() { sed -n 's/.*"symbol": "mix".*"value": \([0-9.]*\),.*/\1/p' "$1"; }

# ---- 1. A newer save on disk ----------------------------------------------------
mkdir "$work/newer"
form=$work/newer/reverb.form
cp "$examples/reverb.form" "$form"
start_show newer "$form"
printf 'open f %s\nput f.Mix.Value 77\nsaveform f %s\n' "$form" "$form" | "$tovra" script >"$work/script.out" ||
  fail "the script's save failed"
[ "$(mix_of "$form")" = 77 ] || fail "the script did not save Mix 77"
close_show
[ "$status" -eq 1 ] || fail "a save kept beside a newer form should end with status 1, not $status"
[ "$(mix_of "$form")" = 77 ] || fail "closing the window wrote over the newer save (Mix $(mix_of "$form"))"
mapfile -t beside < <(find "$work/newer" -name 'reverb.conflict-*.form')
((${#beside[@]} == 1)) || fail "want one reverb.conflict-*.form beside the form, found: $(ls -A "$work/newer")"
[ "$(mix_of "${beside[0]}")" = 30 ] || fail "the copy beside it does not hold the window's form (Mix 30)"
grep -qF "changed on disk since it was read" "$work/newer.err" || fail "tovra show did not say why"
grep -qF "saved beside it as ${beside[0]}" "$work/newer.err" || fail "tovra show did not say where the form went"
"$tovra" render "${beside[0]}" -o "$work/beside.png" >/dev/null || fail "the copy beside it does not open"
echo "a newer save: kept; the window's form beside it as $(basename "${beside[0]}")"

# ---- 2. A read-only form of an ordinary user ------------------------------------------
ordinary=()
if ((EUID == 0)); then
  if command -v setpriv >/dev/null && setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
    ordinary=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  fi
fi
if ((EUID == 0)) && ((${#ordinary[@]} == 0)); then
  echo "skipped the read-only form: cannot run as an ordinary user here (setpriv)"
else
  mkdir "$work/readonly"
  form=$work/readonly/reverb.form
  cp "$examples/reverb.form" "$form"
  chmod 444 "$form"
  ((EUID != 0)) || chown -R 65534:65534 "$work/readonly"
  before=$(sha256sum <"$form")
  start_show readonly "$form" "${ordinary[@]}"
  close_show
  [ "$status" -eq 1 ] || fail "a refused save should end with status 1, not $status ($(cat "$work/readonly.err"))"
  grep -qF "cannot save \"$form\": Permission denied: this user may not write the file" "$work/readonly.err" ||
    fail "the refusal does not say why: $(cat "$work/readonly.err")"
  [ "$(sha256sum <"$form")" = "$before" ] || fail "the read-only form was replaced"
  [ "$(stat -c %a "$form")" = 444 ] || fail "the read-only form changed its mode"
  # The window's form is not lost: it is kept beside the file, and the message says where.
  mapfile -t kept < <(find "$work/readonly" -name 'reverb.unsaved-*.form')
  ((${#kept[@]} == 1)) || fail "want the window's form kept as one reverb.unsaved-*.form, found: $(ls -A "$work/readonly")"
  grep -qF "saved beside it as ${kept[0]}" "$work/readonly.err" || fail "the refusal does not say where the form went"
  "$tovra" render "${kept[0]}" -o "$work/kept.png" >/dev/null || fail "the form kept beside does not open"
  echo "a read-only form of an ordinary user: refused, left as it was, the window's form kept beside it"
fi

# ---- 3. The display goes away -------------------------------------------------------
mkdir "$work/lost"
form=$work/lost/reverb.form
cp "$examples/reverb.form" "$form"
start_show lost "$form"
# SIGPIPE is signal 13: bit 12 of the mask of signals ignored.
ignored=$(sed -n 's/^SigIgn:[[:space:]]*//p' "/proc/$show/status")
(((16#$ignored >> 12) & 1)) || fail "tovra show does not ignore SIGPIPE (SigIgn $ignored): a write to a display that went away ends it"
kill "$xvfb"
poll 20 ended "$show" || fail "tovra show did not end when its display went away"
status=0
wait "$show" || status=$?
xvfb=""
((status != 141)) || fail "tovra show died of SIGPIPE"
grep -qx "saved $form" "$work/lost.out" || fail "the form was not saved when the display went away (status $status)"
echo "the display went away: SIGPIPE ignored, the form saved"
echo "ok"
