#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""check-layers.py [SRC]

Fails when the sources under SRC (default: this repository's src/) include
each other in a circle, either file by file or folder by folder, or when the
shared kit (corvexa/common) includes a file of the program (corvexa/ramulo).
A folder of SRC/corvexa (common/io, ramulo/fasttree, ...) is a unit; a unit
depends on another when one of its files includes one of the other's. Both
graphs must be free of cycles, so every unit can be read, built and tested on
top of the ones below it alone.

Only includes that name one of SRC's own files count: the system's and Qt's
headers are not ours to order. A file is named from SRC ("corvexa/...") or
from its own folder, as the compiler looks for a quoted include.
"""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
SOURCES = {".c", ".cpp", ".h"}
UNITS = "corvexa"
# The layers of SRC/corvexa, lowest first: none includes a higher one.
LAYERS = ["common", "ramulo"]


def includes(src: Path) -> dict[str, dict[str, int]]:
    """Each file of src, as a path from src, with the files of src it
    includes and the line of each include."""
    files = sorted(p for p in src.rglob("*") if p.suffix in SOURCES and p.is_file())
    names = {p.relative_to(src).as_posix() for p in files}
    edges: dict[str, dict[str, int]] = {}
    for path in files:
        name = path.relative_to(src).as_posix()
        edges[name] = {}
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            local = (path.parent / target).resolve()
            if target in names:
                edges[name].setdefault(target, number)
            elif local.is_relative_to(src.resolve()):
                relative = local.relative_to(src.resolve()).as_posix()
                if relative in names:
                    edges[name].setdefault(relative, number)
    return edges


def cycles(graph: dict[str, set[str]]) -> list[list[str]]:
    """The strongly connected components of more than one node, and the
    nodes that point at themselves (Tarjan's algorithm, without recursion)."""
    index: dict[str, int] = {}
    low: dict[str, int] = {}
    stack: list[str] = []
    on_stack: set[str] = set()
    found: list[list[str]] = []
    for root in sorted(graph):
        if root in index:
            continue
        work = [(root, iter(sorted(graph.get(root, ()))))]
        index[root] = low[root] = len(index)
        stack.append(root)
        on_stack.add(root)
        while work:
            node, children = work[-1]
            child = next(children, None)
            if child is not None:
                if child not in index:
                    index[child] = low[child] = len(index)
                    stack.append(child)
                    on_stack.add(child)
                    work.append((child, iter(sorted(graph.get(child, ())))))
                elif child in on_stack:
                    low[node] = min(low[node], index[child])
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1 or node in graph.get(node, ()):
                    found.append(sorted(component))
    return found


def one_circle(graph: dict[str, set[str]], component: list[str]) -> list[str]:
    """A shortest way round the component from its first node back to it, so
    the report names one concrete circle rather than a heap of nodes."""
    members = set(component)
    start = component[0]
    previous: dict[str, str] = {}
    frontier = [start]
    while frontier:
        following = []
        for node in frontier:
            for child in sorted(graph.get(node, ())):
                if child not in members or child in previous:
                    continue
                previous[child] = node
                if child == start:
                    path = [start]
                    node_back = node
                    while node_back != start:
                        path.append(node_back)
                        node_back = previous[node_back]
                    path.append(start)
                    return path[::-1]
                following.append(child)
        frontier = following
    return component


def unit_of(name: str) -> str | None:
    parts = name.split("/")
    if len(parts) < 3 or parts[0] != UNITS:
        return None
    return "/".join(parts[1:-1])


def main(argv: list[str]) -> int:
    if len(argv) > 2:
        print(__doc__.strip().splitlines()[0], file=sys.stderr)
        return 2
    src = Path(argv[1]) if len(argv) == 2 else Path(__file__).resolve().parent.parent / "src"
    if not src.is_dir():
        print(f"check-layers: no folder {src}", file=sys.stderr)
        return 2
    edges = includes(src)

    failed = False
    file_graph = {name: set(targets) for name, targets in edges.items()}
    for component in cycles(file_graph):
        failed = True
        circle = one_circle(file_graph, component)
        print("check-layers: files include each other in a circle:", file=sys.stderr)
        for here, there in zip(circle, circle[1:]):
            print(f"  {here}:{edges[here][there]}: includes {there}", file=sys.stderr)

    for name, targets in sorted(edges.items()):
        unit = unit_of(name)
        for target, line in sorted(targets.items()):
            other = unit_of(target)
            if unit is None or other is None:
                continue
            here, there = unit.split("/")[0], other.split("/")[0]
            if here in LAYERS and there in LAYERS and LAYERS.index(there) > LAYERS.index(here):
                failed = True
                print(f"check-layers: {here}/ includes {there}/, a layer above it:\n"
                      f"  {name}:{line}: includes {target}", file=sys.stderr)

    # Why each unit depends on another: the first include that says so.
    reasons: dict[tuple[str, str], str] = {}
    unit_graph: dict[str, set[str]] = {}
    for name, targets in edges.items():
        unit = unit_of(name)
        if unit is None:
            continue
        unit_graph.setdefault(unit, set())
        for target, line in sorted(targets.items()):
            other = unit_of(target)
            if other is None or other == unit:
                continue
            unit_graph[unit].add(other)
            reasons.setdefault((unit, other), f"{name}:{line}: includes {target}")
    for component in cycles(unit_graph):
        failed = True
        circle = one_circle(unit_graph, component)
        print("check-layers: units depend on each other in a circle: "
              + " -> ".join(circle), file=sys.stderr)
        for here, there in zip(circle, circle[1:]):
            print(f"  {reasons[(here, there)]}", file=sys.stderr)

    if failed:
        return 1
    print(f"check-layers: {len(edges)} files in {len(unit_graph)} units, no circle, "
          f"none includes a layer above")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
