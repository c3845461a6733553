#!/usr/bin/env bash
# Runs the LV2 test host (lv2_host_test.cpp) under an Xvfb of its own, on
# bundles written here by `tovra lv2 bundle`: the reverb screen on the mda
# Ambience reverb, and forms generated for three installed plugins with
# different kinds of ports.
#
#   lv2_host_test.sh TOVRA HOST_TESTS EXAMPLES
#
# Exits 77 (skipped) when Xvfb or the plugins are missing. The servers (and
# a session bus with the accessibility bus on it, where at-spi2-core is
# installed) and the work directory come from tests/xvfb_lib.sh.
set -euo pipefail
tovra=$1
tests=$2
examples=$3
source "$(dirname "$0")/xvfb_lib.sh"
need Xvfb lv2info

# Toggles, integers and enumerations with scale points; logarithmic ports and
# output ports (meters); a grid of 31 input ports; ports not for the GUI.
generated=(
  http://gareus.org/oss/lv2/balance
  http://gareus.org/oss/lv2/darc#stereo
  http://gareus.org/oss/lv2/fil4#stereo
  http://gareus.org/oss/lv2/meters#TPnRMSstereo
)
for p in http://drobilla.net/plugins/mda/Ambience "${generated[@]}"; do
  lv2info "$p" >/dev/null 2>&1 || { echo "SKIPPED: $p is not installed (mda-lv2, x42-plugins)"; exit 77; }
done

mkdir -p "$work/lv2"
"$tovra" lv2 bundle http://drobilla.net/plugins/mda/Ambience --form "$examples/ambience/ambience.form" \
  -o "$work/lv2/ambience.lv2" >/dev/null
i=0
for p in "${generated[@]}"; do
  "$tovra" lv2 bundle "$p" -o "$work/lv2/gen-$((i++)).lv2" >/dev/null
done

start_xvfb 1600x1000
# The UIs serve their trees on the accessibility bus where there is one: a
# session bus of the test's own, on which at-spi2-core's bus starts.
if have dbus-daemon && [ -x /usr/libexec/at-spi-bus-launcher ]; then
  start_session_bus
else
  echo "no dbus-daemon or at-spi2-core: the accessibility bus checks are skipped"
fi
export TOVRA_TEST_LV2="$work/lv2"
export LV2_PATH="$work/lv2:/usr/lib/lv2"
"$tests"
