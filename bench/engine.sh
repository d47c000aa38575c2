#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# engine.sh [BUILD_DIR] [RUNS] [COUNT] [LENGTH]
#
# Whole-process time of our engine build, through ramulo-quick with the default
# parameters, against Debian's /usr/bin/fasttree with the same options, on a
# synthetic alignment of COUNT x LENGTH nucleotides (default 2000 x 300), on the
# same with GTR added as an extra engine argument, and on the largest real
# alignment of tests/data. Runs alternate between the two
# programs; the median of RUNS (default 5) is reported, for wall time and for
# CPU time (user + system, children included), with the ratio ours / stock.
# Every run's tree is checked byte for byte (ramulo-quick adds one line break).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
runs=${2:-5}
count=${3:-2000}
length=${4:-300}
quick=$build/bin/ramulo-quick
stock=/usr/bin/fasttree
# What ramulo-quick hands the engine for the default parameters (a protein
# model with a nucleotide alignment becomes FastTree's JC).
options=(-nt -cat 20 -fastest -2nd -spr 2 -mlnni -1)

[ -x "$quick" ] || { echo "no $quick; build the ramulo-quick target" >&2; exit 1; }
[ -x "$stock" ] || { echo "no $stock; install Debian's fasttree" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
synthetic=$work/synthetic-${count}x${length}.fasta
python3 "$here/make_alignment.py" "$count" "$length" 1 >"$synthetic"

# One timed run: prints "wall cpu" in seconds.
timed() {
    local out=$1
    shift
    local TIMEFORMAT='%R %U %S'
    { time "$@" >"$out" 2>/dev/null; } 2>&1 | awk '{ printf "%s %.3f\n", $1, $2 + $3 }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# bench NAME INPUT [EXTRA ENGINE ARGS...]
bench() {
    local name=$1 input=$2
    shift 2
    : >"$work/ours" && : >"$work/stock"
    for ((i = 0; i < runs; i++)); do
        timed "$work/tree.ours" "$quick" "$input" -- "$@" >>"$work/ours"
        timed "$work/tree.stock" "$stock" "${options[@]}" "$@" "$input" >>"$work/stock"
        printf '\n' >>"$work/tree.stock"
        cmp -s "$work/tree.ours" "$work/tree.stock" || { echo "$name: trees differ" >&2; exit 1; }
    done
    local ow oc sw sc
    ow=$(cut -d' ' -f1 "$work/ours" | median)
    oc=$(cut -d' ' -f2 "$work/ours" | median)
    sw=$(cut -d' ' -f1 "$work/stock" | median)
    sc=$(cut -d' ' -f2 "$work/stock" | median)
    awk -v n="$name" -v ow="$ow" -v oc="$oc" -v sw="$sw" -v sc="$sc" 'BEGIN {
        printf "| %s | %.2f s | %.2f s | %.2f | %.2f s | %.2f s | %.2f | identical |\n",
            n, ow, sw, ow / sw, oc, sc, oc / sc }'
}

echo "$runs runs each, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| Alignment | wall ours | wall stock | ratio | CPU ours | CPU stock | ratio | trees |"
echo "|---|---|---|---|---|---|---|---|"
bench "synthetic ${count} x ${length} nt" "$synthetic"
bench "synthetic ${count} x ${length} nt, -gtr" "$synthetic" -gtr
bench "phyml-nucleic.phy (54 x 886 nt)" "$here/../tests/data/phyml-nucleic.phy"
