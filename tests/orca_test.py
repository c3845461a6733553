"""What Orca 43 says in `tovra show FORM` (the reverb screen), Tabbed through.

Run by orca_test.sh inside a session bus of its own, with DISPLAY set and a
speech server listening at SPEECHD_ADDRESS:

    orca_test.py TOVRA FORM

Orca runs with its speech log (the "SPEECH OUTPUT" lines of what it sends to
speech-dispatcher) written to a file as it speaks. Each step presses a key in
the window with xdotool and waits until Orca has said what it should; every
line spoken is printed, so a failure shows what Orca said instead.

    orca_test.py --orca SPEECH_LOG ORCA_ARGS...

runs Orca itself with its speech log going to SPEECH_LOG.
"""

import os
import re
import signal
import subprocess
import sys
import time

if sys.argv[1] == "--orca":
    import logging

    handler = logging.FileHandler(sys.argv[2])
    handler.setFormatter(logging.Formatter("%(message)s"))
    logging.getLogger("speech").addHandler(handler)  # Orca's speech log, written a line at a time
    sys.argv = ["orca"] + sys.argv[3:]
    launcher = {"__name__": "orca_launcher", "__file__": "/usr/bin/orca"}
    exec(compile(open("/usr/bin/orca").read(), "/usr/bin/orca", "exec"), launcher)
    # Orca refuses to start beside any other Orca of the same user on the
    # machine; this one has a session bus, a display and a speech server of
    # its own, so another test's Orca is no concern of it.
    launcher["otherOrcas"] = lambda: []
    sys.exit(launcher["main"]())

TOVRA, FORM = sys.argv[1], sys.argv[2]
WORK = os.environ["TOVRA_TEST_WORK"]
speech_log = os.path.join(WORK, "speech.log")
failures = []
started = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def spoken():
    """The utterances Orca has sent so far."""
    try:
        lines = open(speech_log, encoding="utf-8").read().splitlines()
    except FileNotFoundError:
        return []
    # "SPEECH OUTPUT: 'text'", with Orca's voice settings after it where a key is echoed.
    said = (re.fullmatch(r"SPEECH OUTPUT: '(.*)'( \{.*\})?", l) for l in lines)
    return [m.group(1) for m in said if m]


def wait_for(phrases, since, seconds=20.0):
    """Waits until each phrase is among the utterances after the first
    `since` (blanks and trailing full stops aside); the utterances after
    `since`."""
    end = time.time() + seconds
    while True:
        said = [u.strip().rstrip(".") for u in spoken()[since:]]
        if all(p in said for p in phrases) or time.time() > end:
            return said
        time.sleep(0.05)


def stop(proc, seconds=10):
    proc.send_signal(signal.SIGTERM)
    try:
        return proc.wait(seconds)
    except subprocess.TimeoutExpired:
        proc.kill()
        return proc.wait()


def finish():
    for proc in reversed(started):
        if proc.poll() is None:
            stop(proc)
    if failures:
        print("%d checks failed" % len(failures))
        sys.exit(1)
    print("orca test passed")
    sys.exit(0)


orca = subprocess.Popen([sys.executable, os.path.abspath(__file__), "--orca", speech_log, "-u",
                         os.path.join(WORK, "orca-settings"), "--debug-file", os.path.join(WORK, "orca.log")],
                        stdout=open(os.path.join(WORK, "orca.out"), "w"), stderr=subprocess.STDOUT)
started.append(orca)
if not check("Screen reader on" in wait_for(["Screen reader on"], 0), "Orca is running"):
    finish()

show = subprocess.Popen([TOVRA, "show", FORM], stdout=subprocess.DEVNULL,
                        stderr=open(os.path.join(WORK, "show.err"), "w"))
started.append(show)


def window_of(title, pid):
    """The shown window titled `title` of process `pid`."""
    return subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--pid", str(pid), "--name",
                           "^%s$" % title], capture_output=True, text=True).stdout.split()[0]


