#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# engine.sh [BUILD_DIR [PAIRS [BASELINE_BUILD_DIR]]]
#
# Whole-process time and peak memory of our engine against Debian's
# /usr/bin/fasttree, in three paired comparisons:
#   ramulo-quick (default parameters)  vs  fasttree -nt -fastest      synthetic 1000 x 500 nt
#   ramulo-fasttree -nt -gtr           vs  fasttree -nt -gtr          synthetic 300 x 2000 nt
#   ramulo-fasttree                    vs  fasttree                   tests/data/fasttree-test.fasta
# The programs alternate run by run; PAIRS pairs (default 5) give the median of
# the per-pair wall-time ratios ours / stock, the median wall and CPU times
# (user + system, children included) and the largest peak resident memory of
# each (our child process included). Every run's tree is compared byte for
# byte. With BASELINE_BUILD_DIR (for example a build with
# -DRAMULO_ENGINE_PGO=OFF), its programs join the alternation and the ratio
# ours / baseline is reported too. Needs GNU time (package `time`) and Python 3
# for the synthetic alignments (bench/make_alignment.py).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
pairs=${2:-5}
baseline=${3:+$(cd "$3" && pwd)}
stock=/usr/bin/fasttree
gnutime=/usr/bin/time

for dir in "$build" ${baseline:+"$baseline"}; do
    for program in ramulo-quick ramulo-fasttree; do
        [ -x "$dir/bin/$program" ] || { echo "no $dir/bin/$program; build it" >&2; exit 1; }
    done
done
[ -x "$stock" ] || { echo "no $stock; install Debian's fasttree" >&2; exit 1; }
[ -x "$gnutime" ] || { echo "no $gnutime; install Debian's time" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/make_alignment.py" 1000 500 1 >"$work/nt-1000x500.fasta"
python3 "$here/make_alignment.py" 300 2000 2 >"$work/nt-300x2000.fasta"
protein=$(cd "$here/../tests/data" && pwd)/fasttree-test.fasta

# run LABEL TREE PROGRAM ARGS...: one timed run, appends "wall cpu peak_kb" to
# $work/LABEL.
run() {
    local label=$1 tree=$2
    shift 2
    "$gnutime" -f '%e %U %S %M' -o "$work/time" "$@" >"$tree" 2>/dev/null
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time" >>"$work/$label"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# bench NAME QUICK_NEWLINE STOCK_ARGS -- OUR_PROGRAM OUR_ARGS...
# Our tree is the stock one, plus one line break when QUICK_NEWLINE is 1
# (ramulo-quick ends the tree with one).
bench() {
    local name=$1 newline=$2
    shift 2
    local stockArgs=()
    while [ "$1" != -- ]; do stockArgs+=("$1"); shift; done
    shift
    local program=$1
    shift
    rm -f "$work"/{ours,stock,base}
    for ((i = 0; i < pairs; i++)); do
        run stock "$work/tree.stock" "$stock" "${stockArgs[@]}"
        run ours "$work/tree.ours" "$build/bin/$program" "$@"
        [ "$newline" = 1 ] && printf '\n' >>"$work/tree.stock"
        cmp -s "$work/tree.ours" "$work/tree.stock" || { echo "$name: trees differ" >&2; exit 1; }
        if [ -n "$baseline" ]; then
            run base "$work/tree.base" "$baseline/bin/$program" "$@"
            cmp -s "$work/tree.base" "$work/tree.stock" || { echo "$name: baseline trees differ" >&2; exit 1; }
        fi
    done
    col() { cut -d' ' -f"$2" "$work/$1" | median; }
    peak() { cut -d' ' -f3 "$work/$1" | sort -g | tail -1; }
    local row
    row=$(awk -v n="$name" -v ow="$(col ours 1)" -v sw="$(col stock 1)" \
        -v r="$(paste -d' ' "$work/ours" "$work/stock" | awk '{ print $1 / $4 }' | median)" \
        -v oc="$(col ours 2)" -v sc="$(col stock 2)" -v om="$(peak ours)" -v sm="$(peak stock)" \
        'BEGIN { printf "| %s | %.2f s | %.2f s | %.2f | %.2f s | %.2f s | %.0f MB | %.0f MB |",
                 n, ow, sw, r, oc, sc, om / 1024, sm / 1024 }')
    if [ -n "$baseline" ]; then
        row+=$(awk -v b="$(col base 1)" \
            -v r="$(paste -d' ' "$work/ours" "$work/base" | awk '{ print $1 / $4 }' | median)" \
            'BEGIN { printf " %.2f s | %.2f |", b, r }')
    fi
    echo "$row identical |"
}

echo "$pairs pairs each, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
header="| Comparison | wall ours | wall stock | ratio (median of pairs) | CPU ours | CPU stock | peak ours | peak stock |"
rule="|---|---|---|---|---|---|---|---|"
if [ -n "$baseline" ]; then
    header+=" wall baseline | ours / baseline |"
    rule+="---|---|"
fi
echo "$header trees |"
echo "$rule---|"
bench "ramulo-quick vs -nt -fastest, 1000 x 500 nt" 1 \
    -nt -fastest "$work/nt-1000x500.fasta" -- ramulo-quick "$work/nt-1000x500.fasta"
bench "ramulo-fasttree -nt -gtr, 300 x 2000 nt" 0 \
    -nt -gtr "$work/nt-300x2000.fasta" -- ramulo-fasttree -nt -gtr "$work/nt-300x2000.fasta"
bench "ramulo-fasttree, fasttree-test.fasta (204 x 197 protein)" 0 \
    "$protein" -- ramulo-fasttree "$protein"
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
