# What the tests of the reverb screen in real LV2 hosts (jalv's front ends,
# Ardour) share: the bundle that `tovra lv2 bundle` writes from
# examples/ambience/ambience.form for the mda Ambience reverb, the host's
# environment (our UI answering settle marks, the host tap in between the
# host and suil), our UI's window inside the host's, its read-outs compared
# with what `tovra render` draws, and what the host tap heard.
#
# Source it after tests/xvfb_lib.sh with `tovra` and `examples` set; it
# needs the host tap module (lv2_host_tap.cpp, TOVRA_HOST_TAP_MODULE, by
# default beside the tovra program's tests) and skips (77) without it or
# without the plugin. A test of another plugin with a screen of its own
# (echo_test.sh) sets `plugin` and `ui` before, and its screen's geometry
# after (form_height, slider_top, port_of); what it uses here is what does
# not depend on the reverb: the host, our UI's window, settle marks, jalv's
# menus and the host tap.

plugin=${plugin:-http://drobilla.net/plugins/mda/Ambience}
ui=${ui:-urn:tovractl:lv2ui:$plugin}
tap_module=${TOVRA_HOST_TAP_MODULE:-$(dirname "$tovra")/tests/libtovra_host_tap.so}
wm_close=${TOVRA_WM_CLOSE:-$(dirname "$tovra")/tests/tovra_wm_close}
[ -f "$tap_module" ] || { echo "SKIPPED: no host tap module at $tap_module (the normal build makes it)"; exit 77; }
[ -x "$wm_close" ] || { echo "SKIPPED: no tovra_wm_close at $wm_close (the normal build makes it)"; exit 77; }
need xdotool xwininfo xprop import compare convert lv2info
lv2info "$plugin" >/dev/null 2>&1 || { echo "SKIPPED: $plugin is not installed (mda-lv2) or not on LV2_PATH"; exit 77; }

# The screen's geometry, in its pixels: each labelled slider's top (its
# read-out 4 below, 90x16 at 250; its slider line 32 below, from 24 to
# 337), and Reset.
declare -A slider_top=([size]=59 [hf_damp]=115 [mix]=171 [output]=227)
declare -A port_of=([size]=0 [hf_damp]=1 [mix]=2 [output]=3)
declare -A default_of=([size]=0.7 [hf_damp]=0.7 [mix]=0.9 [output]=0.5)
form_width=360
form_height=325
reset_at="310 304"

# The bundle, on an LV2 path of its own before the system's (with what
# else the test put in $work/lv2).
make_bundle() {
  mkdir -p "$work/lv2"
  "$tovra" lv2 bundle "$plugin" --form "$examples/ambience/ambience.form" -o "$work/lv2/ambience.lv2" \
    >"$work/bundle.log" 2>&1 || fail "tovra lv2 bundle"
  export LV2_PATH="$work/lv2:/usr/lib/lv2"
}

# Runs a host (COMMAND...) in the background with our UI answering settle
# marks (TOVRA_WINDOW_CHECK), the host tap preloaded (its lines in
# $work/tap.log) and its output in $work/host.log; sets `host` to its pid.
# The hosts' own libraries are not ours: no leak check.
tap=""
host_command=()
start_host() {
  host_command=("$@")
  tap="$work/tap.log"
  : >"$tap"
  TOVRA_WINDOW_CHECK=1 TOVRA_HOST_TAP="$tap" LD_PRELOAD="$tap_module" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" "${jack_ns[@]}" "$@" >"$work/host.log" 2>&1 &
  host=$!
  pids+=("$host")
}

# A host that ended because its JACK client was refused: the JACK server,
# not real-time and on a loaded machine, can miss the cycle that admits a
# new client. jalv says so and ends (and then crashes in its own clean-up).
refused_by_jack() {
  [ -n "$jack" ] && ended "$host" && grep -q "Failed to connect to audio system\|Cannot open .* client" "$work/host.log"
}

# Our UI's window: the window without children and without a name of the
# form's height (the host sets the width: jalv the form's, Ardour its own),
# whichever host window holds it.
find_ui_window() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | awk -v h="$form_height" \
    '$2 == "(has" && $3 == "no" && $4 == "name):" && $6 ~ "^[0-9]+x" h "\\+" { print $1 }'); do
    xwininfo -children -id "$id" 2>/dev/null | grep -q '^ *0 children' && echo "$id"
  done | tail -n1
}
has_ui_window() { uiwin=$(find_ui_window) && [ -n "$uiwin" ]; }
# Waits for our UI inside the host; a host that JACK refused is started
# again, with a new JACK server, twice at most (each time in the log).
await_ui() {
  local try
  ui_or_refused() { has_ui_window || refused_by_jack; }
  for try in 1 2 3; do
    poll "${1:-20}" ui_or_refused || fail "no TovraCtl UI window inside the host"
    refused_by_jack || break
    ((try < 3)) || fail "the JACK server refused the host three times"
    echo "the JACK server refused the host's client (try $try): a new server and the host again"
    cp "$work/host.log" "$work/refused-$try.log"
    wait "$host" 2>/dev/null || true
    forget "$host"
    restart_jack
    start_host "${host_command[@]}"
  done
  settle_ui
}

