#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""orca_speech.py ORCA_LOG APPLICATION TITLE

With Orca running (its debug log in ORCA_LOG) and the application's window
(this title) open on an input that never ends, uses the window from the
keyboard and listens to what Orca says, as its log writes it down:
  - on the ML model box, its label and its entry; Down and Up speak the new
    entry;
  - on the alignment type's buttons, a new type speaks the model that it
    chose in the box, which does not have the focus;
  - Ctrl+R speaks "Generating tree, please wait...", and Orca's command that
    reads the status bar (Insert+KP_Enter twice) finds it and reads it;
  - a stop (Alt+S, then Alt+Y for "Yes") speaks the log's "Interrupted by
    user" and the footer's next text."""
import re
import sys
import time

import pyatspi

from atspi_window import find_window, keys, pump, window_id, xdotool

MODEL = "ML model"
NUCLEOTIDE = "Nucleotide alignment"
RUNNING = "Generating tree, please wait..."
STOPPED = "Interrupted by user"
IDLE = "Hover parameters for tips."

UTTERANCE = re.compile(r"^\d\d:\d\d:\d\d\.\d+ - SPEECH OUTPUT: '(.*)$")


class Speech:
    """What Orca has said since the last mark."""

    def __init__(self, path):
        self._path = path
        self._offset = 0
        self.heard = []

    def _read(self):
        with open(self._path, "rb") as log:
            log.seek(self._offset)
            data = log.read()
        # Only whole lines: Orca may be writing the next one.
        end = data.rfind(b"\n") + 1
        self._offset += end
        for line in data[:end].decode("utf-8", "replace").splitlines():
            match = UTTERANCE.match(line)
            if match:
                self.heard.append(match.group(1))

    def mark(self):
        self._read()
        self.heard = []

    def wait(self, *words, timeout=15):
        """Whether an utterance with all these words came before time-out."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            self._read()
            if any(all(word in said for word in words) for said in self.heard):
                return True
            time.sleep(0.1)
        return False


def find(acc, role, name):
    if acc.getRole() == role and acc.name.startswith(name):
        return acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            found = find(child, role, name)
            if found is not None:
                return found
    return None


def entry(combo):
    return combo.queryText().getText(0, -1)


def main():
    log, app_name, title = sys.argv[1:4]
    window = find_window(app_name, title)
    if window is None:
        print(f"FAIL: no window {title!r} of {app_name!r} on the accessibility bus")
        return 1
    combo = find(window, pyatspi.ROLE_COMBO_BOX, MODEL)
    nucleotide = find(window, pyatspi.ROLE_RADIO_BUTTON, NUCLEOTIDE)
    if combo is None or nucleotide is None:
        print(f"FAIL: no {MODEL} box or no {NUCLEOTIDE!r} button")
        return 1
    xid = window_id(title)
    speech = Speech(log)
    failures = []

    def expect(what, *words, timeout=15):
        if not speech.wait(*words, timeout=timeout):
            failures.append(f"{what}: Orca did not say {' '.join(words)!r}; it said {speech.heard!r}")
            return False
        return True

    first = entry(combo)
    xdotool("windowfocus", "--sync", xid)
    speech.mark()
    combo.queryComponent().grabFocus()
    expect("focus on the model box", MODEL)
    expect("focus on the model box", first)

    speech.mark()
    keys("Down", window=xid)
    if not pump(lambda: entry(combo) != first, timeout=10):
        failures.append("Down did not change the model")
    second = entry(combo)
    expect("Down on the model box", second)
    speech.mark()
    keys("Up", window=xid)
    expect("Up on the model box", first)

    # The arrows move the check between the type's buttons; the box then
    # offers the other type's models and takes the first.
    nucleotide.queryComponent().grabFocus()
    pump(lambda: nucleotide.getState().contains(pyatspi.STATE_FOCUSED), timeout=10)
    speech.mark()
    keys("Down", window=xid)
    if not pump(lambda: entry(combo) != first, timeout=10):
        failures.append("the protein type did not change the model")
    protein_model = entry(combo)
    expect("the protein type", MODEL, protein_model)
    speech.mark()
    keys("Up", window=xid)
    expect("the nucleotide type", MODEL, first)

    speech.mark()
    keys("ctrl+r", window=xid)
    expect("a run starts", RUNNING)
    speech.mark()
    # Orca's command that reads the status bar: Insert (Orca's key) with
    # KP_Enter pressed twice.
    xdotool("keydown", "KP_Insert", "key", "KP_Enter", "KP_Enter", "keyup", "KP_Insert")
    expect("Orca reads the status bar", RUNNING, "status")

    speech.mark()
    keys("alt+s", window=xid)
    if expect("Stop asks", "Cancel ongoing analysis?"):
        keys("alt+y")
        expect("the run is stopped", STOPPED)
        expect("the run is stopped", IDLE)

    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print(f"Orca spoke the {MODEL} box ({first!r}, {second!r}), its entry chosen by the"
              f" alignment type ({protein_model!r}), the status bar and the stop")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
