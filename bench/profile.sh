#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# profile.sh BUILD_DIR PLAIN_BUILD_DIR [RUNS]
#
# Does the engine's training profile fit what users run? The engine of
# BUILD_DIR (built with its profile) against the engine of PLAIN_BUILD_DIR
# (configured with -DRAMULO_ENGINE_PGO=OFF, same flags otherwise), on real
# protein alignments of several shapes, a set of near-duplicates made from one
# of them, and real nucleotide alignments. Both are the tests' engine_probe
# (build its target in each), run in turns, each build of the engine: the
# x86-64-v3 one where the engine takes it on this processor, then the baseline one. Per row the
# user CPU time of the fastest of RUNS (default 3) runs, the ratio profile /
# plain, and whether the trees are the same. The figures depend on the
# processor, which the header names; run it on an otherwise idle machine.
set -euo pipefail

[ $# -ge 2 ] || { echo "usage: profile.sh BUILD_DIR PLAIN_BUILD_DIR [RUNS]" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
profiled=$(cd "$1" && pwd)/tests/engine_probe
plain=$(cd "$2" && pwd)/tests/engine_probe
runs=${3:-3}
gnutime=/usr/bin/time
for probe in "$profiled" "$plain"; do
    [ -x "$probe" ] || { echo "no $probe; build the engine_probe target" >&2; exit 1; }
done
[ -x "$gnutime" ] || { echo "no $gnutime; install Debian's time" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tests=$(cd "$here/../tests/data" && pwd)
real=$here/data
python3 "$here/near_duplicates.py" "$real/Pkinase.fasta" >"$work/Pkinase-near-duplicates.fasta"

cases=(
    "$tests/fasttree-test.fasta"
    "-lg $tests/phyml-proteic.phy"
    "$real/Pkinase.fasta"
    "$real/fn3.fasta"
    "$real/avian_ovomucoids.fasta"
    "$work/Pkinase-near-duplicates.fasta"
    "-nt -gtr $real/sceloporus.fasta"
    "-nt -fastest $real/MADE1.fasta"
    "-nt -gtr $tests/phyml-nucleic.phy"
    "-nt -fastest $tests/iqtree-example.phy"
)

# cpu PROBE ARGS...: user CPU seconds of one run.
cpu() {
    "$gnutime" -f %U -o "$work/time" "$@" >/dev/null 2>&1
    cat "$work/time"
}

# The model name alone can be as vague as "AMD EPYC"; family and model tell the generation.
cpuinfo() { sed -n "s/^$1[[:space:]]*: *//p" /proc/cpuinfo | head -1; }
echo "Processor: $(cpuinfo 'model name') (family $(cpuinfo 'cpu family'), model $(cpuinfo model)," \
     "stepping $(cpuinfo stepping)), $(nproc --all) cores"
echo
echo "| Engine build | Alignment | with profile | without | ratio | trees |"
echo "|---|---|---|---|---|---|"
builds=(baseline)
[ "$("$profiled" --level)" = x86-64-v3 ] && builds=(x86-64-v3 baseline)
for build in "${builds[@]}"; do
    flag=()
    [ $build = baseline ] && flag=(--baseline)
    for case in "${cases[@]}"; do
        read -r -a args <<<"$case"
        best_profiled=999 best_plain=999
        for ((i = 0; i < runs; i++)); do
            t=$(cpu "$profiled" "${flag[@]}" --out "$work/profiled.tre" raw -quiet "${args[@]}")
            best_profiled=$(awk -v a="$t" -v b="$best_profiled" 'BEGIN { print (a < b) ? a : b }')
            t=$(cpu "$plain" "${flag[@]}" --out "$work/plain.tre" raw -quiet "${args[@]}")
            best_plain=$(awk -v a="$t" -v b="$best_plain" 'BEGIN { print (a < b) ? a : b }')
        done
        same=different
        cmp -s "$work/profiled.tre" "$work/plain.tre" && same=same
        printf '| %s | %s | %.2f s | %.2f s | %.2f | %s |\n' "$build" \
            "$(sed 's#/[^ ]*/##g' <<<"$case")" "$best_profiled" "$best_plain" \
            "$(awk -v a="$best_profiled" -v b="$best_plain" 'BEGIN { print a / b }')" "$same"
    done
done
