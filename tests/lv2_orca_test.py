"""What Orca 43 says of the reverb screen inside jalv.gtk3, Tabbed through.

Run by lv2_orca_test.sh with Orca running (its speech log in the work
folder) and jalv.gtk3 showing our UI in the window TOVRA_UI_WINDOW:

    lv2_orca_test.py

A click on our UI's title gives it the keyboard: Orca must say the window
and the first control; each Tab then the control that has the focus, with
the read-out the screen shows, and + the new read-out. Every line spoken is printed, so a failure shows
what Orca said instead.
"""

import os
import subprocess
import sys
import time

WORK = os.environ["TOVRA_TEST_WORK"]
UI_WINDOW = os.environ["TOVRA_UI_WINDOW"]
speech_log = os.path.join(WORK, "speech.log")
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def spoken():
    """The utterances Orca has sent so far."""
    lines = open(speech_log, encoding="utf-8").read().splitlines()
    prefix = "SPEECH OUTPUT: '"
    return [l[len(prefix):l.rindex("'")] for l in lines if l.startswith(prefix) and l.endswith("'")]


def wait_for(phrases, since, seconds=20.0):
    """Waits until each phrase is among the utterances after the first
    `since` (trailing full stops aside); the utterances after `since`."""
    end = time.time() + seconds
    while True:
        said = [u.rstrip(".") for u in spoken()[since:]]
        if all(p in said for p in phrases) or time.time() > end:
            return said
        time.sleep(0.05)


# The click gives our window the keyboard: Orca says the window and the first control.
steps = [
    ("click", ["Ambience frame", "Room panel", "Size (%) horizontal slider 70 %"]),
    ("plus", ["71 %"]),
    ("Tab", ["HF damping (%) horizontal slider 70 %"]),
    ("Tab", ["Mix (%) horizontal slider 90 %"]),
    ("Tab", ["Output (%) horizontal slider 50 %"]),
    ("Tab", ["Reset push button"]),
]
for key, phrases in steps:
    at = len(spoken())
    if key == "click":
        subprocess.run(["xdotool", "mousemove", "--window", UI_WINDOW, "180", "10", "click", "1"], check=True)
    else:
        subprocess.run(["xdotool", "key", key], check=True)
    said = wait_for(phrases, at)
    check(all(p in said for p in phrases), "%s: Orca says %r (%r)" % (key, phrases, said))

print("--- everything Orca said")
for u in spoken():
    print("  " + u)
if failures:
    print("%d checks failed" % len(failures))
    sys.exit(1)
print("Orca speaks our controls inside jalv.gtk3")
