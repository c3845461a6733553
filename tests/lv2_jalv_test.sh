#!/usr/bin/env bash
# The reverb screen as the UI of a real plugin in a real host: a JACK server
# on its dummy driver, one of jalv's front ends under Xvfb running the mda
# Ambience reverb with the TovraCtl UI of a bundle that `tovra lv2 bundle`
# wrote from examples/ambience/ambience.form.
#
#   lv2_jalv_test.sh FRONT_END TOVRA EXAMPLES [SHOT.png]
#
# FRONT_END is a row of the table below: gtk3 (jalv.gtk3, our X11 UI in
# suil's GTK 3 socket) or qt5 (jalv.qt5, our UI in suil's Qt 5 window,
# which needs Debian's libqt5x11extras5). The same checks run in each:
#
# 0. The host's start values reach the screen: each read-out is what
#    `tovra render` draws for the form at that value; Alt+F (typed with
#    jalv's focus) opens jalv's File menu.
# 1. A preset chosen in the host's Presets menu (one of this test's own,
#    in a bundle beside ours) reaches the screen, and the UI writes nothing
#    back.
# 2. xdotool drags the Mix slider to the left: the UI writes the mix port
#    alone, the read-out shows the value written; where the host saves
#    its state (jalv.gtk3's File > Save), the state holds it too.
# 3. xdotool clicks Reset: the UI writes every default, the read-outs show
#    them (and so does jalv.gtk3's saved state).
# 4. A drag on Mix pressed right after a click on it (as quick as a double
#    click) writes the port.
# 5. Alt+F typed while our UI has the keyboard focus (after a click on
#    it) opens jalv's File menu, as it did in 0; so does Alt+F once jalv's
#    window has the focus back.
# 6. jalv's window made larger: our UI grows with it, the area beyond the
#    form in the form's back colour.
# 7. The window is closed (as by a window manager's close button) during a
#    drag: jalv ends well (status 0), having freed the UI, with no gesture
#    left open and nothing logged by the UI.
#
# A check our UI does not pass yet is named in known_faults below (`check`
# in lv2_host_lib.sh): reported without failing the test until it is
# fixed. There are none now.
#
# What the UI wrote is read from the host tap (lv2_host_tap.cpp), between
# jalv and suil: jalv.qt5 saves no state. With SHOT.png, the screen after
# the drag is kept there. Every process started here is stopped by its id.
# Exits 77 (skipped) when the front end, a tool or the plugin is missing.
set -euo pipefail

front_end=$1
tovra=$2
examples=$3
keep=${4:-}

source "$(dirname "$0")/xvfb_lib.sh"
source "$(dirname "$0")/lv2_host_lib.sh"

# The front ends: the command (jalv.qt5 takes no options: neither -c nor
# -U; it shows the one UI there is), the values it starts with, where its
# Presets menu and this test's preset are, and whether it saves its state.
case $front_end in
gtk3)
  command=(jalv.gtk3 -c size=0.25 -U "$ui" "$plugin")
  start_values="size 0.25 hf_damp 0.7 mix 0.9 output 0.5"
  presets_menu="60 12" preset_item="100 88"
  saves_state=1
  ;;
qt5)
  command=(jalv.qt5 "$plugin")
  start_values="size 0.7 hf_damp 0.7 mix 0.9 output 0.5"
  presets_menu="65 10" preset_item="106 34"
  saves_state=0
  ;;
*)
  echo "usage: $0 gtk3|qt5 TOVRA EXAMPLES [SHOT.png]"
  exit 2
  ;;
esac
need "${command[0]}"
known_faults=()

# A preset of this test's own, on the LV2 path with our bundle.
mkdir -p "$work/lv2/test-presets.lv2"
cat >"$work/lv2/test-presets.lv2/manifest.ttl" <<EOF
@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .

<urn:tovractl:test:small-room>
  a pset:Preset ;
  lv2:appliesTo <$plugin> ;
  rdfs:label "Small room" ;
  lv2:port [ lv2:symbol "size" ; pset:value 0.3 ] , [ lv2:symbol "hf_damp" ; pset:value 0.2 ] ,
    [ lv2:symbol "mix" ; pset:value 0.6 ] , [ lv2:symbol "output" ; pset:value 0.4 ] .
EOF
preset_values="size 0.3 hf_damp 0.2 mix 0.6 output 0.4"
make_bundle

start_xvfb 800x600
start_jack
start_session_bus  # GTK keeps its settings through it
export NO_AT_BRIDGE=1
start_host timeout 120 "${command[@]}"
await_ui
poll 10 has_window "MDA Ambience" || fail "jalv shows no window titled \"MDA Ambience\""
top=$(windows "MDA Ambience" | head -n1)

