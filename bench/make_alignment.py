#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a deterministic synthetic nucleotide alignment in FASTA form.

make_alignment.py COUNT LENGTH [SEED] > alignment.fasta

Each sequence copies a randomly chosen earlier one and changes each site with a
small probability, so the set has the shape of a real tree: clades of related
sequences, short and long branches, a few gaps. The same arguments give the
same file on every machine (Python's Mersenne Twister is stable).
"""
import random
import sys


def main():
    count = int(sys.argv[1])
    length = int(sys.argv[2])
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    rng = random.Random(seed)
    sequences = [[rng.choice("ACGT") for _ in range(length)]]
    while len(sequences) < count:
        parent = rng.choice(sequences)
        rate = rng.choice((0.005, 0.02, 0.05))
        child = [rng.choice("ACGT-") if rng.random() < rate else c for c in parent]
        sequences.append(child)
    out = sys.stdout
    for i, sequence in enumerate(sequences):
        out.write(">seq%05d\n%s\n" % (i, "".join(sequence)))


if __name__ == "__main__":
    main()
