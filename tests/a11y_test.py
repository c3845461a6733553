"""`tovra show` through AT-SPI, as a screen reader sees it.

Run by a11y_test.sh inside a session bus of its own, with DISPLAY set:

    a11y_test.py TOVRA

1. The tree pyatspi walks is the one `tovra describe --accessibility` prints.
2. The Volume slider: its value, range, step and text; set to 40 through the
   bus, the read-out's name becomes "40%" and the events say so.
3. Bad values through the bus (NaN, infinities, outside the range, not a
   number) are refused with the put's error and change nothing.
4. The press action: the disabled button refuses it; the enabled one shows
   the message box "Click2", announced as an alert.
5. Clients that leave in the middle of calls, and calls that make no sense,
   do not stop the window.
6. Tab pressed with xdotool: the focus events follow the tab order.
7. Escape closes the window; it exits cleanly and leaves the registry.
"""

import os

# libatspi 2.46 answers a refused Value set by releasing a reply it does not
# have (atspi_value_set_current_value), which libdbus treats as a fatal
# misuse unless told otherwise: the client would abort on the error the
# window rightly sends. Only this client is told; the window is not.
os.environ["DBUS_FATAL_WARNINGS"] = "0"

import subprocess
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402
import dbus  # noqa: E402

TOVRA = sys.argv[1]
WORK = os.environ["TOVRA_TEST_WORK"]  # the test's own directory (a11y_test.sh)
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def pump_until(cond, seconds=10.0):
    """Runs the client's main context (events arrive there) until cond()."""
    ctx = GLib.MainContext.default()
    end = time.time() + seconds
    while True:
        while ctx.iteration(False):
            pass
        if cond():
            return True
        if time.time() > end:
            return False
        time.sleep(0.02)


# ---- Events, recorded without calling back into the window -------------------------

events = []


def on_event(e):
    any_data = e.any_data
    events.append({"type": e.type, "detail1": e.detail1, "any": any_data, "source": e.source})


for kind in ("object:state-changed:focused", "object:property-change:accessible-name",
             "object:property-change:accessible-value", "window:create", "window:destroy",
             "object:children-changed", "focus:"):
    pyatspi.Registry.registerEventListener(on_event, kind)


def events_of(kind):
    return [e for e in events if e["type"].startswith(kind)]


# ---- The tree as text, the way the describe command prints it ----------------------

def quoted(s):
    import json
    return json.dumps(s, ensure_ascii=False)


def number(v):
    return "%g" % v


def line(acc):
    role = Atspi.Role(acc.getRole()).value_nick.replace("-", " ")
    parts = [role, quoted(acc.name)]
    ident = acc.get_accessible_id()
    if ident:
        parts.append("(%s)" % ident)
    states = sorted(int(s) for s in acc.getState().getStates())
    parts += [Atspi.StateType(s).value_nick.replace("-", " ") for s in states]
    ifaces = acc.get_interfaces()
    if "Component" in ifaces:
        x, y, w, h = acc.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
        parts.append("at %d,%d %dx%d" % (x, y, w, h))
    if "Value" in ifaces:
        v = acc.queryValue()
        parts.append("value %s of %s..%s step %s %s" % (
            number(v.currentValue), number(v.minimumValue), number(v.maximumValue),
            number(v.minimumIncrement), quoted(Atspi.Value.get_text(acc))))
    if "Action" in ifaces:
        a = acc.queryAction()
        parts.append("action " + " ".join(a.getName(i) for i in range(a.nActions)))
    return " ".join(parts)


def walk(acc, depth=0, out=None, nodes=None):
    out = [] if out is None else out
    nodes = {} if nodes is None else nodes
    out.append("  " * depth + line(acc))
    for rel in acc.getRelationSet():
        kind = Atspi.RelationType(rel.getRelationType()).value_nick.replace("-", " ")
        for k in range(rel.getNTargets()):
            out.append("  " * depth + "    " + kind + " " + rel.getTarget(k).get_accessible_id())
    ident = acc.get_accessible_id()
    if ident:
        nodes[ident] = acc
    for i in range(acc.childCount):
        walk(acc.getChildAtIndex(i), depth + 1, out, nodes)
    return out, nodes