# Where jalv saves its state, it holds VALUES ("mix 0.5 size 0.3").
state_holds() {
  ((saves_state)) || return 0
  local dir=$work/state$((++states)) sym v
  save_state "$dir"
  set -- $1
  while (($#)); do
    v=$(port_value "$dir/state.ttl" "$1")
    near "$v" "$2" || fail "jalv's saved state holds $1 = \"$v\", not $2"
    shift 2
  done
}
states=0

# ---- 0. The host's start values on the screen, and a key of the host's
# typed before our UI took the focus: Alt+F opens jalv's File menu.
expect_readouts "$start_values"
menu_shown() { [ -n "$(tops | grep -vxF "$before")" ]; }
close_menu() { if menu_shown; then xdotool key Escape && { poll 10 eval '! menu_shown' || fail "Escape left a menu of jalv's open"; }; fi; }
before=$(tops)
xdotool windowfocus "$top"
xdotool key alt+f
poll 10 menu_shown || fail "Alt+F typed with jalv's focus opened no menu"
close_menu

# ---- 1. A preset chosen in the host.
from=$(($(tap_count) + 1))
readout_pictures "$preset_values"
choose "$presets_menu" "$preset_item" readouts_shown || fail "the preset chosen in jalv's Presets menu did not reach the screen"
settle_ui
[ -z "$(written_ports "$from")" ] || fail "the UI wrote back the values jalv sent: $(tap_since "$from" | grep write | tr '\n' ';')"

# ---- 2. A drag on Mix (at 60 %), 120 pixels to the left.
from=$(($(tap_count) + 1))
drag mix 214 -120
settle_ui
mix=$(dragged_value mix "$from" 0 0.55)
expect_readouts "size 0.3 hf_damp 0.2 mix $mix output 0.4"
[ -z "$keep" ] || import -window root "$keep"
state_holds "mix $mix size 0.3 hf_damp 0.2 output 0.4"

# ---- 3. Reset.
from=$(($(tap_count) + 1))
click_reset
expect_readouts "size 0.7 hf_damp 0.7 mix 0.9 output 0.5"
settle_ui
reset_wrote_defaults "$from" size hf_damp mix output
state_holds "size 0.7 hf_damp 0.7 mix 0.9 output 0.5"

# ---- 4. A drag pressed right after a click, on Mix (at 90 %).
check drag-after-click "a drag on Mix pressed right after a click on it writes the mix port" drag_after_click mix 274 -40 0.9
expect_readouts "size 0.7 hf_damp 0.7 mix $value_now output 0.5"

# ---- 5. A key of the host's typed while our UI has the focus (which a
# click on its title bar gives it), and once jalv's window has it back.
xdotool mousemove --window "$uiwin" 180 10 click 1
settle_ui
before=$(tops)
xdotool key alt+f
settle_ui
check keys-reach-host "Alt+F typed while our UI has the keyboard focus opens jalv's File menu" poll 3 menu_shown
close_menu
xdotool windowfocus "$top"
xdotool key alt+f
check keys-reach-host "Alt+F typed once jalv's window has the keyboard focus back opens jalv's File menu" poll 3 menu_shown
close_menu

# ---- 6. jalv's window made larger.
ui_size=$(size_of "$uiwin")
xdotool windowsize "$top" 600 500
grown() { [ "$(size_of "$uiwin")" != "$ui_size" ]; }
poll 10 grown || fail "our UI's window kept its size when jalv's window grew"
settle_ui
check window-filled "resized to $(size_of "$uiwin" | tr ' ' x), our UI shows the area beyond the form in the form's back colour" filled
readouts_shown || fail "after the resize the screen's read-outs are not the form's"

# ---- 7. Closed during a drag on Output.
y=$((slider_top[output] + 32))
xdotool mousemove --window "$uiwin" 180 "$y" mousedown 1 mousemove --window "$uiwin" 220 "$y"
settle_ui
"$wm_close" "$top" || fail "cannot close jalv's window"
poll 30 ended "$host" || fail "jalv did not end when its window was closed"
xdotool mouseup 1
status=0
wait "$host" || status=$?
forget "$host"
((status == 0)) || fail "jalv ended with status $status when its window was closed during a drag"
tap_has cleanup || fail "jalv ended without freeing the UI"
[ -z "$(open_touches 1)" ] || fail "gestures left open on ports $(open_touches 1 | tr '\n' ' ')"
grep -i "TovraCtl UI" "$work/host.log" && fail "the UI logged a problem"
echo "jalv.$front_end test passed ($faults checks failed on known faults): start values and a preset shown, the drag wrote mix $mix, Reset wrote the defaults, closed during a drag without a fault"
