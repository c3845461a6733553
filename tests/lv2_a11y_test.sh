#!/usr/bin/env bash
# The reverb screen's accessibility tree inside jalv.gtk3, as a screen reader
# finds it: Xvfb, a JACK server on its dummy driver and a session bus of the
# test's own (at-spi2-core's bus and registry start on it), jalv.gtk3 with
# GTK's own accessibility bridge on, running the mda Ambience reverb with
# the TovraCtl UI of a bundle that `tovra lv2 bundle` wrote;
# lv2_a11y_test.py (pyatspi) does the checks.
#
#   lv2_a11y_test.sh TOVRA EXAMPLES
#
# Exits 77 (skipped) when jalv.gtk3, a tool, the plugin, at-spi2-core or
# python3-pyatspi is missing.
set -euo pipefail

tovra=$1
examples=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
source "$here/lv2_host_lib.sh"
need jalv.gtk3 dbus-daemon
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "SKIPPED: at-spi2-core is not installed"; exit 77; }
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "SKIPPED: python3-pyatspi is not installed"; exit 77; }

make_bundle
"$tovra" describe --accessibility "$work/lv2/ambience.lv2/ui.form" >"$work/described.txt" || fail "tovra describe"
start_xvfb 800x600
start_jack
start_session_bus
start_host timeout 120 jalv.gtk3 "$plugin"
await_ui
poll 10 has_window "MDA Ambience" || fail "jalv shows no window titled \"MDA Ambience\""

export TOVRA_TEST_WORK=$work TOVRA_HOST_PID=$host TOVRA_UI_WINDOW=$uiwin TOVRA_HOST_WINDOW=$(windows "MDA Ambience" | head -n1)
export TOVRA_HOST_TAP_LOG=$tap TOVRA_WM_CLOSE=$wm_close
/usr/bin/python3 "$here/lv2_a11y_test.py" "$work/described.txt" || fail "the accessibility checks failed (jalv's log: $work/host.log)"
