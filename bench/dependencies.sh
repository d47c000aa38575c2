#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# dependencies.sh [WORK_DIR]
#
# How far the engine's serial phases could run ahead of themselves and still
# give FastTree's trees. A step of such a phase (a node of a minimum-evolution
# SPR round, a quartet or a recompute of an NNI round, a node of the ML branch
# lengths) may start before the steps before it have ended only if it reads
# nothing that they write; otherwise it must be redone once they commit. This
# builds a separate console program in WORK_DIR (default: a temporary folder,
# removed at the end) with bench/dependencies.patch applied on top of the
# engine's patch series (the program's own engine is never changed by it),
# runs it at one thread on the three real sets of the thread matrix, and
# prints, per phase, the steps whose latest dependency (the last earlier step
# of the same round that created a profile or set a branch length they read)
# lies 1, 2, 3-4, ... steps back, or in no earlier step of the round. At two
# threads, only a step at distance 2 or more can run beside the step before
# it. Two counts: by object (every recomputed profile counts as written) and
# by value (a profile or length recomputed to the same bits does not; slower,
# since every recomputed profile is hashed, so only its step counts are
# shown).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
source=$(cd "$here/.." && pwd)
real=$here/data
work=${1:-}
if [ -z "$work" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
build=$work/build

echo "Configuring and building an instrumented ramulo-fasttree in $build ..." >&2
cmake -S "$source" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
    -DRAMULO_ENGINE_PGO=OFF -DRAMULO_ENGINE_X86_64_V3=OFF >"$work/configure.log" 2>&1
patch --batch --forward --quiet -p1 -d "$build/_deps/fasttree-patched" -i "$here/dependencies.patch"
cmake --build "$build" --target ramulo-fasttree -j"$(nproc)" >"$work/build.log" 2>&1
program=$build/bin/ramulo-fasttree

# One run: its DEPENDENCIES lines, prefixed by the set's name and the mode.
run() {
    local name=$1 mode=$2
    shift 2
    local err=$work/err
    if [ "$mode" = value ]; then
        RAMULO_DEPENDENCY_VALUES=1 RAMULO_ENGINE_THREADS=1 "$program" -quiet "$@" >"$work/tree" 2>"$err"
    else
        RAMULO_ENGINE_THREADS=1 "$program" -quiet "$@" >"$work/tree" 2>"$err"
    fi
    grep '^DEPENDENCIES|' "$err" | sed "s/^DEPENDENCIES/$name|$mode/"
}

{
    for mode in object value; do
        run "rnaseP-eubact (340 x 1570 RNA), GTR" $mode -nt -gtr "$real/rnaseP-eubact.fasta"
        run "trp-tyr (141 x 943 protein), WAG" $mode -wag "$real/trp-tyr.fasta"
        run "sceloporus (123 x 1606 DNA), GTR+gamma" $mode -nt -gtr -gamma "$real/sceloporus.fasta"
    done
} >"$work/lines"

# The model name alone can be as vague as "AMD EPYC"; family and model tell the generation.
cpuinfo() { sed -n "s/^$1[[:space:]]*: *//p" /proc/cpuinfo | head -1; }
echo "Processor: $(cpuinfo 'model name') (family $(cpuinfo 'cpu family'), model $(cpuinfo model)," \
     "stepping $(cpuinfo stepping)), one thread"
echo
echo "Share of each phase's steps (by object: of its time too) by how many steps back their latest dependency lies"
echo
echo "| Set | phase | count | steps | seconds | 1 | 2 | 3-4 | 5-8 | 9-16 | 17-64 | >64 | none |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|"
# Fields: set|mode|phase|steps|seconds|8 step shares|8 time shares
awk -F'|' '{
    steps = ""; times = "";
    for (i = 6; i <= 13; i++) steps = steps " | " $i " %";
    for (i = 14; i <= 21; i++) times = times " | " $i " %";
    if ($2 == "object") {
        printf "| %s | %s | by object, steps | %s | %s%s |\n", $1, $3, $4, $5, steps;
        printf "| %s | %s | by object, time | %s | %s%s |\n", $1, $3, $4, $5, times;
    } else {
        printf "| %s | %s | by value, steps | %s |%s |\n", $1, $3, $4, steps;
    }
}' "$work/lines" | sort -t'|' -k2,3 -s
