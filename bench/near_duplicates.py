#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes an alignment of near-duplicates made from a real one, in FASTA form.

near_duplicates.py ALIGNMENT.fasta [COPIES [RATE [SEED]]] > near.fasta

Each sequence is followed by COPIES copies (default 3) in which each residue
(not a gap, '-' or '.') becomes a random amino acid with probability RATE
(default 0.01). Deterministic for the same arguments.
"""
import random
import sys

AMINO_ACIDS = "ACDEFGHIKLMNPQRSTVWY"


def read_fasta(path):
    records = []
    with open(path) as handle:
        for line in handle:
            line = line.strip()
            if line.startswith(">"):
                records.append([line[1:].split()[0], []])
            elif line:
                records[-1][1].append(line)
    return [(name, "".join(parts)) for name, parts in records]


def main():
    path = sys.argv[1]
    copies = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    rate = float(sys.argv[3]) if len(sys.argv) > 3 else 0.01
    rng = random.Random(int(sys.argv[4]) if len(sys.argv) > 4 else 11)
    out = sys.stdout
    for name, sequence in read_fasta(path):
        out.write(">%s\n%s\n" % (name, sequence))
        for copy in range(copies):
            changed = "".join(
                rng.choice(AMINO_ACIDS) if c not in ".-" and rng.random() < rate else c
                for c in sequence)
            out.write(">%s_v%d\n%s\n" % (name, copy, changed))


if __name__ == "__main__":
    main()
