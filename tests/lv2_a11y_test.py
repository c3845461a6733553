"""The TovraCtl UI inside jalv.gtk3 through AT-SPI, as a screen reader finds it.

Run by lv2_a11y_test.sh with jalv.gtk3 showing our UI (GTK's own bridge on),
inside a session bus of the test's own, with DISPLAY set:

    lv2_a11y_test.py DESCRIBED

DESCRIBED is what `tovra describe --accessibility` prints for the bundle's
form. The environment names jalv's window and ours, the host tap's log and
the tool that closes a window as a window manager does.

1. The desktop lists jalv's own application (GTK's bridge: its window
   "MDA Ambience") and ours beside it, in jalv's process: an application of
   its own (toolkit TovraCtl) whose tree is the one describe prints (but
   for the keyboard, which our window has not yet).
2. Mix set to 0.4 through the bus: the UI writes the port (the host tap
   hears it) and its valuetext says "40 %".
3. Our window given the keyboard (a click on its title): the focus goes to
   Size, and Tab twice moves it on to HF damping and Mix, each told by a
   focus event of our application.
4. jalv's window closed: jalv frees the UI and ends well, and our
   application is gone from the desktop.
"""

import os
import subprocess
import sys

from atspi_lib import Atspi, attributes, check, compare_trees, failures, find_app, pump_until, walk
import pyatspi

described = open(sys.argv[1], encoding="utf-8").read().splitlines()
HOST = int(os.environ["TOVRA_HOST_PID"])  # the host as started: jalv is under it
UI_WINDOW = os.environ["TOVRA_UI_WINDOW"]
TAP = os.environ["TOVRA_HOST_TAP_LOG"]

focused = []


def on_focus(e):
    if e.detail1:
        focused.append(e.source)


pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")


def descendants(pid):
    """The processes under `pid` (jalv runs under `timeout`, and where JACK
    has a /dev/shm of the test's own, under nsenter too)."""
    children = {}
    for d in filter(str.isdigit, os.listdir("/proc")):
        try:
            ppid = int(open("/proc/%s/stat" % d).read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(ppid, []).append(int(d))
    out, todo = [], [pid]
    while todo:
        for c in children.get(todo.pop(), []):
            out.append(c)
            todo.append(c)
    return out


def app_of(toolkit):
    """The application of that toolkit in a process under the host's once it shows a window."""
    found = [None]

    def listed():
        found[0] = next((a for a in (find_app(p, toolkit) for p in [HOST] + descendants(HOST)) if a is not None),
                        None)
        return found[0] is not None and found[0].childCount > 0

    return found[0] if pump_until(listed, 20) else None


# 1. Two applications in jalv's process: GTK's and ours.
ours = app_of("TovraCtl")
if not check(ours is not None, "the desktop lists our UI's application in jalv's process"):
    sys.exit(1)
host = app_of("gtk")
check(host is not None and host.get_process_id() == ours.get_process_id(),
      "and jalv's own, from GTK's bridge, in the same process")
check(host is not None and any(host.getChildAtIndex(i).name == "MDA Ambience" for i in range(host.childCount)),
      "jalv's application still answers with its window \"MDA Ambience\"")
frame = ours.getChildAtIndex(0)
walked, nodes = walk(frame)
# Describe prints the window with the keyboard; inside jalv it has not, yet:
# the frame is not active and no control is focused.
at_rest = [l.replace(" active ", " ", 1) if i == 0 else l.replace(" focused ", " ") for i, l in enumerate(described)]
compare_trees(walked, at_rest, "our tree is the one describe prints for the bundle's form, without the keyboard")

# 2. A value through the bus reaches the plugin.
mix = nodes.get("Mix.Slider11")
if check(mix is not None, "Mix is in the tree"):
    check(Atspi.Value.set_current_value(mix, 0.4), "Mix takes 0.4 through the bus")

    def written():
        for line in open(TAP, encoding="utf-8"):
            f = line.split()
            if len(f) == 3 and f[0] == "write" and f[1] == "2" and abs(float(f[2]) - 0.4) < 1e-4:
                return True
        return False

    check(pump_until(written, 20), "the UI writes the mix port (port 2) 0.4")
    check(pump_until(lambda: attributes(mix).get("valuetext") == "40 %", 10),
          "Mix's valuetext says \"40 %%\" (%r)" % attributes(mix).get("valuetext"))


# 3. Our window has the keyboard: Tab moves the focus, and our application says so.
def ids_focused():
    out = []
    for s in focused:
        try:
            if s.getApplication() == ours:
                out.append(s.get_accessible_id())
        except Exception:
            pass
    return out


# The click gives our window the keyboard, and the focus goes to the first control.
for key, want in ((None, "Size.Slider11"), ("Tab", "Damping.Slider11"), ("Tab", "Mix.Slider11")):
    if key:
        subprocess.run(["xdotool", "key", key], check=True)
    else:
        subprocess.run(["xdotool", "mousemove", "--window", UI_WINDOW, "180", "10", "click", "1"], check=True)
    check(pump_until(lambda: ids_focused()[-1:] == [want], 20),
          "%s in our window: %s is focused, and our application says so (%r)" % (key or "a click", want,
                                                                                   ids_focused()))
check(frame.getState().contains(pyatspi.STATE_ACTIVE), "our frame is active while our window has the keyboard")

# 4. The host closes: the UI is freed, our application leaves the desktop.
pid = ours.get_process_id()
check(subprocess.run([os.environ["TOVRA_WM_CLOSE"], os.environ["TOVRA_HOST_WINDOW"]]).returncode == 0,
      "jalv's window is closed")
check(pump_until(lambda: "cleanup" in open(TAP, encoding="utf-8").read().splitlines(), 30), "jalv frees the UI")
check(pump_until(lambda: find_app(pid, "TovraCtl") is None, 30), "our application is gone from the desktop")

if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("the UI's tree inside jalv.gtk3: all checks passed")
