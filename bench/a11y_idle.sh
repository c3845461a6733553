#!/usr/bin/env bash
# What the accessibility bus costs a window that sits idle, and what one call
# over it costs: `tovra show` under Xvfb in a session bus of its own, for
# SECONDS (default 5) with nothing happening, once with the accessibility bus
# (a screen reader's registry running) and once with NO_AT_BRIDGE=1 (the
# floor: the window's own wait); then 500 reads of a node's Name through the bus,
# beside 500 calls of the bus daemon's own GetId (the peer: one round trip).
#
#   bench/a11y_idle.sh TOVRA [SECONDS]
set -euo pipefail
tovra=$1
seconds=${2:-5}
work=$(mktemp -d)
xvfb=""
cleanup() {
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -n1 "$work/display")"
unset DBUS_SESSION_BUS_ADDRESS NO_AT_BRIDGE

cat >"$work/measure.py" <<'PY'
import os, subprocess, sys, time
import dbus
tovra, seconds = sys.argv[1], float(sys.argv[2])
tick = os.sysconf("SC_CLK_TCK")

def cpu(pid):
    f = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(f[11]) + int(f[12])) / tick

def idle(env):
    p = subprocess.Popen([tovra, "show"], env=dict(os.environ, **env), stderr=subprocess.DEVNULL)
    time.sleep(1.5)  # started and shown
    before = cpu(p.pid)
    time.sleep(seconds)
    used = cpu(p.pid) - before
    return p, used

a11y_address = dbus.SessionBus().get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
bus = dbus.bus.BusConnection(a11y_address)
bus.get_object("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", introspect=False)  # the registry runs

floor_p, floor = idle({"NO_AT_BRIDGE": "1"})
floor_p.terminate(); floor_p.wait()
p, used = idle({})
print("idle %.0f s: %.3f s CPU with the accessibility bus, %.3f s with NO_AT_BRIDGE=1" % (seconds, used, floor))

dbusd = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
name = [n for n in bus.list_names() if n.startswith(":") and
        dbusd.GetConnectionUnixProcessID(n, dbus_interface="org.freedesktop.DBus") == p.pid][0]
node = bus.get_object(name, "/org/a11y/atspi/accessible/4", introspect=False)
n = 500
t = time.perf_counter()
for _ in range(n):
    node.Get("org.a11y.atspi.Accessible", "Name", dbus_interface="org.freedesktop.DBus.Properties")
call = (time.perf_counter() - t) / n
t = time.perf_counter()
for _ in range(n):
    dbusd.GetId(dbus_interface="org.freedesktop.DBus")
peer = (time.perf_counter() - t) / n
print("one Name read through the bus: %.2f ms; the bus daemon's GetId: %.2f ms" % (call * 1000, peer * 1000))
p.terminate(); p.wait()
PY
dbus-run-session -- /usr/bin/python3 "$work/measure.py" "$tovra" "$seconds" 2>/dev/null
