"""`tovra show` through AT-SPI, as a screen reader sees it.

Run by a11y_test.sh inside a session bus of its own, with DISPLAY set:

    a11y_test.py TOVRA

1. The tree pyatspi walks is the one `tovra describe --accessibility` prints.
2. The Volume slider: its value, range, step, text, valuetext attribute and
   description; set to 40 through the bus, the read-out's name becomes "40%"
   and the events say so.
3. Values through the bus as GTK takes them: out of the range clamped, no
   number ignored, every set answered as taken (libatspi 2.46 ends this
   client when a set is answered with an error, so an error would fail the
   test); calls that make no sense are refused.
4. The press action: the disabled button refuses it; the enabled one shows
   the message box "Click2", announced as an alert named by its title, its
   text and its OK button in the tree while it is up, OK focused.
5. Clients that leave in the middle of calls, and calls that make no sense,
   do not stop the window.
6. Tab pressed with xdotool: the focus events follow the tab order.
7. Escape closes the window; it exits cleanly and leaves the registry.
8. The reverb screen at --scale 2: its tree is describe's at that scale, the
   objects at the sliders' drawn centres are the sliders, a bound slider
   speaks its parameter in its units (valuetext "1.8 s", set 3.0 gives
   "3.0 s"), and Bypass toggles by its click action.
"""

import atexit
import os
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
             "window:activate", "window:deactivate", "object:state-changed:active",
             "object:children-changed", "focus:", "object:state-changed:checked"):
    pyatspi.Registry.registerEventListener(on_event, kind)


def events_of(kind):
    return [e for e in events if e["type"].startswith(kind)]


# ---- The tree as text, the way the describe command prints it ----------------------

def quoted(s):
    import json
    return json.dumps(s, ensure_ascii=False)


def number(v):
    return "%g" % v


def attributes(acc):
    return dict(a.split(":", 1) for a in acc.getAttributes())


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
        # A read-out is the valuetext attribute, which Orca speaks; Value.Text says the same.
        valuetext = attributes(acc).get("valuetext")
        text = "valuetext " + quoted(valuetext) if valuetext is not None else quoted(Atspi.Value.get_text(acc))
        parts.append("value %s of %s..%s step %s %s" % (
            number(v.currentValue), number(v.minimumValue), number(v.maximumValue),
            number(v.minimumIncrement), text))
    if "Action" in ifaces:
        a = acc.queryAction()
        parts.append("action " + " ".join(a.getName(i) for i in range(a.nActions)))
    if acc.description:
        parts.append("description " + quoted(acc.description))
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


def compare_trees(walked, described, what):
    """Checks that the tree on the bus is the one describe printed; shows where not."""
    if not check(walked == described, what):
        for a, b in zip(walked + [""] * len(described), described + [""] * len(walked)):
            if a != b:
                print("  bus:      " + a + "\n  describe: " + b)


def close_with_escape(proc, title, err, what, said=()):
    """Escape in the window titled `title` closes it: status 0, nothing on its
    standard error but the lines `said`."""
    window = subprocess.run(["xdotool", "search", "--name", "^%s$" % title], capture_output=True,
                            text=True).stdout.split()[0]
    subprocess.run(["xdotool", "windowfocus", "--sync", window, "key", "Escape"], check=True)
    try:
        rc = proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        rc = "still running"
    check(rc == 0, "Escape closes %s, exit status 0 (%s)" % (what, rc))
    stderr = open(err).read()
    check(stderr == "".join(line + "\n" for line in said),
          "nothing on its standard error%s (%r)" % (" but %r" % list(said) if said else "", stderr))


# ---- The window ----------------------------------------------------------------------

err_path = os.path.join(WORK, "show.err")
show = subprocess.Popen([TOVRA, "show"], stdout=subprocess.DEVNULL, stderr=open(err_path, "w"))


def app_of(proc):
    """The application of a window's process once the registry lists it with its frame, else None."""
    found = [None]

    def listed():
        found[0] = find_app(proc.pid)
        return found[0] is not None and found[0].childCount > 0

    return found[0] if pump_until(listed, 20) else None


def window_of(title, proc):
    """The shown window titled `title` of a process."""
    return subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(proc.pid), "--name",
                           "^%s$" % title], capture_output=True, text=True).stdout.split()[0]


