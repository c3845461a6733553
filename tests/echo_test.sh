#!/usr/bin/env bash
# The example effect (examples/plugin) as a plugin developer builds it and a
# user runs it. The package is installed into a temporary prefix, and
# examples/plugin configured against it as an outside project
# (find_package(TovraCtl), its warnings errors), built and installed into
# an LV2 path of the test's own; its two libraries export their
# descriptors alone. Then:
#
#   echo_test.sh dsp BUILD_DIR SOURCE_DIR DSP_TESTS
#     its sound through lilv (DSP_TESTS: echo_dsp_test.cpp);
#   echo_test.sh jalv BUILD_DIR SOURCE_DIR TOVRA
#     its screen in jalv.gtk3 on a JACK server's dummy driver under Xvfb,
#     with what the UI writes read from the host tap (lv2_host_lib.sh):
#     1. jalv starts at the values of a preset of this test's own: the
#        sliders' read-outs are kept, as the preset's look;
#     2. xdotool drags Time: the UI writes the time port alone (and leaves
#        no gesture open, where the host takes them), its read-out alone
#        changes, and jalv's saved state holds it;
#     3. the preset chosen in jalv's Presets menu moves Time back: the
#        read-outs are those of the start, and the UI writes nothing back;
#     4. the meter: empty while the input is silent, lit once a tone (a JACK
#        client, jack_simple_client) plays into the plugin, empty again
#        once it is disconnected;
#     5. the state saved in 2, loaded by a new jalv (-l): the read-outs are
#        those after the drag.
#
# Every process started here is stopped by its id. Exits 77 (skipped) where
# a tool, jalv.gtk3 or the host tap is missing.
set -euo pipefail
mode=$1 build=$2 source=$3 tool=$4

source "$(dirname "$0")/xvfb_lib.sh"

plugin=urn:tovractl:examples:echo
ui=urn:tovractl:examples:echo#ui

# ---- The example, built as an outside project -------------------------------------------

build_example() {
  need cmake ninja nm
  cmake --install "$build" --prefix "$work/prefix" >"$work/install.log" 2>&1 || fail "the package does not install"
  CXXFLAGS="-Wall -Wextra -Werror" cmake -S "$source/examples/plugin" -B "$work/echo" -G Ninja \
    -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_INSTALL_PREFIX="$work" -DLV2_INSTALL_DIR=lv2 \
    >"$work/configure.log" 2>&1 || fail "examples/plugin does not configure against the installed package"
  cmake --build "$work/echo" >"$work/make.log" 2>&1 || fail "examples/plugin does not build"
  cmake --install "$work/echo" >"$work/echo-install.log" 2>&1 || fail "examples/plugin does not install"
  rm -f "$work"/{install,configure,make,echo-install}.log
  local bundle=$work/lv2/echo.lv2 file
  for file in manifest.ttl echo.ttl echo_ui.ttl echo.so echo_ui.so; do
    [ -f "$bundle/$file" ] || fail "the installed bundle has no $file"
  done
  exports_only "$bundle/echo.so" lv2_descriptor
  exports_only "$bundle/echo_ui.so" lv2ui_descriptor
  export LV2_PATH=$work/lv2
}
# LIBRARY defines SYMBOL and nothing else (but the linker's own marks):
# TovraCtl inside the UI library stays its own.
exports_only() {
  local names
  names=$(nm -D --defined-only --format=posix "$1" | awk '$1 !~ /^(_edata|_end|__bss_start)$/ { print $1 }' | tr '\n' ' ')
  [ "$names" = "$2 " ] || fail "$(basename "$1") exports $names, not $2 alone"
}

# ---- Its sound ------------------------------------------------------------------------------

if [ "$mode" = dsp ]; then
  build_example
  "$tool" || fail "the example's sound through lilv"
  exit 0
fi
[ "$mode" = jalv ] || { echo "usage: $0 dsp|jalv BUILD_DIR SOURCE_DIR TOOL"; exit 2; }

