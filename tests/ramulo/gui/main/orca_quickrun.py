#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""orca_quickrun.py ORCA_LOG OFFSET APPLICATION TITLE

With Orca running (its debug log in ORCA_LOG, read from byte OFFSET on, where
it stood as the application started) and the application's window
(this title) just opened on a real alignment that the engine aligns in well
under a second, writing its progress to the log, listens to what Orca says:
  - at start, the window's title comes before the footer's hint, if the hint
    is said at all;
  - three quick runs, started with Ctrl+R while the focus is in the form, on
    the path field and on the log, each speak "Generating tree, please
    wait..." before the completion box, although the engine's lines and the
    form's changes of state come in the same instant. The box is closed with
    Return each time."""
import sys
import time

import pyatspi

from atspi_window import find_window, keys, pump, window_id, xdotool
from orca_speech import RUNNING, Speech, find

IDLE = "Hover parameters for tips."
DONE = "Tree generation complete."
SUCCESS = "Tree generation was successful."


def status_bar(acc):
    if acc.getRole() == pyatspi.ROLE_STATUS_BAR:
        return acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        found = status_bar(child) if child is not None else None
        if found is not None:
            return found
    return None


def main():
    log, offset, app_name, title = sys.argv[1:5]
    window = find_window(app_name, title)
    if window is None:
        print(f"FAIL: no window {title!r} of {app_name!r} on the accessibility bus")
        return 1
    xid = window_id(title)
    speech = Speech(log)
    speech._offset = int(offset)
    failures = []

    # Orca speaks the window's title once the window is active.
    if not speech.wait(title, timeout=15):
        failures.append(f"Orca did not say the title {title!r}: {speech.heard!r}")
    said = speech.heard
    at_title = next(i for i, s in enumerate(said) if title in s) if any(title in s for s in said) \
        else len(said)
    if any(IDLE in s for s in said[:at_title]):
        failures.append(f"the footer's hint came before the window's title: {said!r}")

    bar = status_bar(window)
    places = [
        ("the form", find(window, pyatspi.ROLE_TEXT, "CAT number")),
        ("the path field", find(window, pyatspi.ROLE_TEXT, "Alignment file")),
        ("the log", find(window, pyatspi.ROLE_TEXT, "Progress Log")),
    ]
    for where, control in places:
        if control is None or bar is None:
            failures.append(f"no control in {where}, or no status bar")
            continue
        xdotool("windowfocus", "--sync", xid)
        control.queryComponent().grabFocus()
        if not pump(lambda: control.getState().contains(pyatspi.STATE_FOCUSED), timeout=10):
            failures.append(f"{where} did not take the focus")
        # What the focus change says is said before the run starts.
        time.sleep(1)
        speech.mark()
        keys("ctrl+r", window=xid)
        if not speech.wait(DONE, timeout=60):
            failures.append(f"a run from {where}: no completion box: {speech.heard!r}")
            break
        heard = speech.heard
        done_at = next(i for i, s in enumerate(heard) if DONE in s)
        if not any(RUNNING in s for s in heard[:done_at]):
            failures.append(f"a quick run from {where}: Orca did not say {RUNNING!r} before"
                            f" the completion box; it said {heard!r}")
        keys("Return")

        def idle():
            bar.clearCache()
            return bar.name.startswith(SUCCESS)
        if not pump(idle, timeout=30):
            failures.append(f"the window is not idle after the run from {where}")
            break

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"Orca said the title before any hint, and {RUNNING!r} on each quick run,"
              " from the form, the path field and the log")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
