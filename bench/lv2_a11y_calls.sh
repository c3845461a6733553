#!/usr/bin/env bash
# What a screen reader's questions cost inside a plugin host: jalv.gtk3 under
# Xvfb on a dummy JACK server with the reverb screen (jalv_world.sh), in a
# session bus of its own with the accessibility bus on it. 300 reads of a
# node's Name one after another, as a screen reader asks them, from our UI
# (answered in the host's idle rounds, jalv's 30 a second) beside the same
# from GTK's own application in the same process (the peer: GTK answers from
# its main loop), and jalv's CPU over SECONDS (default 5) with nobody asking,
# with the accessibility bus and with NO_AT_BRIDGE=1 (the floor).
#
#   bench/lv2_a11y_calls.sh TOVRA [SECONDS]
set -euo pipefail
tovra=$1
seconds=${2:-5}
source "$(dirname "$0")/jalv_world.sh"
start_jalv_world "$tovra" 800x600 a11y-calls
dbus-daemon --session --nofork --nopidfile --print-address=3 3>"$work/bus" 2>/dev/null &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/bus" ] && break; sleep 0.1; done
export DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
unset NO_AT_BRIDGE

cat >"$work/measure.py" <<'PY'
import os, subprocess, sys, time
import dbus
plugin, seconds = sys.argv[1], float(sys.argv[2])
tick = os.sysconf("SC_CLK_TCK")

def cpu(pid):
    f = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(f[11]) + int(f[12])) / tick

def jalv(env):
    p = subprocess.Popen(["jalv.gtk3", plugin], env=dict(os.environ, **env), stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
    time.sleep(3)  # up and drawn
    return p

def idle(p):
    before = cpu(p.pid)
    time.sleep(seconds)
    return cpu(p.pid) - before

floor_p = jalv({"NO_AT_BRIDGE": "1"})
floor = idle(floor_p)
floor_p.terminate(); floor_p.wait()
p = jalv({})
used = idle(p)
print("jalv idle %.0f s: %.3f s CPU with the accessibility bus, %.3f s with NO_AT_BRIDGE=1" % (seconds, used, floor))

address = dbus.SessionBus().get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
bus = dbus.bus.BusConnection(address)
dbusd = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
root = "/org/a11y/atspi/accessible/root"
props = "org.freedesktop.DBus.Properties"
apps = {}
for n in bus.list_names():
    if n.startswith(":") and dbusd.GetConnectionUnixProcessID(n, dbus_interface="org.freedesktop.DBus") == p.pid:
        kit = bus.get_object(n, root, introspect=False).Get("org.a11y.atspi.Application", "ToolkitName",
                                                            dbus_interface=props)
        apps[str(kit)] = n

def reads(name, path, n=300):
    node = bus.get_object(name, path, introspect=False)
    t = time.perf_counter()
    for _ in range(n):
        node.Get("org.a11y.atspi.Accessible", "Name", dbus_interface=props)
    return (time.perf_counter() - t) / n * 1000

print("one Name read after another: our UI's %.2f ms, GTK's own in jalv %.2f ms" % (
    reads(apps["TovraCtl"], "/org/a11y/atspi/accessible/4"), reads(apps["gtk"], root)))
p.terminate(); p.wait()
PY
LV2_PATH="$work/lv2:/usr/lib/lv2" /usr/bin/python3 "$work/measure.py" "$plugin" "$seconds"