def step(keys, phrases, what=None, window=None):
    """Gives the window (or none, with window None: the keys go where the
    keyboard is) the keyboard, presses `keys` and waits until Orca has said
    each of `phrases`; the utterances after the keys."""
    at = len(spoken())
    focus = ["windowfocus", "--sync", window] if window else []
    subprocess.run(["xdotool"] + focus + (["key"] + keys.split() if keys else []), check=True)
    said = wait_for(phrases, at)
    check(all(p in said for p in phrases), "%s: Orca says %r (%r)" % (what or keys, phrases, said))
    return said


# The window is given the keyboard, as a window manager gives it to a window
# that opens: Orca announces the window and the first control in tab order,
# which has the focus.
window = window_of("Reverb", show.pid)
step("", ["Reverb frame", "Room panel", "Size horizontal slider 50 %"], "the window opens", window)


def bypass():
    """Bypass on the bus, found as a client finds it (pyatspi in this process)."""
    import pyatspi

    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == show.pid:
            found = pyatspi.findDescendant(app, lambda a: a.get_accessible_id() == "Bypass")
            if found is not None:
                return found
    raise RuntimeError("no Bypass on the bus")


# Each key, and what Orca must say after it: the read-outs the screen shows,
# the frame entered, Bypass as a toggle; Orca's own commands (Where Am I on
# the keypad's Enter, the key echo of a letter the screen does not use, flat
# review on the keypad's minus and off again).
# Where Am I at Reset is Orca's: Reset is not pressed (Size keeps 51 %).
steps = [
    ("plus", ["51 %"]),
    ("KP_Enter", ["Size horizontal slider 51 % 51 percent"], "Where Am I"),
    ("x", ["x"], "key echo"),
    ("KP_Subtract", ["Entering flat review", "horizontal slider 51 percent"], "flat review"),
    ("KP_Subtract", ["Leaving flat review"], "flat review left"),
    ("Tab", ["Decay (s) horizontal slider 1.8 s", "1.8 s. + and - move it"]),
    ("plus", ["1.9 s"]),
    ("Tab", ["Pre-delay (ms) horizontal slider 20 ms"]),
    ("Tab", ["Mix (%) horizontal slider 30 %"]),
    ("Tab", ["Bypass toggle button not pressed"]),
    ("space", ["pressed"]),
    ("space", ["not pressed"]),
    ("Tab", ["Reset push button"]),
    ("KP_Enter", ["Reset push button", "return"], "Where Am I at Reset"),
    ("Tab", ["Room panel", "Size horizontal slider 51 %"]),
]
for keys, phrases, *what in steps:
    step(keys, phrases, what[0] if what else None, window)
    if keys == "Tab" and phrases == ["Bypass toggle button not pressed"]:
        # Its click action through the bus, as an assistive tool gives it: Orca hears it latch.
        for action, phrase in (("click", "pressed"), ("click", "not pressed")):
            at = len(spoken())
            check(bypass().queryAction().doAction(0), "Bypass takes its %s action" % action)
            said = wait_for([phrase], at)
            check(phrase in said, "  and Orca says %r (%r)" % (phrase, said))

# Another window takes the keyboard (the sample panel), whose first control
# Orca announces; its Button12 shows a message box, which Orca speaks, and
# Enter closes it; back in the panel, and then in the reverb screen, Orca
# speaks the window and the control with the focus again.
panel = subprocess.Popen([TOVRA, "show"], stdout=subprocess.DEVNULL,
                         stderr=open(os.path.join(WORK, "panel.err"), "w"))
started.append(panel)
panel_window = window_of("TovraCtl", panel.pid)
step("", ["TovraCtl frame", "Volume horizontal slider 0%"], "another window", panel_window)
step("Tab Tab", ["text push button"], None, panel_window)
step("Return", ["alert TovraCtl", "Click2", "OK push button"], "the message box")
step("Return", ["TovraCtl frame", "text push button"], "the box closed")
step("", ["Reverb frame", "Size horizontal slider 51 %"], "back in the reverb screen", window)

for proc, win in ((panel, panel_window), (show, window)):
    subprocess.run(["xdotool", "windowfocus", "--sync", win, "key", "Escape"], check=True)
    try:
        rc = proc.wait(10)
    except subprocess.TimeoutExpired:
        rc = "still running"
    check(rc == 0, "Escape closes the window, exit status 0 (%s)" % rc)
print("--- everything Orca said")
for u in spoken():
    print("  " + u)
finish()