def give_keyboard(window):
    """Gives a window the keyboard, as a window manager does (none runs here)."""
    subprocess.run(["xdotool", "windowfocus", "--sync", window], check=True)


def focused_id(frame):
    """The accessible id of the one focused object under `frame`, "" for none, "several" for more."""
    ids = [i for i, acc in walk(frame)[1].items() if acc.getState().contains(pyatspi.STATE_FOCUSED)]
    return ids[0] if len(ids) == 1 else "" if not ids else "several"


app = app_of(show)
if not check(app is not None, "the registry lists the window's application"):
    show.kill()
    sys.exit(1)
frame = app.getChildAtIndex(0)
check(app.name == "tovra" and app.getRole() == pyatspi.ROLE_APPLICATION, "the application is \"tovra\"")
check(frame.getRole() == pyatspi.ROLE_FRAME and frame.name == "TovraCtl", "its frame is titled \"TovraCtl\"")
toolkit = app.get_toolkit_name()
check(toolkit == "TovraCtl", "the toolkit is TovraCtl (%s)" % toolkit)
# Until it has the keyboard, the window is not active and nothing in it is focused.
check(not frame.getState().contains(pyatspi.STATE_ACTIVE) and focused_id(frame) == "",
      "before it has the keyboard, the frame is not active and no object is focused (%r)" % focused_id(frame))
# Given the keyboard, the frame is active and the first control in tab order is focused.
window = window_of("TovraCtl", show)
give_keyboard(window)
check(pump_until(lambda: frame.getState().contains(pyatspi.STATE_ACTIVE) and
                 focused_id(frame) == "TovraPanel1.DSPSlider11.Slider11"),
      "given the keyboard, the frame is active and Volume, first in tab order, focused (%r)" % focused_id(frame))

# 1. The tree is what describe prints (the window with the keyboard).
described = subprocess.run([TOVRA, "describe", "--accessibility", "TovraCtl.TovraPanel"],
                           capture_output=True, text=True, check=True).stdout.splitlines()
walked, nodes = walk(frame)
# The lines of the nodes alone, without their relations: line i is node i.
node_lines = [l for l in described if not l.strip().startswith(("labelled by", "label for"))]
check(any("labelled by" in l for l in walked), "the tree on the bus has relations")
compare_trees(walked, described, "the tree on the bus is the one `tovra describe --accessibility` prints")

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
check(attributes(volume).get("valuetext") == "0%", "its valuetext attribute, which Orca speaks, is \"0%%\" (%r)"
      % attributes(volume).get("valuetext"))
check(volume.description == "0%. + and - move it",
      "its description is the read-out and its keys (%r)" % volume.description)
readout = nodes["TovraPanel1.DSPSlider11.LabelValue"]
del events[:]
check(Atspi.Value.set_current_value(volume, 40.0), "Volume set to 40 through the bus")
check(pump_until(lambda: readout.name == "40%"), "the read-out's name reads \"40%%\" (%r)" % readout.name)
check(volume.queryValue().currentValue == 40 and Atspi.Value.get_text(volume) == "40%",
      "Volume reads 40, text \"40%\"")
check(attributes(volume).get("valuetext") == "40%" and volume.description == "40%. + and - move it",
      "its valuetext and description follow (%r, %r)" % (attributes(volume).get("valuetext"), volume.description))
pump_until(lambda: events_of("object:property-change:accessible-value") and
           "40%" in [e["any"] for e in events_of("object:property-change:accessible-name")])
names = [e["any"] for e in events_of("object:property-change:accessible-name")]
values = [e["source"].get_accessible_id() for e in events_of("object:property-change:accessible-value")]
check("40%" in names, "a name-change event carries \"40%%\" (%r)" % names)
check("TovraPanel1.DSPSlider11.Slider11" in values, "a value-change event comes from Volume (%r)" % values)

