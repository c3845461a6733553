#!/usr/bin/env bash
# Any X client may make the window of `tovra show` any size: its pixels
# beyond the form are the server's to fill, not memory of ours.
#
#   window_size_test.sh TOVRA [nowindow]
#
# The panel's window made 20000 x 20000 pixels by another client: the memory
# tovra shares with the X server stays the size of the form's frame, the
# window keeps taking input, and it closes cleanly.
set -euo pipefail

tovra=$1
here=$(dirname "$0")
if [ "${2:-}" = nowindow ]; then
  echo "SKIPPED: this tovra was built without its window module"
  exit 77
fi
source "$here/xvfb_lib.sh"
start_xvfb 1280x1024

# The bytes of the shared segments a process made (/proc/sysvipc/shm: size, then cpid).
shared_bytes() {
  awk -v pid="$1" 'NR > 1 && $5 == pid { sum += $4 } END { print sum + 0 }' /proc/sysvipc/shm
}

start_tovra big show TovraCtl.TovraPanel --scale 1
await_window TovraCtl
pid=$show
frame=$((489 * 316 * 4))
shares() { [ "$(shared_bytes "$pid")" -gt 0 ]; }
poll 10 shares || echo "note: the X server shares no memory with tovra here"
before=$(shared_bytes "$pid")
[ "$before" -le $((frame * 2)) ] || fail "tovra shares $before bytes with the X server for a frame of $frame"

shot "$win" "$work/before.png" 489x316+0+0
xdotool windowsize "$win" 20000 20000
is_big() { [ "$(size_of "$win")" = "20000 20000" ]; }
poll 10 is_big || fail "the window did not become 20000 x 20000 (it is $(size_of "$win"))"
# A key after the resize is handled after it: once Tab shows the focus
# somewhere, the window has seen its new size.
xdotool key --window "$win" Tab
moved() { shot "$win" "$work/after.png" 489x316+0+0 && ! same_picture "$work/before.png" "$work/after.png"; }
poll 10 moved || fail "the window made 20000 x 20000 does not show the focus moved by Tab"
after=$(shared_bytes "$pid")
[ "$after" -le $((frame * 2)) ] || fail "made 20000 x 20000, tovra shares $after bytes with the X server"
rss=$(awk '/VmRSS/ { print $2 }' "/proc/$pid/status")
[ "$rss" -lt 400000 ] || fail "made 20000 x 20000, tovra holds $rss kB"

kill -TERM "$show"
poll 10 ended "$show" || fail "tovra show did not end on SIGTERM"
rc=0
wait "$show" || rc=$?
[ "$rc" -eq 0 ] || fail "tovra show exited with $rc"
pictures_were_whole
echo "ok"
