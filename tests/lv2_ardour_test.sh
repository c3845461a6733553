#!/usr/bin/env bash
# The reverb screen in Ardour, where most Linux users meet a plugin's UI:
# Ardour (7 in Debian 12) under Xvfb on its own "None (Dummy)" audio
# backend, with a session made here from the command line (by ardour7-lua,
# the Lua interpreter of Ardour's major version) holding one track with the
# mda Ambience reverb, whose TovraCtl UI (the bundle `tovra lv2 bundle`
# writes from examples/ambience/ambience.form) Ardour opens with the
# session. The session automates Size (a ramp from 25 % to 50 % over the
# first second, played back).
#
#   lv2_ardour_test.sh [--scale 2] TOVRA EXAMPLES [SHOTS_DIR]
#
# 0. Ardour opens the plugin's window with our UI, whose read-outs are
#    the session's values (Size at its automation's start), each what
#    `tovra render` draws for the form at that value. Space typed into the
#    plugin's window runs Ardour's transport.
# 1. A drag on Mix: the UI wraps it in one touch of the host (begun and
#    ended), writes the mix port alone, shows the value; the session Ardour
#    saves then (Ctrl+S) holds it.
# 2. Reset: the UI writes every default and shows them; the session holds
#    them for the ports the automation does not play.
# 3. Host automation: Space (in Ardour's window) starts the transport; the
#    automation moves Size, and the read-out follows to 50 %; Space again
#    stops it, and back at the start (Home) the read-out shows 25 %.
# 4. A drag on Mix pressed right after a click on it (as quick as a double
#    click) writes the port.
# 5. Space with our UI holding the keyboard focus, and once the plugin's
#    window has it back, starts Ardour's transport, as it did in 0.
# 6. The area of the window beyond the form, at Ardour's size and after a
#    resize, is the form's back colour.
# 7. The plugin's window closed (as by a window manager's close button)
#    during a drag: Ardour frees the UI and goes on, and the UI ends the
#    host's touch it began.
#
# With --scale 2, Ardour runs at its own scale of 200 % (its font scale in
# its settings, which it tells the UI as ui:scaleFactor), and the test
# checks what a scale changes instead:
# S1. The UI shows the session's values with every pixel of the form a
#     2 x 2 block (`tovra render --scale 2`, pixel for pixel), in a plugin
#     window that holds it at that size and not much taller.
# S2. A drag on Mix at its place at scale 2 writes the mix port.
# S3. The plugin's window made larger: the area beyond the form at scale 2
#     is the form's back colour.
#
# A check our UI does not pass yet is named in known_faults below (`check`
# in lv2_host_lib.sh): reported without failing the test until it is
# fixed. There are none now.
#
# What the UI and Ardour say to each other is read from the host tap
# (lv2_host_tap.cpp, between Ardour and suil). With SHOTS_DIR, pictures of
# the screen are kept there. Every process started here is stopped by its
# id. Exits 77 (skipped) when Ardour, a tool or the plugin is missing.
set -euo pipefail

ui_scale=1
[ "${1:-}" != --scale ] || { ui_scale=$2 && shift 2; }
tovra=$1
examples=$2
shots=${3:-}