# 3. Values as GTK takes them: clamped into the range, no number ignored,
# every set answered as taken.
cases = [
    (float("nan"), 40, "40%"),
    (float("inf"), 40, "40%"),
    (float("-inf"), 40, "40%"),
    (150.0, 100, "100%"),
    (-0.5, 0, "0%"),
    (40.0, 40, "40%"),
]
for v, after, shown in cases:
    try:
        got = Atspi.Value.set_current_value(volume, v)
    except GLib.Error as e:
        got = e.message
    check(got is True, "Volume set to %r is answered as taken (%r)" % (v, got))
    check(pump_until(lambda: readout.name == shown, 5) and volume.queryValue().currentValue == after,
          "  and Volume reads %s, \"%s\" (%r, %r)" % (after, shown, volume.queryValue().currentValue, readout.name))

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
# The older SetCurrentValue takes values the same way.
older = bus.get_object(name, volume_path, introspect=False)
for v, after in [(float("nan"), 40), (200.0, 100), (40.0, 40)]:
    got = older.SetCurrentValue(dbus.Double(v), dbus_interface="org.a11y.atspi.Value")
    check(bool(got) and pump_until(lambda: volume.queryValue().currentValue == after, 5),
          "SetCurrentValue(%r) is taken as %s (%r)" % (v, after, volume.queryValue().currentValue))

# 4. The press action.
buttons = [nodes["TovraPanel1.Button11"], nodes["TovraPanel1.Button12"]]
check(buttons[0].queryAction().getName(0) == "press", "a button's action is \"press\"")
del events[:]
check(not buttons[0].queryAction().doAction(0), "the disabled button refuses its press")
check(buttons[1].queryAction().doAction(0), "the enabled button takes its press")


def alert():
    for e in events_of("window:create"):
        if e["any"] == "TovraCtl":
            return e
    return None


check(pump_until(alert, 10), "a window is created for the message box, named by its title \"TovraCtl\"")
# The window's events come in the order it sends them: a box of the
# disabled button's would have come first.
check([e["any"] for e in events_of("window:create")] == ["TovraCtl"],
      "and the disabled button's press showed none (%r)" % [e["any"] for e in events_of("window:create")])
added = [e for e in events_of("object:children-changed:add")]
check(bool(added), "the application gains a child for it")
# Its OK button has the focus: the event comes from the node after the alert's label.
alert_path = alert()["source"].path
ok_path = alert_path.rsplit("/", 1)[0] + "/%d" % (int(alert_path.rsplit("/", 1)[1]) + 2)
check(pump_until(lambda: any(e["source"].path == ok_path for e in events_of("focus:")), 5),
      "the box's OK button gains the focus (%s)" % ok_path)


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
# While it is up the tree answers (the box's loop serves the bus): the
# alert, its text and its OK button, which has the focus.
box_alert = alert()["source"]
box_parts = [box_alert.getChildAtIndex(i) for i in range(box_alert.childCount)]
parts = [(p.getRole(), p.name) for p in box_parts]
check(box_alert.getRole() == pyatspi.ROLE_ALERT and parts == [(pyatspi.ROLE_LABEL, "Click2"),
                                                             (pyatspi.ROLE_PUSH_BUTTON, "OK")],
      "the alert holds its text \"Click2\" and its OK button (%r)" % parts)
check(len(box_parts) == 2 and box_parts[1].getState().contains(pyatspi.STATE_FOCUSED), "its OK button has the focus")
check(not frame.getState().contains(pyatspi.STATE_ACTIVE), "the window's frame is not active meanwhile")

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

# 6. The keyboard. Taken by another window (the root window here), the frame
# is not active, with its event, and nothing is focused; given back, the
# frame is active again, with its event, and Volume focused anew, the
# activation told before the focus, so that a screen reader speaks the window
# and the control on coming back.
check(pump_until(lambda: frame.getState().contains(pyatspi.STATE_ACTIVE)), "after the box, the frame is active again")
root = subprocess.run(["xwininfo", "-root"], capture_output=True, text=True).stdout.split("Window id: ")[1].split()[0]
del events[:]
give_keyboard(root)
check(pump_until(lambda: events_of("window:deactivate") and not frame.getState().contains(pyatspi.STATE_ACTIVE)),
      "the keyboard elsewhere: the frame is not active, and a window:deactivate says so")
check(pump_until(lambda: focused_id(frame) == ""), "and no object is focused (%r)" % focused_id(frame))
del events[:]
give_keyboard(window)
check(pump_until(lambda: events_of("focus:")), "the keyboard back: a focus event")
kinds = [e["type"] for e in events if e["type"] in ("window:activate", "focus:")]
check(kinds == ["window:activate", "focus:"], "after the window's activation (%r)" % kinds)
check(events_of("focus:")[0]["source"].get_accessible_id() == "TovraPanel1.DSPSlider11.Slider11" and
      frame.getState().contains(pyatspi.STATE_ACTIVE), "Volume is focused again, in the active frame")