# Waits until our UI has taken all input sent so far (at the host's idle
# calls): a mark set on its window, answered in the order events come.
settle_ui() {
  marks=$((marks + 1))
  xprop -id "$uiwin" -f _TOVRA_SETTLE 32c -set _TOVRA_SETTLE "$marks" || fail "cannot mark the UI's window"
  poll 30 grep -qx "tovra lv2 ui: settled $marks" "$work/host.log" || fail "the UI did not settle (mark $marks)"
}

# ---- jalv's menus and its saved state ----------------------------------------------------

# The viewable top-level windows, one id a line (jalv's menus are some).
tops() {
  local id
  for id in $(xwininfo -root -children 2>/dev/null | awk '/^ +0x/ { print $1 }'); do
    xwininfo -id "$id" 2>/dev/null | grep -q "Map State: IsViewable" && echo "$id"
  done
  true
}
# Opens a menu of jalv's menu bar at X Y (again where a loaded machine was
# slow to show it) and clicks its item at X Y; true once CHECK holds.
choose() {
  local menu=$1 item=$2 check=$3 try before
  menu_open() { [ -n "$(tops | grep -vxF "$before")" ]; }
  for try in 1 2 3; do
    before=$(tops)
    xdotool mousemove $menu click 1
    poll 10 menu_open || continue  # the menu, a window of its own
    xdotool mousemove $item click 1
    ! poll 6 "$check" || return 0
    xdotool key Escape  # a menu left open
  done
  return 1
}

# Saves jalv.gtk3's state into DIR through its File > Save dialog.
save_state() {
  local dialog="" try
  dialog_of() { dialog=$(xdotool search --onlyvisible --name "Save State" 2>/dev/null | head -n1 || true); [ -n "$dialog" ]; }
  choose "19 12" "46 37" dialog_of || fail "jalv opened no Save State dialog"
  xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  xdotool type --delay 10 "$1"
  # GTK takes the Return sent to the dialog's window (with no window
  # manager, the focus does not always follow); while it still looks the
  # typed folder up, it lets a Return pass: one more, until the dialog goes,
  # which jalv closes once the state is written.
  for try in 1 2 3 4 5 6 7 8 9 10; do
    xdotool key --window "$dialog" Return 2>/dev/null || true
    ! poll 2 eval '! dialog_of' || break
  done
  dialog_of && fail "the Save State dialog stayed open"
  [ -s "$1/state.ttl" ] || fail "jalv saved no state into $1"
}
# A port's value in a saved state: FILE SYMBOL.
port_value() { awk -v s="\"$2\"" '$1 == "lv2:symbol" && $2 == s { getline; print $2; exit }' "$1"; }

# ---- The read-outs -------------------------------------------------------------------------