source "$(dirname "$0")/xvfb_lib.sh"
source "$(dirname "$0")/lv2_host_lib.sh"
need ardour
((ui_scale == 1 || ui_scale == 2)) || fail "--scale takes 1 or 2, not $ui_scale"
form_height=$((form_height * ui_scale))  # our UI's window is found by it
# Ardour's major version names its Lua interpreter and its settings.
lua=$(compgen -c ardour | grep -xE 'ardour[0-9]+-lua' | sort -V | tail -n1)
[ -n "$lua" ] || { echo "SKIPPED: no ardourN-lua beside ardour (Debian's ardour package has it)"; exit 77; }
major=${lua//[!0-9]/}

known_faults=()
keep_shot() { [ -z "$shots" ] || import -window root "$shots/ardour-$1.png"; }
[ -z "$shots" ] || mkdir -p "$shots"
started=$SECONDS

make_bundle

# Ardour's settings of this test's own: been here before (no first-run
# wizard), no memory-lock warning, the dummy backend shown and started.
export XDG_CONFIG_HOME="$work/config" HOME="$work/home"
settings=$XDG_CONFIG_HOME/ardour$major
mkdir -p "$settings" "$HOME"
: >"$settings/.a$major"
cat >"$settings/instant.xml" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<instant><no-memory-warning/></instant>
EOF
# Ardour's scale: its font scale, 1024 times the percentage.
cat >"$settings/ui_config" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <UI>
    <Option name="font-scale" value="$((1024 * 100 * ui_scale))"/>
  </UI>
</Ardour>
EOF
cat >"$settings/config" <<'EOF'
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="hide-dummy-backend" value="0"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="" device="Silence" input-device="" output-device="" sample-rate="48000"
               buffer-size="1024" n-periods="2" input-latency="0" output-latency="0" active="1" use-buffered-io="0"
               midi-option="" lru="1"><MIDIDevices/></State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF

# The session: a mono track "Verb" with the reverb, Size automated and
# played back; Ardour opens the plugin's window (a window of the session's
# user interface state, named after the route and the processor) with it.
session=$work/session
cat >"$work/make-session.lua" <<EOF
assert(AudioEngine:set_backend("None (Dummy)", "", ""), "no dummy backend")
assert(create_session("$session", "reverb", 48000), "no session")
local track = Session:new_audio_track(1, 2, nil, 1, "Verb", ARDOUR.PresentationInfo.max_order,
                                      ARDOUR.TrackMode.Normal, true):front()
local reverb = ARDOUR.LuaAPI.new_plugin(Session, "$plugin", ARDOUR.PluginType.LV2, "")
assert(not reverb:isnil(), "no plugin $plugin")
assert(track:add_processor_by_index(reverb, 0, nil, true) == 0, "the plugin is not on the track")
local _, size = ARDOUR.LuaAPI.plugin_automation(reverb, 0)
size:add(Temporal.timepos_t(0), 0.25, false, false)
size:add(Temporal.timepos_t(48000), 0.5, false, false)
size:add(Temporal.timepos_t(48000 * 3600), 0.5, false, false)
reverb:to_insert():to_automatable():automation_control(
  Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, 0), false):set_automation_state(ARDOUR.AutoState.Play)
print("window P-" .. track:to_stateful():id():to_s() .. "-" .. reverb:to_stateful():id():to_s())
Session:save_state("", false, false, false, false, false)
close_session()
EOF
timeout 120 "$lua" "$work/make-session.lua" >"$work/make-session.log" 2>&1 || fail "$lua made no session"
window=$(awk '$1 == "window" { print $2 }' "$work/make-session.log")
[ -n "$window" ] && [ -s "$session/reverb.ardour" ] || fail "$lua made no session"
# The session was made on the dummy backend under another name: no hint of
# a changed device. The plugin's window at 700,120, away from the main
# window's transport bar (there is no window manager to place it).
sed -i -e '/<EngineHints /d' \
  -e "s|</Session>|<Extra><UI><Window name=\"$window\" visible=\"1\" x-off=\"700\" y-off=\"120\" x-size=\"392\" y-size=\"359\" custom-ui=\"1\"/></UI></Extra></Session>|" \
  "$session/reverb.ardour"
made=$SECONDS

start_xvfb 1600x1000
start_host ardour -n -a "$session/reverb.ardour"
poll 120 has_window "reverb - Ardour" || fail "Ardour showed no session window"
main=$(windows "reverb - Ardour")
plugin_title="Verb: MDA Ambience (by David Robillard) [LV2]"
poll 60 has_window "$plugin_title" || fail "Ardour did not open the plugin's window"
plugin_window=$(windows "$plugin_title")
await_ui 60
shown=$SECONDS
tap_has "instantiate $ui" || fail "Ardour did not make our UI"