# ---- Its screen in jalv.gtk3 ------------------------------------------------------------------

tovra=$tool
examples=$source/examples
need jalv.gtk3 jack_simple_client jack_connect jack_disconnect
build_example
source "$(dirname "$0")/lv2_host_lib.sh"

# The screen's geometry (echo_ui.cpp), in its pixels: each slider's top
# (its read-out 4 below, 88x16 at 230; its line 32 below), the meter.
form_height=241
declare -A slider_top=([time]=8 [feedback]=64 [tone]=120 [mix]=176)
declare -A port_of=([time]=4 [feedback]=5 [tone]=6 [mix]=7)
meter=24x225+337+8
meter_back=202020 meter_green=00C000

# The preset, on the LV2 path beside the bundle; jalv starts at its values.
preset_values="time 0.12 feedback 0.2 tone 3000 mix 0.5"
mkdir -p "$work/lv2/echo-presets.lv2"
cat >"$work/lv2/echo-presets.lv2/manifest.ttl" <<EOF
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .

<urn:tovractl:test:slapback>
  a pset:Preset ;
  lv2:appliesTo <$plugin> ;
  rdfs:label "Slapback" ;
  lv2:port [ lv2:symbol "time" ; pset:value 0.12 ] , [ lv2:symbol "feedback" ; pset:value 0.2 ] ,
    [ lv2:symbol "tone" ; pset:value 3000 ] , [ lv2:symbol "mix" ; pset:value 0.5 ] .
