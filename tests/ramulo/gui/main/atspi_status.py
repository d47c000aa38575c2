#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""atspi_status.py APPLICATION TITLE

With the application's window (this title) open on an input that never ends,
listens as a screen reader does while a keyboard user starts a run (Ctrl+R)
and stops it (Alt+S, then Alt+Y for "Yes"): the window must have one status
bar whose name is the footer's text, announce each new footer text as a
change of that name, and, asked for its states, be busy during the run only.
Keys go to the window with xdotool."""
import sys
import time

import pyatspi

from atspi_window import find_window, keys, pump, window_id

IDLE = "Hover parameters for tips."
RUNNING = "Generating tree, please wait..."

heard = []


def status_bars(acc):
    found = []
    if acc.getRole() == pyatspi.ROLE_STATUS_BAR:
        found.append(acc)
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            found += status_bars(child)
    return found


def on_name(event):
    if event.source is not None and event.source.getRole() == pyatspi.ROLE_STATUS_BAR:
        heard.append(("name", event.source.name))


def on_busy(event):
    if event.source is not None and event.source.getRole() == pyatspi.ROLE_FRAME:
        heard.append(("busy", bool(event.detail1)))


def busy(window):
    # Qt's bridge (6.4 and 6.8 alike) sends no event when the busy state
    # changes, so a client that keeps the states it read would answer with the
    # first one: the window is asked afresh each time.
    window.clearCache()
    return window.getState().contains(pyatspi.STATE_BUSY)


def main():
    app_name, title = sys.argv[1], sys.argv[2]
    window = find_window(app_name, title)
    if window is None:
        print(f"FAIL: no window {title!r} of {app_name!r} on the accessibility bus")
        return 1
    bars = status_bars(window)
    if len(bars) != 1:
        print(f"FAIL: {len(bars)} status bars in the window, not one")
        return 1
    bar = bars[0]
    failures = []
    if bar.name != IDLE:
        failures.append(f"status bar reads {bar.name!r}, not {IDLE!r}")
    if busy(window):
        failures.append("the window is busy before a run")

    pyatspi.Registry.registerEventListener(on_name, "object:property-change:accessible-name")
    pyatspi.Registry.registerEventListener(on_busy, "object:state-changed:busy")

    xid = window_id(title)
    keys("ctrl+r", window=xid)
    if not pump(lambda: ("name", RUNNING) in heard):
        failures.append(f"no announcement of {RUNNING!r} after Ctrl+R")
    if not busy(window):
        failures.append("the window is not busy during the run")
    keys("alt+s", window=xid)
    time.sleep(1)  # the question box takes the focus once it shows
    keys("alt+y")
    if not pump(lambda: ("name", IDLE) in heard[heard.index(("name", RUNNING)) + 1:]
                if ("name", RUNNING) in heard else False):
        failures.append(f"no announcement of {IDLE!r} after the run was stopped")
    if not pump(lambda: not busy(window), timeout=10):
        failures.append("the window is still busy after the run was stopped")

    print("heard:", heard)
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