def find_app(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid:
                return app
        except GLib.Error:
            pass
    return None


# ---- The window ----------------------------------------------------------------------

err_path = os.path.join(WORK, "show.err")
show = subprocess.Popen([TOVRA, "show"], stdout=subprocess.DEVNULL, stderr=open(err_path, "w"))
app = None


def app_found():
    global app
    app = find_app(show.pid)
    return app is not None and app.childCount > 0


if not check(pump_until(app_found, 20), "the registry lists the window's application"):
    show.kill()
    sys.exit(1)
frame = app.getChildAtIndex(0)
check(app.name == "tovra" and app.getRole() == pyatspi.ROLE_APPLICATION, "the application is \"tovra\"")
check(frame.getRole() == pyatspi.ROLE_FRAME and frame.name == "TovraCtl", "its frame is titled \"TovraCtl\"")
toolkit = app.get_toolkit_name()
check(toolkit == "TovraCtl", "the toolkit is TovraCtl (%s)" % toolkit)

# 1. The tree is what describe prints.
described = subprocess.run([TOVRA, "describe", "--accessibility", "TovraCtl.TovraPanel"],
                           capture_output=True, text=True, check=True).stdout.splitlines()
walked, nodes = walk(frame)
# The lines of the nodes alone, without their relations: line i is node i.
node_lines = [l for l in described if not l.strip().startswith(("labelled by", "label for"))]
if not check(walked == described and any("labelled by" in l for l in walked),
      "the tree on the bus is the one `tovra describe --accessibility` prints, relations too"):
    for a, b in zip(walked + [""] * len(described), described + [""] * len(walked)):
        if a != b:
            print("  bus:      " + a + "\n  describe: " + b)

# Screen coordinates are the window's place plus the form's.
geometry = subprocess.run(["xdotool", "search", "--sync", "--name", "^TovraCtl$", "getwindowgeometry", "--shell"],
                          capture_output=True, text=True).stdout
geo = dict(kv.split("=", 1) for kv in geometry.split() if "=" in kv)
volume = nodes["TovraPanel1.DSPSlider11.Slider11"]
wx, wy, _, _ = volume.queryComponent().getExtents(pyatspi.WINDOW_COORDS)
sx, sy, _, _ = volume.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
check("X" in geo and (sx - wx, sy - wy) == (int(geo["X"]), int(geo["Y"])),
      "screen extents are the window's place (%s,%s) plus the form's" % (geo.get("X"), geo.get("Y")))
hit = frame.queryComponent().getAccessibleAtPoint(wx + 5, wy + 5, pyatspi.WINDOW_COORDS)
check(hit is not None and hit.get_accessible_id() == "TovraPanel1.DSPSlider11.Slider11",
      "the object at a point of the Volume slider is that slider")

# 2. The Volume slider's value.
value = volume.queryValue()
check((value.currentValue, value.minimumValue, value.maximumValue, value.minimumIncrement) == (0, 0, 100, 1),
      "Volume reads 0 of 0..100, step 1")
check(Atspi.Value.get_text(volume) == "0%", "Volume's text is its read-out, \"0%\"")
readout = nodes["TovraPanel1.DSPSlider11.LabelValue"]
del events[:]
check(Atspi.Value.set_current_value(volume, 40.0), "Volume set to 40 through the bus")
check(pump_until(lambda: readout.name == "40%"), "the read-out's name reads \"40%%\" (%r)" % readout.name)
check(volume.queryValue().currentValue == 40 and Atspi.Value.get_text(volume) == "40%",
      "Volume reads 40, text \"40%\"")
pump_until(lambda: events_of("object:property-change:accessible-value") and
           "40%" in [e["any"] for e in events_of("object:property-change:accessible-name")])
names = [e["any"] for e in events_of("object:property-change:accessible-name")]
values = [e["source"].get_accessible_id() for e in events_of("object:property-change:accessible-value")]
check("40%" in names, "a name-change event carries \"40%%\" (%r)" % names)
check("TovraPanel1.DSPSlider11.Slider11" in values, "a value-change event comes from Volume (%r)" % values)

# 3. Bad values: the put's error, and nothing changes.
bad = [
    (float("nan"), "error 6 Overflow"),
    (float("inf"), "error 6 Overflow"),
    (float("-inf"), "error 6 Overflow"),
    (150.0, "error 380 Invalid property value: 150 is outside 0..100"),
    (-0.5, "error 380 Invalid property value: -0.5 is outside 0..100"),
]
for v, message in bad:
    try:
        Atspi.Value.set_current_value(volume, v)
        got = "no error"
    except GLib.Error as e:
        got = e.message
    check(message in got, "Volume set to %r is refused with \"%s\" (%s)" % (v, message, got))
    check(volume.queryValue().currentValue == 40 and readout.name == "40%", "  and Volume still reads 40, \"40%\"")

a11y_address = dbus.SessionBus().get_object("org.a11y.Bus", "/org/a11y/bus").GetAddress(dbus_interface="org.a11y.Bus")
bus = dbus.bus.BusConnection(a11y_address)
name = None
for n in bus.list_names():
    if n.startswith(":") and bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus").GetConnectionUnixProcessID(
            n, dbus_interface="org.freedesktop.DBus") == show.pid:
        name = n