# Tab moves the focus on; the events follow it.
del events[:]
order = ["TovraPanel1.Slider11", "TovraPanel1.Button12", "TovraPanel1.DSPSlider11.Slider11",
         "TovraPanel1.Slider11"]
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
check(lost == ["TovraPanel1.DSPSlider11.Slider11"] + order[:-1], "and each one before it lost it (%s)" % lost)
check(len(events_of("focus:")) == len(order), "a focus event for each")
# The component's GrabFocus moves it too.
check(nodes["TovraPanel1.Button12"].queryComponent().grabFocus(), "Button12 takes the focus through the bus")
check(pump_until(lambda: nodes["TovraPanel1.Button12"].getState().contains(pyatspi.STATE_FOCUSED), 5),
      "and has it")

# 7. A listener to the whole keyboard, as a screen reader listens: it hears
# each key pressed and released at the window before the window takes it,
# with its symbol, code, modifiers and text, and a key it takes the window
# never gets. (While it listens this process answers its calls: keys go
# with xdotool in the background.)
heard = []
taking = []  # the texts of presses to take, each once
ALL_MASKS = list(range(256))
KINDS = (pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT)


def on_key(e):
    heard.append({"pressed": e.type == pyatspi.KEY_PRESSED_EVENT, "id": e.id, "code": e.hw_code,
                  "modifiers": e.modifiers, "text": e.event_string, "is_text": e.is_text})
    if heard[-1]["pressed"] and e.event_string in taking:
        taking.remove(e.event_string)
        return True
    return False


def keys(window, *names):
    """Presses keys at a window, answering the listener's calls meanwhile; true once they are sent."""
    proc = subprocess.Popen(["xdotool", "windowfocus", "--sync", window, "key"] + list(names))
    return pump_until(lambda: proc.poll() is not None) and proc.returncode == 0


def heard_key(text, pressed):
    return any(h["text"] == text and h["pressed"] == pressed for h in heard)


def listen(window):
    """Registers the listener; true once the window's keys reach it (the window
    hears of it on the bus: Shift, which does nothing there, until it is heard)."""
    pyatspi.Registry.registerKeystrokeListener(on_key, mask=ALL_MASKS, kind=KINDS)
    return any(keys(window, "shift") and pump_until(lambda: heard_key("Shift_L", False), 1) for _ in range(20))


check(listen(window), "a keystroke listener hears the window's keys")
shift = [h for h in heard if h["text"] == "Shift_L"][-1]
check(shift["id"] == 0xFFE1 and shift["code"] > 0 and not shift["is_text"],
      "Shift as its symbol, its key code and its name, no text (%r)" % shift)
check(nodes["TovraPanel1.DSPSlider11.Slider11"].queryComponent().grabFocus() and
      pump_until(lambda: focused_id(frame) == "TovraPanel1.DSPSlider11.Slider11"), "Volume takes the focus")
del heard[:]
taking.append("+")
# xdotool types + as Shift, =, and lets go of Shift first: the key's
# release is "=", its own symbol then.
check(keys(window, "plus") and pump_until(lambda: heard_key("+", True) and heard_key("=", False)),
      "the listener hears + pressed and its key released (%r)" % heard)
plus = [h for h in heard if h["text"] == "+"][0]
release = [h for h in heard if h["text"] == "="][0]
check(plus["id"] == 0x2B and plus["is_text"] and plus["modifiers"] & 1 and release["code"] == plus["code"] and
      release["id"] == 0x3D and release["modifiers"] == 0,
      "as the symbol plus typing \"+\" with Shift held, released as equal (%r, %r)" % (plus, release))
# The release comes after the window has done with the press: the press it took made no change.
check(volume.queryValue().currentValue == 40, "the + it took did not reach Volume (%r)" %
      volume.queryValue().currentValue)
del heard[:]
check(keys(window, "plus") and pump_until(lambda: readout.name == "41%", 5),
      "the next +, which it lets go, moves Volume to 41%% (%r)" % readout.name)
# Its last key heard (the window asks no more while nobody answers here).
pump_until(lambda: heard_key("=", False))
pyatspi.Registry.deregisterKeystrokeListener(on_key, mask=ALL_MASKS, kind=KINDS)

