#!/usr/bin/env bash
# Runs, as an ordinary user, what only an ordinary user meets: the unit tests
# AsAnOrdinaryUser.* (every save over a read-only file of the user's own is
# refused), and `tovra script` saving a mode-444 form of its own. Root may
# write a read-only file, and CI runs as root: there, the checks run as the
# user nobody (65534) through setpriv.
#
#   ordinary_user_test.sh TOVRA TESTS
#
# Exits 77 (skipped) as root where setpriv cannot drop to another user.
set -euo pipefail
tovra=$1
tests=$2

as_user=()
if ((EUID == 0)); then
  if ! command -v setpriv >/dev/null || ! setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null; then
    echo "SKIPPED: running as root, and setpriv cannot run a command as an ordinary user here"
    exit 77
  fi
  as_user=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*"; exit 1; }
chmod 755 "$work"
mkdir "$work/home"
((EUID != 0)) || chown 65534:65534 "$work/home"
# Fontconfig's cache, and the temporary folders of the tests, in the user's own place.
user_env=(env HOME="$work/home" XDG_CACHE_HOME="$work/home/cache" TMPDIR="$work/home")

# The unit tests: each must run, none may skip (a skip here means the user is root after all).
out=$("${as_user[@]}" "${user_env[@]}" "$tests" --gtest_filter='AsAnOrdinaryUser.*' 2>&1) ||
  fail "the tests as an ordinary user failed:"$'\n'"$out"
grep -q '^\[  PASSED  \] [1-9]' <<<"$out" || fail "no test ran:"$'\n'"$out"
! grep -q 'SKIPPED' <<<"$out" || fail "a test skipped as an ordinary user:"$'\n'"$out"

# A script's saveform over a read-only form of the user's own.
form=$work/home/screen.form
cp "$(dirname "$0")/../examples/reverb.form" "$form"
chmod 444 "$form"
((EUID != 0)) || chown 65534:65534 "$form"
before=$(sha256sum <"$form")
printf 'open f %s\nput f.Mix.Value 77\nsaveform f %s\n' "$form" "$form" >"$work/save.tovra"
said=$("${as_user[@]}" "${user_env[@]}" "$tovra" script "$work/save.tovra" | tail -n 1) || true
[[ $said == "error 5 "*"cannot save \"$form\": Permission denied: this user may not write the file" ]] ||
  fail "saveform over a read-only form said: $said"
[ "$(sha256sum <"$form")" = "$before" ] || fail "saveform replaced the read-only form"
[ "$(ls -A "$work/home" | grep -v '^cache$' || true)" = screen.form ] || fail "the refused save left files: $(ls -A "$work/home")"
echo "ok: saves over a read-only file are refused for an ordinary user (the unit tests and saveform)"