check(name is not None, "the window's connection on the accessibility bus (%s)" % name)
volume_path = "/org/a11y/atspi/accessible/%d" % [
    i for i, l in enumerate(node_lines) if "(TovraPanel1.DSPSlider11.Slider11)" in l][0]
props = dbus.Interface(bus.get_object(name, volume_path, introspect=False), "org.freedesktop.DBus.Properties")
for what, call in [
    ("a string for the value", lambda: props.Set("org.a11y.atspi.Value", "CurrentValue", "40")),
    ("NaN through the older SetCurrentValue", lambda: bus.get_object(name, volume_path, introspect=False).SetCurrentValue(
        dbus.Double(float("nan")), dbus_interface="org.a11y.atspi.Value")),
    ("200 through the older SetCurrentValue", lambda: bus.get_object(name, volume_path, introspect=False).SetCurrentValue(
        dbus.Double(200), dbus_interface="org.a11y.atspi.Value")),
    ("an unknown property", lambda: props.Get("org.a11y.atspi.Value", "Colour")),
    ("a read-only property", lambda: props.Set("org.a11y.atspi.Accessible", "Name", "x")),
    ("a child out of range", lambda: bus.get_object(name, volume_path, introspect=False).GetChildAtIndex(
        99, dbus_interface="org.a11y.atspi.Accessible")),
    ("an object that does not exist", lambda: bus.get_object(name, "/org/a11y/atspi/accessible/9999",
                                                             introspect=False).GetRole(
        dbus_interface="org.a11y.atspi.Accessible")),
    ("a method the object lacks", lambda: bus.get_object(name, volume_path, introspect=False).DoAction(
        0, dbus_interface="org.a11y.atspi.Action")),
]:
    try:
        call()
        got = "no error"
    except dbus.exceptions.DBusException as e:
        got = e.get_dbus_name() + ": " + e.get_dbus_message()
    check(got != "no error" and "NoReply" not in got, "%s is refused (%s)" % (what, got))
check(volume.queryValue().currentValue == 40 and readout.name == "40%", "  and Volume still reads 40, \"40%\"")

# 4. The press action.
buttons = [nodes["TovraPanel1.Button11"], nodes["TovraPanel1.Button12"]]
check(buttons[0].queryAction().getName(0) == "press", "a button's action is \"press\"")
del events[:]
check(not buttons[0].queryAction().doAction(0), "the disabled button refuses its press")
check(buttons[1].queryAction().doAction(0), "the enabled button takes its press")


def alert():
    for e in events_of("window:create"):
        if e["any"] == "Click2":
            return e
    return None


check(pump_until(alert, 10), "a window is created for the message box, named \"Click2\"")
# The window's events come in the order it sends them: a box of the
# disabled button's would have come first.
check([e["any"] for e in events_of("window:create")] == ["Click2"],
      "and the disabled button's press showed none (%r)" % [e["any"] for e in events_of("window:create")])
added = [e for e in events_of("object:children-changed:add")]
check(bool(added), "the application gains a child for it")