EOF
start_controls=()
set -- $preset_values
while (($#)); do
  start_controls+=(-c "$1=$2")
  shift 2
done

# jalv.gtk3 with our screen, under a JACK name of its own (echo:in_l ...).
start_jalv() {
  start_host timeout 120 jalv.gtk3 --jack-name echo -x -U "$ui" "$@" "$plugin"
  await_ui
  poll 10 has_window "TovraCtl Echo" || fail "jalv shows no window titled \"TovraCtl Echo\""
  top=$(windows "TovraCtl Echo" | head -n1)
}
# The four read-outs (the values as the sliders show them), kept as
# NAME-SYMBOL.png, or compared with those kept (the screen drawn at the
# host's next idle call; the thumbs' hover and focus looks aside).
keep_readouts() {
  local sym
  shot "$uiwin" "$work/screen.png" || fail "cannot take a picture of the UI"
  for sym in "${!slider_top[@]}"; do
    convert "$work/screen.png" -crop "88x16+230+$((slider_top[$sym] + 4))" +repage "$work/$1-$sym.png"
  done
}
readouts_are() {
  local sym
  shot "$uiwin" "$work/screen.png" || return 1
  for sym in "${!slider_top[@]}"; do
    convert "$work/screen.png" -crop "88x16+230+$((slider_top[$sym] + 4))" +repage "$work/now-$sym.png"
    same_picture "$work/$1-$sym.png" "$work/now-$sym.png" || return 1
  done
}
start_shown() { readouts_are start; }
# Where jalv saves its state into DIR, it holds VALUES ("time 0.1 mix 0.5").
state_holds() {
  local dir=$1 v
  save_state "$dir"
  set -- $2
  while (($#)); do
    v=$(port_value "$dir/state.ttl" "$1")
    near "$v" "$2" || fail "jalv's saved state holds $1 = \"$v\", not $2"
    shift 2
  done
}
# The meter shows nothing (all its back colour), or a level (green at its bottom).
meter_empty() {
  shot "$uiwin" "$work/meter.png" "$meter" &&
    [ "$(convert "$work/meter.png" -format %k info:)" = 1 ] && [ "$(pixel_at "$work/meter.png" 0 0)" = "$meter_back" ]
}
meter_lit() { shot "$uiwin" "$work/meter.png" "$meter" && [ "$(pixel_at "$work/meter.png" 12 222)" = "$meter_green" ]; }

# A JACK client of its own playing a sine (jack_simple_client "tone",
# its ports tone:output1 and 2) where the JACK server is (its own pid, not through in_jack);
# started again where the server refused it (see refused_by_jack in
# lv2_host_lib.sh). Sets `tone` to its pid.
start_tone() {
  local try
  has_tone() { in_jack jack_lsp 2>/dev/null | grep -qx tone:output1; }
  tone_or_ended() { has_tone || ended "$tone"; }
  for try in 1 2 3; do
    "${jack_ns[@]}" jack_simple_client tone >>"$work/tone.log" 2>&1 &
    tone=$!
    pids+=("$tone")
    poll 20 tone_or_ended
    ! has_tone || return 0
    stop "$tone"
    echo "jack_simple_client made no port (try $try)"
  done
  fail "jack_simple_client made no port in three tries"
}

# ---- The steps ------------------------------------------------------------------------------

# 1. The start values, which are the preset's.
started_at_the_preset() {
  start_jalv "${start_controls[@]}"
  keep_readouts start
}

# 2. A drag on Time (at 0.12 s), 80 pixels to the left; sets `time_written`
# to the value written.
drag_saved_in_the_state() {
  local from sym
  from=$(($(tap_count) + 1))
  drag time 156 -80
  settle_ui
  time_written=$(dragged_value time "$from" 0.01 0.1)
  [ -z "$(open_touches "$from")" ] || fail "the drag left a gesture open on ports $(open_touches "$from" | tr '\n' ' ')"
  poll 10 eval '! start_shown' || fail "the read-outs are the same after the drag to $time_written s"
  keep_readouts dragged
  ! same_picture "$work/start-time.png" "$work/dragged-time.png" || fail "the drag to $time_written s left Time's read-out"
  for sym in feedback tone mix; do
    same_picture "$work/start-$sym.png" "$work/dragged-$sym.png" || fail "the drag on Time changed the read-out of $sym"
  done
  state_holds "$work/state" "time $time_written feedback 0.2 tone 3000 mix 0.5"
}

# 3. The preset, chosen in jalv's Presets menu.
preset_moves_the_slider() {
  local from
  from=$(($(tap_count) + 1))
  choose "60 12" "100 88" start_shown || fail "the preset chosen in jalv's Presets menu did not reach the screen"
  settle_ui
  [ -z "$(written_ports "$from")" ] ||
    fail "the UI wrote back the values jalv sent: $(tap_since "$from" | grep write | tr '\n' ';')"
}

# 4. The meter, with the input silent and with a tone playing into it.
meter_follows_the_sound() {
  poll 20 meter_empty || fail "the meter shows a level while the plugin's input is silent"
  start_tone
  in_jack jack_connect tone:output1 echo:in_l || fail "cannot connect the tone to the plugin's input"
  poll 20 meter_lit || fail "the meter shows no level while a tone plays into the plugin"
  in_jack jack_disconnect tone:output1 echo:in_l || fail "cannot disconnect the tone"
  poll 20 meter_empty || fail "the meter still shows a level once the tone is disconnected"
  stop "$tone"
}

# 5. jalv closed, and the state saved in 2 loaded by a new one.
state_restored() {
  local status=0
  "$wm_close" "$top" || fail "cannot close jalv's window"
  poll 30 ended "$host" || fail "jalv did not end when its window was closed"
  wait "$host" || status=$?
  forget "$host"
  ((status == 0)) || fail "jalv ended with status $status when its window was closed"
  mv "$work/host.log" "$work/first-host.log"
  start_jalv -l "$work/state"
  poll 20 readouts_are dragged || fail "the state saved after the drag is not on the screen of a new jalv"
}

start_xvfb 800x600
start_jack
start_session_bus  # GTK keeps its settings through it
export NO_AT_BRIDGE=1
started_at_the_preset
drag_saved_in_the_state
preset_moves_the_slider
meter_follows_the_sound
state_restored
grep -h "Echo UI" "$work"/*host.log && fail "the UI logged a problem"
echo "echo in jalv.gtk3: passed (the drag wrote time $time_written s, the state held it, the preset moved it back, the meter lit with a tone, the state came back)"