# 8. Escape closes the window.
close_with_escape(show, "TovraCtl", err_path, "the window")
check(pump_until(lambda: find_app(show.pid) is None, 5), "the registry no longer lists it")

# 9. The reverb screen at scale 2.
reverb_form = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples", "reverb.form")
reverb_err = os.path.join(WORK, "reverb.err")
reverb = subprocess.Popen([TOVRA, "show", reverb_form, "--scale", "2"], stdout=subprocess.DEVNULL,
                          stderr=open(reverb_err, "w"))
reverb_app = app_of(reverb)
if check(reverb_app is not None, "the reverb screen at scale 2 is on the bus"):
    frame = reverb_app.getChildAtIndex(0)
    give_keyboard(window_of("Reverb", reverb))
    pump_until(lambda: focused_id(frame) == "Size.Slider11")
    described = subprocess.run([TOVRA, "describe", "--accessibility", reverb_form, "--scale", "2"],
                               capture_output=True, text=True, check=True).stdout.splitlines()
    walked, nodes = walk(frame)
    compare_trees(walked, described, "its tree is `tovra describe --accessibility --scale 2`'s")
    geometry = subprocess.run(["xdotool", "search", "--sync", "--name", "^Reverb$", "getwindowgeometry", "--shell"],
                              capture_output=True, text=True).stdout
    geo = dict(kv.split("=", 1) for kv in geometry.split() if "=" in kv)
    fx, fy, fw, fh = frame.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    check((fx, fy, fw, fh) == (int(geo.get("X", -1)), int(geo.get("Y", -1)), int(geo.get("WIDTH", -1)),
                               int(geo.get("HEIGHT", -1))),
          "the frame's box is the window's (%s against %s)" % ((fx, fy, fw, fh), geo))
    # The object at each slider's drawn centre is that slider.
    for ident in ("Size.Slider11", "Decay.Slider11", "PreDelay.Slider11", "Mix.Slider11"):
        x, y, w, h = nodes[ident].queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        hit = frame.queryComponent().getAccessibleAtPoint(x + w // 2, y + h // 2, pyatspi.DESKTOP_COORDS)
        check(hit is not None and hit.get_accessible_id() == ident,
              "the object at %s's drawn centre is that slider (%s)" % (ident, hit and hit.get_accessible_id()))

    decay = nodes["Decay.Slider11"]
    decay_readout = nodes["Decay.LabelValue"]
    value = decay.queryValue()
    check((value.currentValue, value.minimumValue, value.maximumValue) == (1.8, 0.1, 10),
          "Decay reads its parameter in seconds: 1.8 of 0.1..10 (%r)" % (
              (value.currentValue, value.minimumValue, value.maximumValue),))
    check(attributes(decay).get("valuetext") == "1.8 s" and decay.description == "1.8 s. + and - move it",
          "Decay's valuetext and description are its read-out (%r, %r)" % (
              attributes(decay).get("valuetext"), decay.description))
    check(Atspi.Value.set_current_value(decay, 3.0), "Decay set to 3.0 through the bus")
    check(pump_until(lambda: decay_readout.name == "3.0 s" and attributes(decay).get("valuetext") == "3.0 s", 5),
          "the read-out and Decay's valuetext say \"3.0 s\" (%r)" % decay_readout.name)
    check(abs(decay.queryValue().currentValue - 3.0) < 0.005, "Decay reads 3.0 s (%r)" % decay.queryValue().currentValue)
    before = decay.queryValue().currentValue
    check(Atspi.Value.set_current_value(decay, float("nan")), "NaN is answered as taken")
    # The answer comes after the set is done: what it changed reads back at once.
    check(decay.queryValue().currentValue == before and attributes(decay).get("valuetext") == "3.0 s",
          "  and changes nothing")

    bypass = nodes["Bypass"]
    action = bypass.queryAction()
    check(action.getName(0) == "click", "Bypass's action is GTK's toggle's, \"click\" (%r)" % action.getName(0))
    for checked in (True, False):
        del events[:]
        check(action.doAction(0), "Bypass takes its click")
        check(pump_until(lambda: bypass.getState().contains(pyatspi.STATE_CHECKED) == checked, 5),
              "  and is %s" % ("checked" if checked else "not checked"))
        check(pump_until(lambda: any(e["detail1"] == int(checked) and e["source"].get_accessible_id() == "Bypass"
                                     for e in events_of("object:state-changed:checked")), 5),
              "  with its state-changed event")
    # Space at the focused Bypass is the same click; Enter raises Click
    # without a flip, as the button takes it.
    check(bypass.queryComponent().grabFocus() and pump_until(lambda: focused_id(frame) == "Bypass", 5),
          "Bypass takes the focus")
    reverb_window = window_of("Reverb", reverb)
    for key, checked in (("space", True), ("space", False), ("Return", False)):
        del events[:]
        subprocess.run(["xdotool", "windowfocus", "--sync", reverb_window, "key", key], check=True)
        if key == "space":
            check(pump_until(lambda: any(e["detail1"] == int(checked) and e["source"].get_accessible_id() == "Bypass"
                                         for e in events_of("object:state-changed:checked")), 5) and
                  bypass.getState().contains(pyatspi.STATE_CHECKED) == checked,
                  "Space: Bypass is %s, with its event" % ("checked" if checked else "not checked"))
    # Return's key release is the last the window saw; Tab after it is
    # answered after it, and Bypass stayed as it was.
    subprocess.run(["xdotool", "windowfocus", "--sync", reverb_window, "key", "Tab"], check=True)
    check(pump_until(lambda: focused_id(frame) == "Reset", 5) and
          not bypass.getState().contains(pyatspi.STATE_CHECKED) and not events_of("object:state-changed:checked"),
          "Enter at Bypass does not flip it (%r)" % [e["detail1"] for e in events_of("object:state-changed:checked")])

    close_with_escape(reverb, "Reverb", reverb_err, "the reverb screen")
else:
    reverb.kill()

# 10. A listener that does not answer (its process stopped) costs the window
# one short wait, once: the key reaches the window all the same, the window
# says so on its standard error, and later keys go to no listener.
hang_err = os.path.join(WORK, "hang.err")
hang = subprocess.Popen([TOVRA, "show"], stdout=subprocess.DEVNULL, stderr=open(hang_err, "w"))
hang_app = app_of(hang)
if check(hang_app is not None, "another window is on the bus"):
    hang_window = window_of("TovraCtl", hang)
    give_keyboard(hang_window)
    hang_frame = hang_app.getChildAtIndex(0)
    hang_readout = walk(hang_frame)[1]["TovraPanel1.DSPSlider11.LabelValue"]
    check(pump_until(lambda: focused_id(hang_frame) == "TovraPanel1.DSPSlider11.Slider11"), "its Volume has the focus")
    check(listen(hang_window), "the listener hears its keys")
    hanger = subprocess.Popen([sys.executable, "-c", """
import os, signal, pyatspi
pyatspi.Registry.registerKeystrokeListener(lambda e: False, mask=list(range(256)),
                                           kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT))
print("listening", flush=True)
os.kill(os.getpid(), signal.SIGSTOP)
"""], stdout=subprocess.PIPE, text=True)
    # Stopped, it holds the registry up: it goes, by its pid, however this script ends.
    atexit.register(lambda: hanger.poll() is None and hanger.kill())
    check(hanger.stdout.readline().strip() == "listening", "a second listener registers, then stops")

    def stopped():
        with open("/proc/%d/stat" % hanger.pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "T"

    pump_until(stopped)
    del heard[:]
    # + on the keypad: one key, with no Shift before it.
    check(keys(hang_window, "KP_Add") and pump_until(lambda: hang_readout.name == "1%", 10),
          "+ reaches the window all the same: Volume reads 1%% (%r)" % hang_readout.name)
    check(keys(hang_window, "KP_Add") and pump_until(lambda: hang_readout.name == "2%", 10),
          "and the next one: 2%% (%r)" % hang_readout.name)
    # The first + pressed may have reached the listener before the stopped
    # one was asked (the registry asks them in turn); nothing after it did.
    texts = [(h["text"], h["pressed"]) for h in heard]
    check(texts in ([], [("+", True)]), "no key after the first + pressed reached the listener (%r)" % texts)
    hanger.kill()
    hanger.wait()
    pyatspi.Registry.deregisterKeystrokeListener(on_key, mask=ALL_MASKS, kind=KINDS)
    # Its standard error says so, once.
    close_with_escape(hang, "TovraCtl", hang_err, "it", ["tovra show: a screen reader did not answer for a key "
                                                         "within 1000 ms; keys no longer go to it first"])
else:
    hang.kill()

if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("accessibility test passed")