def box_window():
    # The box is a second window with the program's title; the main window
    # has the form's size.
    out = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True, text=True).stdout
    ids = [l.split()[0] for l in out.splitlines()
           if l.strip().split(" ", 1)[-1].startswith('"TovraCtl":') and " 489x316+" not in l]
    viewable = [w for w in ids
                if "IsViewable" in subprocess.run(["xwininfo", "-id", w], capture_output=True, text=True).stdout]
    return viewable[0] if viewable else None


box = None


def box_shown():
    global box
    box = box_window()
    return box is not None


check(pump_until(box_shown, 10), "the message box is on the screen")

# 5. Clients that leave in the middle of a call: while the box holds the
# window's loop their calls wait; they go before the answers come.
leaver = """
import dbus, dbus.lowlevel, os, sys
bus = dbus.bus.BusConnection(sys.argv[1])
for i in range(50):
    for iface, member, args in [("org.a11y.atspi.Accessible", "GetChildren", []),
                                ("org.a11y.atspi.Action", "DoAction", [dbus.Int32(0)])]:
        m = dbus.lowlevel.MethodCallMessage(sys.argv[2], sys.argv[3], iface, member)
        m.append(*args)
        bus.send_message(m)  # an answer is expected, and nobody will be there to read it
bus.flush()
os._exit(0)
"""
button11_path = "/org/a11y/atspi/accessible/%d" % [i for i, l in enumerate(node_lines) if "(TovraPanel1.Button11)" in l][0]
for _ in range(3):
    subprocess.run([sys.executable, "-c", leaver, a11y_address, name, button11_path], check=True, timeout=20)
subprocess.run(["xdotool", "windowfocus", "--sync", box, "key", "Return"], check=True)
check(pump_until(lambda: box_window() is None, 10), "Enter closes the message box")
check(pump_until(lambda: events_of("window:destroy"), 5), "the message box's window is destroyed")
check(app.childCount == 1, "the application has its frame only again")
walked_after, nodes = walk(frame)
check(len(walked_after) == len(described), "the tree answers again, whole")
# Its answers came after the callers that left: it runs on.
check(show.poll() is None and box_window() is None, "the window runs on after its callers left")

# 6. Tab moves the focus; the events follow it.
del events[:]
window = subprocess.run(["xdotool", "search", "--name", "^TovraCtl$"], capture_output=True, text=True).stdout.split()[0]
order = ["TovraPanel1.DSPSlider11.Slider11", "TovraPanel1.Slider11", "TovraPanel1.Button12",
         "TovraPanel1.DSPSlider11.Slider11"]
seen = []
for expected in order:
    subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "Tab"], check=True)

    def focused_next():
        gained = [e for e in events_of("object:state-changed:focused") if e["detail1"] == 1]
        return len(gained) > len(seen)

    pump_until(focused_next, 5)
    gained = [e for e in events_of("object:state-changed:focused") if e["detail1"] == 1]
    seen = [e["source"].get_accessible_id() for e in gained]
check(seen == order, "Tab moves the focus along %s (%s)" % (order, seen))
focused = [i for i, acc in nodes.items() if acc.getState().contains(pyatspi.STATE_FOCUSED)]
check(focused == [order[-1]], "one object has the focus: %s (%s)" % (order[-1], focused))
lost = [e["source"].get_accessible_id() for e in events_of("object:state-changed:focused") if e["detail1"] == 0]
check(lost == order[:-1], "and each one before it lost it (%s)" % lost)
check(len(events_of("focus:")) == len(order), "a focus event for each")
# The component's GrabFocus moves it too.
check(nodes["TovraPanel1.Button12"].queryComponent().grabFocus(), "Button12 takes the focus through the bus")
check(pump_until(lambda: nodes["TovraPanel1.Button12"].getState().contains(pyatspi.STATE_FOCUSED), 5),
      "and has it")

# 7. Escape closes the window.
subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "Escape"], check=True)
try:
    rc = show.wait(10)
except subprocess.TimeoutExpired:
    show.kill()
    rc = "still running"
check(rc == 0, "Escape closes the window, exit status 0 (%s)" % rc)
stderr = open(err_path).read()
check(stderr == "", "nothing on its standard error (%r)" % stderr)
check(pump_until(lambda: find_app(show.pid) is None, 5), "the registry no longer lists it")

if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("accessibility test passed")
