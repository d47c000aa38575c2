// SPDX-License-Identifier: GPL-3.0-or-later
//
// Writes a synthetic alignment in FASTA form for the engine's training runs:
//   ramulo_fasttree_alignment nt|aa COUNT LENGTH SEED [RATE]
// Each sequence copies a randomly chosen earlier one and changes each site with
// a small probability (RATE, or a mix of 0.005, 0.02 and 0.05 per sequence),
// so the set has the shape of a real tree: clades, short and long branches, a
// few gaps. A fixed generator makes the same file on every machine.

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static uint64_t state;

// splitmix64: small, and the same everywhere.
static uint64_t next(void)
{
    uint64_t z = (state += UINT64_C(0x9e3779b97f4a7c15));
    z = (z ^ (z >> 30)) * UINT64_C(0xbf58476d1ce4e5b9);
    z = (z ^ (z >> 27)) * UINT64_C(0x94d049bb133111eb);
    return z ^ (z >> 31);
}

static size_t pick(size_t n)
{
    return (size_t)(next() % n);
}

static double chance(void)
{
    return (double)(next() >> 11) / (double)(UINT64_C(1) << 53);
}

int main(int argc, char **argv)
{
    if (argc < 5 || (strcmp(argv[1], "nt") != 0 && strcmp(argv[1], "aa") != 0)) {
        fprintf(stderr, "usage: %s nt|aa COUNT LENGTH SEED [RATE]\n", argv[0]);
        return 2;
    }
    // The last character, a gap, only ever comes from a change.
    const char *alphabet = strcmp(argv[1], "nt") == 0 ? "ACGT-" : "ACDEFGHIKLMNPQRSTVWY-";
    const size_t letters = strlen(alphabet) - 1;
    const size_t count = strtoul(argv[2], NULL, 10);
    const size_t length = strtoul(argv[3], NULL, 10);
    state = strtoull(argv[4], NULL, 10);
    const double fixedRate = argc > 5 ? strtod(argv[5], NULL) : 0.0;
    const double rates[] = {0.005, 0.02, 0.05};

    char *sequences = malloc(count * length);
    if (count == 0 || length == 0 || sequences == NULL)
        return 2;
    for (size_t site = 0; site < length; ++site)
        sequences[site] = alphabet[pick(letters)];
    for (size_t i = 1; i < count; ++i) {
        char *sequence = sequences + i * length;
        memcpy(sequence, sequences + pick(i) * length, length);
        const double rate = fixedRate > 0.0 ? fixedRate : rates[pick(3)];
        for (size_t site = 0; site < length; ++site)
            if (chance() < rate)
                sequence[site] = alphabet[pick(letters + 1)];
    }
    for (size_t i = 0; i < count; ++i)
        printf(">seq%05zu\n%.*s\n", i, (int)length, sequences + i * length);
    free(sequences);
    return fflush(stdout) == 0 ? 0 : 1;
}