# The four read-outs as the form draws them at VALUES ("size 0.25 mix 0.5";
# the others at the form's own values), drawn by `tovra render`.
readout_pictures() {
  local args=() sym val
  set -- $1
  while (($#)); do
    sym=$1 val=$2
    shift 2
    args+=(-e "s/\"symbol\": \"$sym\", \(\"name\": \"[^\"]*\", \"minimum\": 0, \"maximum\": 1, \"default\": [0-9.]*\), \"value\": [0-9.]*/\"symbol\": \"$sym\", \1, \"value\": $val/")
  done
  sed "${args[@]}" "$examples/ambience/ambience.form" >"$work/expected.form"
  "$tovra" render "$work/expected.form" -o "$work/expected.png" >/dev/null || fail "tovra render"
  for sym in "${!slider_top[@]}"; do
    convert "$work/expected.png" -crop "90x16+250+$((slider_top[$sym] + 4))" +repage "$work/want-$sym.png"
  done
}
readouts_shown() {
  local sym
  shot "$uiwin" "$work/screen.png" || return 1
  for sym in "${!slider_top[@]}"; do
    convert "$work/screen.png" -crop "90x16+250+$((slider_top[$sym] + 4))" +repage "$work/got-$sym.png"
    same_picture "$work/want-$sym.png" "$work/got-$sym.png" || return 1
  done
}
# Polls the screen (the UI draws at the host's next idle call) until every
# read-out is, pixel for pixel, what the form draws at VALUES (all four
# given).
expect_readouts() {
  readout_pictures "$1"
  poll 20 readouts_shown || fail "the screen's read-outs are not the form's at $1"
}

# The area of our UI's window beyond the form (to its right and below it)
# is all the form's back colour (that of the form's own background at 5,300).
filled() {
  local w h back
  read -r w h <<<"$(size_of "$uiwin")"
  shot "$uiwin" "$work/wide.png" || return 1
  back=$(pixel_at "$work/wide.png" 5 300)
  one_colour() {
    convert "$work/wide.png" -crop "$1" +repage "$work/beyond.png" &&
      [ "$(convert "$work/beyond.png" -format %k info:)" = 1 ] && [ "$(pixel_at "$work/beyond.png" 0 0)" = "$back" ]
  }
  ((w <= form_width)) || one_colour "$((w - form_width))x$h+$form_width+0" || return 1
  ((h <= form_height)) || one_colour "${w}x$((h - form_height))+0+$form_height"
}

# ---- Input ---------------------------------------------------------------------------------

# A drag on a labelled slider's line by DX pixels from X, in steps.
drag() {
  local y=$((slider_top[$1] + 32)) x=$2 dx=$3
  xdotool mousemove --window "$uiwin" "$x" "$y" mousedown 1
  xdotool mousemove --window "$uiwin" $((x + dx / 2)) "$y"
  xdotool mousemove --window "$uiwin" $((x + dx)) "$y" mouseup 1
}
# A drag on SYMBOL's slider line pressed right after a click there (in one
# xdotool call: well within the 500 ms of a double click), by DX pixels
# from X; true when it wrote the port at least 0.1 away from BEFORE (its
# value until then). Sets `value_now` to the port's value after it.
drag_after_click() {
  local sym=$1 x=$2 dx=$3 before=$4 y=$((slider_top[$1] + 32)) from
  from=$(($(tap_count) + 1))
  xdotool mousemove --window "$uiwin" "$x" "$y" click 1 mousedown 1 \
    mousemove --window "$uiwin" $((x + dx / 2)) "$y" mousemove --window "$uiwin" $((x + dx)) "$y" mouseup 1
  settle_ui
  value_now=$(last_write "${port_of[$sym]}" "$from")
  [ -n "$value_now" ] || value_now=$before
  awk -v a="$value_now" -v b="$before" 'BEGIN { exit !(a - b >= 0.1 || b - a >= 0.1) }'
}
click_reset() {
  set -- $reset_at
  xdotool mousemove --window "$uiwin" "$1" "$2" click 1
}

# ---- Known faults ---------------------------------------------------------------------------

# Where our UI still differs from what a user of the host expects, the test
# names the check in known_faults. Such a check that fails prints "KNOWN
# FAULT" and the test goes on; once it holds, it prints "FIXED" (take it
# off the list: from then on it holds or fails the test). Any other check
# that fails fails the test; TOVRA_HOST_FAULTS=fail makes the known faults
# fail it too.
known_faults=()
faults=0
# check NAME CLAIM COMMAND...: what CLAIM says holds when COMMAND succeeds.
check() {
  local name=$1 claim=$2 known=0 k
  shift 2
  for k in "${known_faults[@]}"; do [ "$k" = "$name" ] && known=1; done
  if "$@"; then
    ((known)) && echo "FIXED: $name: $claim (take it off known_faults)"
    return 0
  fi
  ((known)) && [ "${TOVRA_HOST_FAULTS:-}" != fail ] || fail "$name: not so: $claim"
  echo "KNOWN FAULT: $name: not so: $claim"
  faults=$((faults + 1))
}

# ---- What the host heard (the host tap) ----------------------------------------------------

tap_has() { grep -qx "$1" "$tap"; }
# The lines the tap wrote since line N (1-based), and how many it has.
tap_since() { tail -n "+$1" "$tap"; }
tap_count() { wc -l <"$tap"; }
# The last value the UI wrote to PORT in the lines from N on; empty if none.
last_write() { tap_since "$2" | awk -v p="$1" '$1 == "write" && $2 == p && NF == 3 { v = $3 } END { print v }'; }
# The ports the UI wrote in the lines from N on, one a line, sorted.
written_ports() { tap_since "$1" | awk '$1 == "write" { print $2 }' | sort -un; }
# The ports whose touch the UI began and did not end, from line N on.
open_touches() {
  tap_since "$1" | awk '$1 == "touch" && $3 == "begin" { open[$2] = 1 } $1 == "touch" && $3 == "end" { delete open[$2] }
    END { for (p in open) print p }'
}
# A number within 1e-4 of another.
near() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a != "" && b != "" && a - b < 1e-4 && b - a < 1e-4) }'; }
# A number in [LO, HI).
within() { awk -v v="$1" -v lo="$2" -v hi="$3" 'BEGIN { exit !(v != "" && v >= lo && v < hi) }'; }

