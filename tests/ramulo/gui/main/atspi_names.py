#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""atspi_names.py APPLICATION TITLE

Waits until the application shows a window with this title on the AT-SPI bus,
prints its accessible tree (what shows) and fails when a focusable control
that shows has neither a name nor a labelled-by relation, when an object
below the window has the role "frame", which screen readers take for a window
of its own (they then look no further in it for the status bar), when any
object, shown or not, has the name and the role of its parent (readers would
say the name twice, "Model Options panel. Model Options panel."), or when the
file field of an open file is described by the hint to open one."""
import sys

import pyatspi

from atspi_window import find_window


def labels_of(acc):
    labels = []
    for relation in acc.getRelationSet():
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            labels += [relation.getTarget(i).name for i in range(relation.getNTargets())]
    return labels


FILE_FIELD = "Alignment file"
OPEN_HINT = "Open or drop a file"


def repeats(acc, parent, found):
    """Objects anywhere below acc that have the name and role of their parent."""
    if parent is not None and acc.name and acc.name == parent.name \
            and acc.getRole() == parent.getRole():
        found.append(f"[{acc.getRoleName()}] {acc.name!r} inside one of the same name")
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            repeats(child, acc, found)
    return found


def find_text(acc, name):
    if acc.getRole() == pyatspi.ROLE_TEXT and acc.name == name:
        return acc
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        found = find_text(child, name) if child is not None else None
        if found is not None:
            return found
    return None


def walk(acc, depth, unnamed, frames):
    states = acc.getState()
    if not states.contains(pyatspi.STATE_SHOWING):
        return
    labels = labels_of(acc)
    line = "  " * depth + f"[{acc.getRoleName()}] {acc.name!r}"
    if labels:
        line += f" labelled by {labels!r}"
    if states.contains(pyatspi.STATE_FOCUSABLE):
        line += " (focusable)"
        if not acc.name.strip() and not any(label.strip() for label in labels):
            unnamed.append(line.strip())
    if depth > 0 and acc.getRole() == pyatspi.ROLE_FRAME:
        frames.append(line.strip())
    print(line)
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            walk(child, depth + 1, unnamed, frames)


def main():
    app_name, title = sys.argv[1], sys.argv[2]
    window = find_window(app_name, title)
    if window is None:
        print(f"FAIL: no window {title!r} of {app_name!r} on the accessibility bus")
        return 1
    unnamed = []
    frames = []
    walk(window, 0, unnamed, frames)
    if unnamed:
        print("FAIL: focusable controls without a name or a label:")
        for line in unnamed:
            print("  " + line)
    if frames:
        print("FAIL: objects inside the window with the role frame:")
        for line in frames:
            print("  " + line)
    twice = repeats(window, None, [])
    if twice:
        print("FAIL: objects named as their parent, with the same role:")
        for line in twice:
            print("  " + line)
    wrong = []
    field = find_text(window, FILE_FIELD)
    if field is None:
        wrong.append(f"no text field {FILE_FIELD!r}")
    elif field.queryText().getText(0, -1) and field.description.startswith(OPEN_HINT):
        wrong.append(f"the field of an open file is described as {field.description!r}")
    for line in wrong:
        print("FAIL:", line)
    return 1 if unnamed or frames or twice or wrong else 0


if __name__ == "__main__":
    sys.exit(main())