if ((ui_scale == 2)); then
  # ---- S1. The session's values at scale 2, in a window of that size:
  # Size's read-out, and the form below Size (Ardour's automation puts Size
  # at 0.2514, whose thumb lies a pixel from 0.25's).
  readout_pictures "size 0.25 hf_damp 0.7 mix 0.9 output 0.5"
  "$tovra" render "$work/expected.form" --scale 2 -o "$work/want2.png" >/dev/null || fail "tovra render --scale 2"
  below_size=720x$((650 - 2 * slider_top[hf_damp]))+0+$((2 * slider_top[hf_damp]))
  size_readout=180x32+500+$((2 * (slider_top[size] + 4)))
  convert "$work/want2.png" -crop "$below_size" +repage "$work/want-below.png"
  convert "$work/want2.png" -crop "$size_readout" +repage "$work/want-size.png"
  at_scale_2() { shows "$uiwin" "$work/want-below.png" "$below_size" && shows "$uiwin" "$work/want-size.png" "$size_readout"; }
  settle_ui
  poll 20 at_scale_2 || {
    [ -z "$shots" ] || shot "$uiwin" "$shots/ardour-scale2-shown.png"
    fail "at scale 2 the UI is not the form at scale 2 ($(differing "$work/shows.png" "$work/want-below.png") pixels differ below Size)"
  }
  read -r pw ph < <(size_of "$plugin_window")
  ((ph < 650 + 200)) || fail "at scale 2 Ardour's plugin window is ${pw}x$ph for a 720x650 UI"
  keep_shot scale2
  # ---- S2. A drag on Mix (at 90 %) at its place at scale 2.
  from=$(($(tap_count) + 1))
  x=$((2 * 274)) y=$((2 * (slider_top[mix] + 32)))
  xdotool mousemove --window "$uiwin" "$x" "$y" mousedown 1 mousemove --window "$uiwin" $((x - 100)) "$y" \
    mousemove --window "$uiwin" $((x - 200)) "$y" mouseup 1
  settle_ui
  mix=$(dragged_value mix "$from" 0 0.85)
  # ---- S3. A larger window, filled.
  ui_size=$(size_of "$uiwin")
  xdotool windowsize "$plugin_window" 1000 900
  grown() { [ "$(size_of "$uiwin")" != "$ui_size" ]; }
  poll 10 grown || fail "our UI's window kept its size when Ardour's plugin window grew"
  settle_ui
  form_width=720
  filled || fail "at scale 2, resized to $(size_of "$uiwin" | tr ' ' x), our UI does not show the area beyond the form in the form's back colour"
  grep -i "TovraCtl UI" "$work/host.log" && fail "the UI logged a problem"
  echo "Ardour test at scale 2 passed: the UI at 720x650 in a plugin window of ${pw}x$ph, the drag wrote mix $mix, a larger window filled, all done in $((SECONDS - started)) s"
  exit 0
fi
keep_shot 0-open