# Checks that a drag on SYMBOL from line N of the tap wrote that port alone,
# ending in [LO, HI); echoes the last value written.
dragged_value() {
  local sym=$1 from=$2 lo=$3 hi=$4 v
  [ "$(written_ports "$from")" = "${port_of[$sym]}" ] ||
    fail "the drag on $sym wrote ports $(written_ports "$from" | tr '\n' ' ')(tap: $(tap_since "$from" | tr '\n' ';'))"
  v=$(last_write "${port_of[$sym]}" "$from")
  within "$v" "$lo" "$hi" || fail "the drag on $sym ended at \"$v\", not in [$lo, $hi)"
  echo "$v"
}

# Checks that Reset (from line N of the tap) wrote the default of each of
# SYMBOLS (the ports away from their defaults), and no other value
# (a port already at its default may be written again or not).
reset_wrote_defaults() {
  local from=$1 sym v port
  shift
  for sym in "$@"; do
    v=$(last_write "${port_of[$sym]}" "$from")
    near "$v" "${default_of[$sym]}" || fail "Reset wrote $sym = \"$v\", not its default ${default_of[$sym]}"
  done
  for sym in "${!port_of[@]}"; do
    port=${port_of[$sym]}
    tap_since "$from" | awk -v p="$port" -v d="${default_of[$sym]}" \
      '$1 == "write" && $2 == p && ($3 - d > 1e-4 || d - $3 > 1e-4) { bad = 1 } END { exit bad }' ||
      fail "Reset wrote $sym = $(last_write "$port" "$from"), not its default ${default_of[$sym]}"
  done
}
