# The shared test library of the tests that need servers: a work directory of
# the test's own, an X server (Xvfb on a display it picks itself), a JACK
# server (the dummy driver, under a name of the test's own) and a session bus,
# each started here and stopped by its pid when the test ends, and helpers
# that wait for what a test checks (a window, a picture, a line) and read
# windows and their pixels. Two copies of the suite can run side by side on
# one machine: nothing here is shared between tests.
#
# Source it, call `need TOOL...` for the tools the test uses (a missing one
# skips the test: status 77), then start_xvfb WxH and the rest.

# True when every TOOL is installed; else says which is not.
have() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup installs it)"; return 1; }
  done
}
need() {
  local missing
  missing=$(have "$@") || { echo "SKIPPED: $missing"; exit 77; }
}

work=$(mktemp -d "${TMPDIR:-/tmp}/tovra-test.XXXXXX")
xvfb=""
pids=()
at_exit=()  # commands the test's end runs first, the last one first
cleanup() {
  local i
  for ((i = ${#at_exit[@]} - 1; i >= 0; i--)); do eval "${at_exit[i]}" || true; done
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

# Nothing of the desktop the tests run from reaches them: no session bus or
# accessibility bus of the user's (start_session_bus makes one of the test's
# own), no Wayland, no scale of the desktop's.
unset DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS WAYLAND_DISPLAY GDK_SCALE DISPLAY
export NO_AT_BRIDGE=1
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"

fail() {
  echo "FAILED: $*"
  [ -n "${TOVRA_KEEP_FAILED:-}" ] && cp -r "$work" "$TOVRA_KEEP_FAILED"
  local f
  for f in "$work"/*.out "$work"/*.err "$work"/*.log; do
    # (A JACK server on a loaded machine reports every late cycle: those
    # lines are counted, not shown, so that its other lines are seen.)
    [ -s "$f" ] && { echo "--- $f"; grep -v " XRun = " "$f" | tail -n 40; summarise_xruns "$f"; }
  done
  exit 1
}

# Runs a command until it succeeds, for at most SECONDS, every
# $poll_step seconds.
poll_step=0.1
poll() {
  local until=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < until)) || return 1
    sleep "$poll_step"
  done
}

# Stops a process started here (by its pid) and waits for it.
stop() {
  kill "$1" 2>/dev/null || true
  wait "$1" 2>/dev/null || true
  forget "$1"
}
# A process started here that has ended and been waited for.
forget() {
  local kept=() pid
  for pid in "${pids[@]}"; do [ "$pid" = "$1" ] || kept+=("$pid"); done
  pids=("${kept[@]}")
}
ended() { ! kill -0 "$1" 2>/dev/null; }

# Xvfb picks a free display and writes its number once it is ready.
start_xvfb() {
  need Xvfb
  # -noreset: else the server resets, dropping root properties, whenever its last client leaves.
  Xvfb -displayfd 3 -screen 0 "${1}x24" -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
  xvfb=$!
  pids+=("$xvfb")
  poll 10 test -s "$work/display" || fail "Xvfb did not start"
  export DISPLAY=":$(head -n1 "$work/display")"
}

# A JACK server on its dummy driver (no sound card), under a name of this
# test's own: its clients find it through JACK_DEFAULT_SERVER; `jack` is its
# pid. Its period is 1024 frames (21 ms): without real-time scheduling, on a
# loaded machine, a short period is late every cycle. Its ports are few (a
# server's shared memory holds a buffer for each it may have: 32 KiB each,
# 64 MiB for the default 2048, all of a container's /dev/shm).
#
# JACK keeps one registry of its servers for the whole machine (in
# /dev/shm), with room for 8, and a server that does not end cleanly keeps
# its room for good: on a machine where many tests have run, or run beside
# this one, no server starts. Where the test may (as root, with unshare and
# nsenter), its JACK server and clients (in_jack COMMAND...) run with a
# /dev/shm of their own, in a mount namespace that a process of the test's
# own holds. Else, where the registry is full, jackd says so and ends, and
# it is started again each second until there is room (a minute at most).
jack=""
jack_ns=()
start_jack() {
  need jackd jack_lsp
  export JACK_NO_AUDIO_RESERVATION=1 JACK_NO_START_SERVER=1  # a client never starts one of its own
  ((${#jack_ns[@]})) || own_shm
  local poll_step=1
  poll 60 try_jack || fail "jackd did not start: $(grep -c "^--- too many JACK servers" "$work/jackd.log") times too many JACK servers on this machine"
}
own_shm() {
  [ "$(id -u)" = 0 ] && have unshare >/dev/null && have nsenter >/dev/null || return 0
  unshare --mount --propagation private sh -c 'mount -t tmpfs -o size=64m tovra-test-shm /dev/shm && exec sleep infinity' \
    2>>"$work/jackd.log" &
  local holder=$!
  pids+=("$holder")
  mounted() { nsenter -t "$holder" -m findmnt -n -o SOURCE /dev/shm 2>/dev/null | grep -qx tovra-test-shm; }
  if poll 10 mounted; then
    jack_ns=(nsenter -t "$holder" -m)
  else
    echo "--- no /dev/shm of the test's own: JACK on the machine's" >>"$work/jackd.log"
    stop "$holder"
  fi
}
# Runs COMMAND... where the JACK server is (its /dev/shm). (A command
# started in the background is started as "${jack_ns[@]}" COMMAND... &, not
# through this function: then $! is its own pid, not that of a subshell
# whose end would leave it running.)
in_jack() { "${jack_ns[@]}" "$@"; }
try_jack() {
  local from
  : >>"$work/jackd.log"
  from=$(($(wc -l <"$work/jackd.log") + 1))
  export JACK_DEFAULT_SERVER="tovra-test-$$-$RANDOM"
  "${jack_ns[@]}" jackd --no-realtime --port-max 128 -d dummy -r 48000 -p 1024 >>"$work/jackd.log" 2>&1 &
  jack=$!
  pids+=("$jack")
  local poll_step=0.1
  poll 10 eval 'in_jack jack_lsp >/dev/null 2>&1 || ended "$jack"'
  in_jack jack_lsp >/dev/null 2>&1 && return 0
  if ended "$jack" && tail -n "+$from" "$work/jackd.log" | grep -q "Too many servers already active"; then
    stop "$jack"
    echo "--- too many JACK servers: jackd again" >>"$work/jackd.log"
    return 1
  fi
  fail "jackd did not start"
}
# Stops the JACK server and starts another (a new name, a new log section).
restart_jack() {
  stop "$jack"
  echo "--- jackd restarted" >>"$work/jackd.log"
  start_jack
}
summarise_xruns() {
  local n
  n=$(grep -c " XRun = " "$1" || true)
  ((n == 0)) || echo "($n late cycles reported)"
}

# A session bus of the test's own; the accessibility bus starts on it when
# first asked for (at-spi2-core's bus launcher).
start_session_bus() {
  need dbus-daemon
  dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus" 2>"$work/bus.log" &
  pids+=($!)
  poll 10 test -s "$work/bus" || fail "the session bus did not start"
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
  export DBUS_SESSION_BUS_ADDRESS
  unset NO_AT_BRIDGE
}

# ---- Windows ------------------------------------------------------------------------------

# The shown windows titled exactly $1 (blanks and all), one id a line.
windows() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | grep -F " \"$1\": " | awk '{ print $1 }'); do
    xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && echo "$id"
  done
  true
}
has_window() { [ -n "$(windows "$1")" ]; }
has_no_window() { [ -z "$(windows "$1")" ]; }
other_window() { windows "$1" | grep -vx "$2" | head -n1; }
has_other_window() { [ -n "$(other_window "$1" "$2")" ]; }
has_no_other_window() { [ -z "$(other_window "$1" "$2")" ]; }
# "W H" and "X Y" of a window.
size_of() { xwininfo -id "$1" | awk '/Width:/ { w = $2 } /Height:/ { h = $2 } END { print w, h }'; }
place_of() { xwininfo -id "$1" | awk '/Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 } END { print x, y }'; }
# Pixels of a window, or of a part of it (WxH+X+Y), as a PNG file.
shot() { import -window "$1" ${3:+-crop "$3"} "$2"; }
# How many pixels differ between two pictures.
differing() { compare -metric AE "$1" "$2" null: 2>&1 || true; }
same_picture() { [ "$(differing "$1" "$2")" = 0 ]; }
# The colour of one pixel as six hex digits.
pixel_at() { convert "$1" -format "%[hex:p{$2,$3}]" info: | cut -c1-6; }
# A part of a window (WxH+X+Y, or all of it) is, or is not, the picture FILE.
shows() { shot "$1" "$work/shows.png" "${3:-}" && same_picture "$work/shows.png" "$2"; }
shows_not() { shot "$1" "$work/shows.png" "${3:-}" && ! same_picture "$work/shows.png" "$2"; }

# ---- tovra show -----------------------------------------------------------------------------

# Starts `tovra ARGS...` in the background (its output in $work/NAME.out and
# .err) and sets `show` to its pid (its own: a signal sent to it is the one it
# gets). TOVRA_WINDOW_CHECK has the window compare every picture it shows
# with the whole form composed afresh (see pictures_were_whole), and answer
# settle marks (see settle). In a sanitizer build, Xlib's own caches leave
# allocations the leak check would report.
start_tovra() {
  local name=$1
  shift
  TOVRA_WINDOW_CHECK=1 ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
    "$tovra" "$@" >"$work/$name.out" 2>"$work/$name.err" &
  show=$!
  shown=$name
  pids+=("$show")
}

# Waits for the window of the last `tovra show` titled exactly TITLE, sets
# `win` to it and waits for its first picture.
await_window() {
  poll 10 has_window "$1" || fail "no window titled \"$1\""
  win=$(windows "$1" | head -n1)
  settle
}

# Waits until the window of the last `tovra show` (or window $1) has handled
# everything sent to it so far and the server shows its picture: the test
# sets a mark on the window (a property), which the window answers with a
# line once all that came before it is done (events reach the window in the
# order the server made them).
marks=0
settle() {
  local w=${1:-$win}
  marks=$((marks + 1))
  xprop -id "$w" -f _TOVRA_SETTLE 32c -set _TOVRA_SETTLE "$marks" || fail "cannot mark window $w"
  poll 20 grep -qx "tovra show: settled $marks" "$work/$shown.err" || fail "the window did not settle (mark $marks)"
}

# No window showed a picture that differs from its form composed whole: no
# change was left out of the rectangles composed again.
pictures_were_whole() {
  if grep -h "otherwise than the form" "$work"/*.err; then fail "a window showed a stale picture"; fi
  if grep -h "did not show a change" "$work"/*.err; then fail "a window left a change unshown"; fi
}
