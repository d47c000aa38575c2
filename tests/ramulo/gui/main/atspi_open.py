#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""atspi_open.py APPLICATION TITLE FILE...

With the application's window (this title) open, opens each file in turn as
a keyboard user does: Ctrl+O, the file's path typed into the Open dialog,
Enter. Each time, once the dialog is gone, the window must be the active one
and a control in it must take the focus, as a screen reader hears it (a
focus event). Keys go through xdotool."""
import subprocess
import sys
import time

import pyatspi

from atspi_window import find_window, keys, pump, window_id, xdotool

focused = []


def on_focus(event):
    if event.detail1 and event.source is not None:
        focused.append(event.source)


def inside(acc, window):
    while acc is not None:
        if acc == window:
            return True
        acc = acc.parent
    return False


def wait_dialog(title, timeout=30):
    deadline = time.time() + timeout
    while time.time() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.1)
    return None


def main():
    app_name, title, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    window = find_window(app_name, title)
    if window is None:
        print(f"FAIL: no window {title!r} of {app_name!r} on the accessibility bus")
        return 1
    xid = window_id(title)
    pyatspi.Registry.registerEventListener(on_focus, "object:state-changed:focused")
    failures = []
    for attempt, path in enumerate(files, 1):
        keys("ctrl+o", window=xid)
        dialog = wait_dialog("Ramulo - Open File")
        if dialog is None:
            failures.append(f"try {attempt}: no Open dialog after Ctrl+O")
            break
        # The dialog has the focus in its file name field.
        pump(lambda: False, timeout=0.3)
        xdotool("type", "--delay", "2", path)
        del focused[:]
        xdotool("key", "Return")
        name = path.rsplit("/", 1)[-1]
        window = find_window(app_name, f"Ramulo - {name}", timeout=30)
        if window is None:
            failures.append(f"try {attempt}: {path} was not opened")
            break
        if not pump(lambda: any(inside(acc, window) for acc in focused), timeout=10):
            failures.append(f"try {attempt}: no control of the window took the focus "
                            f"after the Open dialog (focus went to {focused!r})")
        active = subprocess.run(["xdotool", "getactivewindow"], capture_output=True,
                                text=True).stdout.strip()
        if active and active != xid:
            failures.append(f"try {attempt}: the active window is {active}, not {xid}")
        title = f"Ramulo - {name}"
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"the window had the focus after each of {len(files)} Open dialogs")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
