"""What the accessibility tests of pyatspi share: checks that print as they
go, the client's main context run until something holds, and the tree on
the bus as the text `tovra describe --accessibility` prints.
"""

import json
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402
import pyatspi  # noqa: E402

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


# ---- The tree as text, the way the describe command prints it ----------------------

def quoted(s):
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


def find_app(pid, toolkit=None):
    """The application of process `pid` on the desktop (of that toolkit,
    where a process has more than one: a plugin UI in its host), or None."""
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        try:
            if app is not None and app.get_process_id() == pid and (
                    toolkit is None or app.get_toolkit_name() == toolkit):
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
