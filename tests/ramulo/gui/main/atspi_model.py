#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""atspi_model.py APPLICATION TITLE

Reads the ML model box of the application's window (this title) as a screen
reader reads a combo box: its label through the labelled-by relation, its
current entry through its text. Moves to the next entry with the Down key and
expects the box to announce the change and to read the
new entry; Up then restores the first one."""
import sys

import pyatspi

from atspi_window import find_window, keys, pump

LABEL = "ML model"

heard = []


def labelled(acc, label):
    for relation in acc.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            if any(relation.getTarget(i).name.startswith(label) for i in range(relation.getNTargets())):
                return True
    return False


def find_combo(acc):
    if acc.getRole() == pyatspi.ROLE_COMBO_BOX and labelled(acc, LABEL):
        return acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            found = find_combo(child)
            if found is not None:
                return found
    return None


def shown(combo):
    """The box's current entry, read as Orca reads a combo box's text."""
    try:
        text = combo.queryText()
    except NotImplementedError:
        return None
    return text.getText(0, -1)


def on_change(event):
    if event.source is not None and event.source.getRole() == pyatspi.ROLE_COMBO_BOX:
        heard.append((event.type, shown(event.source)))


def main():
    app_name, title = sys.argv[1], sys.argv[2]
    window = find_window(app_name, title)
    if window is None:
        print(f"FAIL: no window {title!r} of {app_name!r} on the accessibility bus")
        return 1
    combo = find_combo(window)
    if combo is None:
        print(f"FAIL: no combo box labelled {LABEL!r}")
        return 1
    first = shown(combo)
    if not first:
        print(f"FAIL: the {LABEL} box reads {first!r}, not its entry")
        return 1

    # Qt announces a new entry of a combo box as a change of its name, then
    # of its selection, and only to a listener of value changes, as screen
    # readers are.
    pyatspi.Registry.registerEventListener(on_change, "object:selection-changed",
                                           "object:property-change:accessible-name",
                                           "object:property-change:accessible-value")
    combo.queryComponent().grabFocus()
    if not pump(lambda: combo.getState().contains(pyatspi.STATE_FOCUSED), timeout=10):
        print(f"FAIL: the {LABEL} box does not take the focus")
        return 1
    keys("Down")
    failures = []
    if not pump(lambda: any(text and text != first for _, text in heard), timeout=10):
        failures.append(f"no announced change after Down (heard {heard!r})")
    second = shown(combo)
    if not second or second == first:
        failures.append(f"after Down the box reads {second!r}")
    keys("Up")
    if not pump(lambda: shown(combo) == first, timeout=10):
        failures.append(f"after Up the box reads {shown(combo)!r}, not {first!r}")

    print(f"{LABEL}: read {first!r}, then {second!r}; heard {heard!r}")
    for failure in failures:
        print("FAIL:", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
