#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""check-patches.py PATCHES_DIR ENGINE_DOC

The engine's patch series against its own rules and its documentation:
- `series` names every .patch file of the folder once, in number order;
- each header carries Description, Author, Forwarded, Needs and Last-Update
  (a date), and Needs names only patches earlier in the series (or "none");
- each body is in the one format the series is made in (quilt with
  scripts/quiltrc: "--- a/fasttree.c" and "+++ b/fasttree.c", no index or
  diff --git lines, no timestamps);
- the tables of ENGINE_DOC that name patches (what runs on the threads, what
  runs in lanes, FastTree's own OpenMP blocks) name only patches of the
  series, each patch appears in one of them, and the threads and lanes
  tables list their rows in series order.
Prints each fault and exits 1 if there is any.
"""
import os
import re
import sys

FIELDS = ['Description', 'Author', 'Forwarded', 'Needs', 'Last-Update']
PATCH_NAME = re.compile(r'(\d{4}(?:-[a-z0-9]+)+)(?:\.patch)?')


def header_fields(text):
    head = text.split('\n---\n', 1)[0]
    fields = {}
    for line in head.split('\n'):
        if line and not line[0].isspace() and ':' in line:
            key, value = line.split(':', 1)
            fields[key] = value.strip()
    return fields


def tables(doc):
    """Yields (heading, [patch of each row]) for each table with a Patch
    column, or whose cells start with a patch name."""
    heading = None
    rows = None
    column = None
    for line in doc.split('\n') + ['']:
        if line.startswith('#'):
            heading = line.lstrip('#').strip()
        if line.startswith('|'):
            cells = [c.strip() for c in line.strip('|').split(' | ')]
            if rows is None:
                rows = []
                column = cells.index('Patch') if 'Patch' in cells else None
                continue
            if set(line) <= set('|-'):
                continue
            if column is not None:
                rows.append(cells[column])
            else:
                m = PATCH_NAME.match(cells[-1])
                if m:
                    rows.append(m.group(1))
        elif rows is not None:
            yield heading, rows
            rows = None


def main():
    if len(sys.argv) != 3:
        sys.exit('usage: check-patches.py PATCHES_DIR ENGINE_DOC')
    folder, doc_path = sys.argv[1], sys.argv[2]
    faults = []
    series = [l.strip() for l in open(os.path.join(folder, 'series'))
              if l.strip() and not l.startswith('#')]
    files = sorted(f for f in os.listdir(folder) if f.endswith('.patch'))
    if series != files:
        faults.append('series %s does not list the folder\'s patches %s in number order'
                      % (series, files))
    names = [p[:-len('.patch')] for p in series]
    for index, patch in enumerate(series):
        path = os.path.join(folder, patch)
        if not os.path.exists(path):
            continue
        text = open(path).read()
        fields = header_fields(text)
        missing = [f for f in FIELDS if f not in fields]
        if missing:
            faults.append('%s: header lacks %s' % (patch, ', '.join(missing)))
        if 'Last-Update' in fields and not re.fullmatch(r'\d{4}-\d\d-\d\d', fields['Last-Update']):
            faults.append('%s: Last-Update is not a date: %s' % (patch, fields['Last-Update']))
        needs = fields.get('Needs', 'none')
        if needs != 'none':
            for need in (n.strip() for n in needs.split(',')):
                if need not in series[:index]:
                    faults.append('%s: needs %s, which is not earlier in the series' % (patch, need))
        body = text.split('\n---\n', 1)[1] if '\n---\n' in text else ''
        if not body.startswith('--- a/fasttree.c\n+++ b/fasttree.c\n@@ '):
            faults.append('%s: not in the series\' format (quilt with scripts/quiltrc)' % patch)
        if re.search(r'(?m)^(?:diff --git|index [0-9a-f]|Index: )', body):
            faults.append('%s: has diff --git, index or Index: lines' % patch)
    seen = set()
    found = 0
    for heading, rows in tables(open(doc_path).read()):
        if not rows or not all(PATCH_NAME.fullmatch(r) for r in rows):
            continue
        found += 1
        for row in rows:
            if row not in names:
                faults.append('%s, table "%s": %s is not in the series' % (doc_path, heading, row))
            seen.add(row)
        ordered = [r for r in rows if r in names]
        if heading in ('What runs on the engine\'s threads', 'What runs in lanes') and \
                ordered != sorted(ordered, key=names.index):
            faults.append('%s, table "%s": rows are not in series order' % (doc_path, heading))
    if found == 0:
        faults.append('%s: no table names a patch' % doc_path)
    for name in names:
        if name not in seen:
            faults.append('%s: no table row for %s' % (doc_path, name))
    for fault in faults:
        print(fault)
    sys.exit(1 if faults else 0)


if __name__ == '__main__':
    main()