# Ardour saves the session (Ctrl+S in its window); SYMBOL VALUE... are what
# the session then holds for the plugin's ports.
session_holds() {
  local sym v
  while (($#)); do
    v=$(sed -n "s|.*<Port symbol=\"$1\" value=\"\([^\"]*\)\"/>.*|\1|p" "$session/reverb.ardour")
    near "$v" "$2" || return 1
    shift 2
  done
}
save_session() {
  local before
  before=$(stat -c %i.%y "$session/reverb.ardour")
  ardour_keys ctrl+s
  poll 20 eval '[ "$(stat -c %i.%y "$session/reverb.ardour")" != "$before" ] && session_holds '"$*" ||
    fail "the session Ardour saved does not hold $*: $(grep -o '<Port symbol="[a-z_]*" value="[^"]*"' "$session/reverb.ardour" | tr '\n' ' ')"
}

# Ardour's transport rolls: its Play button (at 160,40 of its window) is lit
# green.
rolling() {
  shot "$main" "$work/play.png" 1x1+160+40 || return 1
  local rgb=$(pixel_at "$work/play.png" 0 0)
  ((16#${rgb:2:2} > 16#${rgb:0:2} + 40))
}
stopped() { ! rolling; }
# Types KEYS into Ardour's window, one xdotool call a key (Ardour misses
# the second of two keys sent in one).
ardour_keys() {
  local k
  xdotool windowfocus "$main"
  for k in "$@"; do xdotool key "$k"; done
}

# Starts the transport with Space typed into WINDOW (Ardour's plugin
# windows pass the keys they do not use on to Ardour's own), or typed with
# no window focused by this test (where our UI has the focus); true if it
# rolls within 5 s, then stopped and back at the start.
space_rolls() {
  local ok=0
  [ -z "${1:-}" ] || xdotool windowfocus "$1"
  xdotool key space
  [ -z "$uiwin" ] || settle_ui
  poll 5 rolling && ok=1
  if rolling; then ardour_keys space && { poll 20 stopped || fail "Space in Ardour's window did not stop the transport"; }; fi
  ardour_keys Home
  ((ok))
}

# ---- 0. The session's values on the screen; Space typed into the plugin's
# window (before our UI took the keyboard focus) runs the transport.
expect_readouts "size 0.25 hf_damp 0.7 mix 0.9 output 0.5"
space_rolls "$plugin_window" || fail "Space typed into the plugin's window did not start Ardour's transport"
expect_readouts "size 0.25 hf_damp 0.7 mix 0.9 output 0.5"

# ---- 1. A drag on Mix (at 90 %), 120 pixels to the left.
from=$(($(tap_count) + 1))
drag mix 274 -120
settle_ui
mix=$(dragged_value mix "$from" 0 0.85)
tap_since "$from" | grep -qx "touch 2 begin" || fail "the drag did not begin a touch of the mix port"
[ -z "$(open_touches "$from")" ] || fail "the drag left the touch of ports $(open_touches "$from" | tr '\n' ' ')open"
expect_readouts "size 0.25 hf_damp 0.7 mix $mix output 0.5"
save_session mix "$mix"
keep_shot 1-drag

# ---- 2. Reset. Ardour refuses the write of Size, whose automation it
# plays, and sends the UI the automation's value, which the UI shows.
from=$(($(tap_count) + 1))
click_reset
expect_readouts "size 0.25 hf_damp 0.7 mix 0.9 output 0.5"
settle_ui
reset_wrote_defaults "$from" size mix
[ -z "$(open_touches "$from")" ] || fail "Reset left the touch of ports $(open_touches "$from" | tr '\n' ' ')open"
save_session hf_damp 0.7 mix 0.9 output 0.5

# ---- 3. Host automation: the transport started and stopped with Space in
# Ardour's window, then back to the start (Home).
ardour_keys space
poll 20 rolling || fail "Space in Ardour's window did not start the transport"
expect_readouts "size 0.5 hf_damp 0.7 mix 0.9 output 0.5"
keep_shot 3-automation
ardour_keys space
poll 20 stopped || fail "Space in Ardour's window did not stop the transport"
ardour_keys Home
expect_readouts "size 0.25 hf_damp 0.7 mix 0.9 output 0.5"

# ---- 4. A drag pressed right after a click, on Mix (at 90 %).
check drag-after-click "a drag on Mix pressed right after a click on it writes the mix port" drag_after_click mix 274 -40 0.9
expect_readouts "size 0.25 hf_damp 0.7 mix $value_now output 0.5"

# ---- 5. Space while our UI has the keyboard focus (a click on its title
# bar gives it the focus), and once the plugin's window has it back.
xdotool mousemove --window "$uiwin" 180 10 click 1
settle_ui
check keys-reach-host "Space typed while our UI has the keyboard focus starts Ardour's transport" space_rolls
check keys-reach-host "Space typed once the plugin's window has the keyboard focus back starts Ardour's transport" \
  space_rolls "$plugin_window"
expect_readouts "size 0.25 hf_damp 0.7 mix $value_now output 0.5"

# ---- 6. The window beyond the form: Ardour makes it wider than the form,
# and a user may make it larger still.
ui_size=$(size_of "$uiwin")
check window-filled "Ardour shows our UI ${ui_size/ /x} for a ${form_width}x$form_height form, the area beyond the form in the form's back colour" filled
xdotool windowsize "$plugin_window" 640 480
grown() { [ "$(size_of "$uiwin")" != "$ui_size" ]; }
poll 10 grown || fail "our UI's window kept its size when Ardour's plugin window grew"
settle_ui
keep_shot 5-resized
check window-filled "resized to $(size_of "$uiwin" | tr ' ' x), our UI shows the area beyond the form in the form's back colour" filled
readouts_shown || fail "after the resize the screen's read-outs are not the form's"

# ---- 7. The plugin's window closed during a drag on Output.
from=$(($(tap_count) + 1))
y=$((slider_top[output] + 32))
xdotool mousemove --window "$uiwin" 180 "$y" mousedown 1 mousemove --window "$uiwin" 220 "$y"
settle_ui
"$wm_close" "$plugin_window" || fail "cannot close the plugin's window"
poll 20 tap_has cleanup || fail "Ardour did not free our UI when its window was closed"
xdotool mouseup 1
check touch-closed "closed during a drag, our UI ends the host's touch it began (open at the cleanup: port(s) $(open_touches "$from" | tr '\n' ' '))" \
  eval '[ -z "$(open_touches "$from")" ]'
ended "$host" && fail "Ardour ended when the plugin's window was closed"
xwininfo -id "$main" 2>/dev/null | grep -q "Map State: IsViewable" || fail "Ardour's window went when the plugin's window was closed"
grep -i "TovraCtl UI" "$work/host.log" && fail "the UI logged a problem"

echo "Ardour test passed ($faults checks failed on known faults): session made in $((made - started)) s, UI shown $((shown - made)) s later, all done in $((SECONDS - started)) s"
