# SPDX-License-Identifier: GPL-3.0-or-later
"""What the AT-SPI checks share: finding the application's window on the bus,
waiting for its events and typing into it."""
import subprocess
import time

import pyatspi
from gi.repository import GLib


def find_window(app_name, title, timeout=60):
    """The window of the application named app_name with this title, once it
    shows on the accessibility bus; None when it has not after timeout
    seconds."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        for app in pyatspi.Registry.getDesktop(0):
            if app is None or app.name != app_name:
                continue
            for i in range(app.childCount):
                window = app.getChildAtIndex(i)
                if window is not None and window.name == title:
                    return window
        time.sleep(0.5)
    return None


def pump(until, timeout=30):
    """Lets the events in until the condition holds; False on time-out."""
    context = GLib.MainContext.default()
    deadline = time.time() + timeout
    while time.time() < deadline:
        while context.pending():
            context.iteration(False)
        if until():
            return True
        time.sleep(0.05)
    return False


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], check=True)


def keys(*combos, window=None):
    """Types into the window with this X id, or into whatever has the focus."""
    if window is not None:
        xdotool("windowfocus", "--sync", window)
    xdotool("key", "--clearmodifiers", *combos)


def window_id(title):
    """The X id of the visible window with exactly this title; the message
    boxes share the window's title, so it is taken before any shows."""
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                          capture_output=True, text=True, check=True).stdout.split()[0]
