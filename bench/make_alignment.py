#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes a deterministic synthetic alignment in FASTA form.

make_alignment.py [--protein] COUNT LENGTH [SEED [NAME_LENGTH]] > alignment.fasta

Nucleotides by default; with --protein, the twenty amino acids.

Each sequence copies a randomly chosen earlier one and changes each site with a
small probability, so the set has the shape of a real tree: clades of related
sequences, short and long branches, a few gaps. The same arguments give the
same file on every machine (Python's Mersenne Twister is stable).

With NAME_LENGTH, each name is padded to that many characters with a
description of letters and underscores, as long sample names in 16S and virus
collections are; the tree then holds every name once.
"""
import random
import sys


def main():
    args = sys.argv[1:]
    letters_used = "ACGT"
    if args and args[0] == "--protein":
        letters_used = "ACDEFGHIKLMNPQRSTVWY"
        args = args[1:]
    count = int(args[0])
    length = int(args[1])
    seed = int(args[2]) if len(args) > 2 else 1
    name_length = int(args[3]) if len(args) > 3 else 0
    rng = random.Random(seed)
    sequences = [[rng.choice(letters_used) for _ in range(length)]]
    while len(sequences) < count:
        parent = rng.choice(sequences)
        rate = rng.choice((0.005, 0.02, 0.05))
        child = [rng.choice(letters_used + "-") if rng.random() < rate else c for c in parent]
        sequences.append(child)
    out = sys.stdout
    letters = "abcdefghijklmnopqrstuvwxyz_"
    for i, sequence in enumerate(sequences):
        name = "seq%05d" % i
        if name_length > len(name):
            name += "_" + "".join(rng.choice(letters) for _ in range(name_length - len(name) - 1))
        out.write(">%s\n%s\n" % (name, "".join(sequence)))


if __name__ == "__main__":
    main()
