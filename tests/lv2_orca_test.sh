#!/usr/bin/env bash
# What Orca says of the reverb screen inside jalv.gtk3: Xvfb, a JACK server
# on its dummy driver and a session bus of the test's own (at-spi2-core's bus
# and registry start on it), Orca with its speech (tests/orca_lib.sh), then
# jalv.gtk3 running the mda Ambience reverb with the TovraCtl UI of a bundle
# that `tovra lv2 bundle` wrote; lv2_orca_test.py clicks into our UI, Tabs
# through it with xdotool and checks what Orca says.
#
#   lv2_orca_test.sh TOVRA EXAMPLES
#
# Exits 77 (skipped) when jalv.gtk3, a tool, the plugin, Orca or its speech
# is missing. TOVRA_KEEP_FAILED=DIR keeps the work folder of a failure.
set -euo pipefail

tovra=$1
examples=$2
here=$(cd "$(dirname "$0")" && pwd)
source "$here/xvfb_lib.sh"
source "$here/lv2_host_lib.sh"
need jalv.gtk3 dbus-daemon
source "$here/orca_lib.sh"

make_bundle
start_xvfb 1024x768
start_jack
start_session_bus
start_speech
start_orca
start_host timeout 120 jalv.gtk3 "$plugin"
await_ui

export TOVRA_TEST_WORK=$work TOVRA_UI_WINDOW=$uiwin
rc=0
/usr/bin/python3 "$here/lv2_orca_test.py" || rc=$?
if [ "$rc" -ne 0 ]; then
  [ -n "${TOVRA_KEEP_FAILED:-}" ] && cp -r "$work" "$TOVRA_KEEP_FAILED"
  fail "Orca did not say what it should of our UI inside jalv.gtk3"
fi
