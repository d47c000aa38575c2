#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# engine.sh [--large] [BUILD_DIR [PAIRS [BASELINE_BUILD_DIR]]]
# engine.sh --threads [--large | --quick] [--peer ROOT] [BUILD_DIR [RUNS]]
#
# Whole-process time and peak memory of our engine against Debian's
# /usr/bin/fasttree, as a matrix of paired comparisons on real and synthetic
# alignments:
#   protein      ramulo-fasttree ALN         vs  fasttree ALN
#   nucleotide   ramulo-fasttree -nt -gtr    vs  fasttree -nt -gtr
#                ramulo-quick ALN (defaults) vs  fasttree -nt -fastest
# (ramulo-quick's defaults are for nucleotides, so it runs on those only.)
# The programs alternate run by run. Per row: the median wall and CPU times
# (user + system, children included), the median of the per-pair wall-time
# ratios ours / stock, the ratio of the fastest runs, and the largest peak
# resident memory (our child process included). Every run's tree is compared
# byte for byte with the stock one. At the end, the geometric mean of the
# fastest-run ratios. With --large, a slower tier follows: a synthetic set of
# 10,000 sequences through ramulo-quick, one pair (or PAIRS if given).
# With BASELINE_BUILD_DIR (for example a build with -DRAMULO_ENGINE_PGO=OFF or
# -DRAMULO_ENGINE_X86_64_V3=OFF), its programs join the alternation and the
# ratio ours / baseline (fastest runs) is reported too.
# With --threads, the thread matrix instead: on three real alignments of 140
# to 340 sequences (RNA under GTR, protein under WAG, DNA under GTR+gamma), ten
# bootstrap replicates of a 123-sequence alignment with -n 10, and an
# 8-sequence alignment, ramulo-fasttree at 1, 2 and all threads
# (OMP_NUM_THREADS) beside Debian's single-threaded fasttree and its parallel
# build fasttreeMP at the same thread counts, all in one alternation. Per row:
# median wall and CPU time, CPU / wall, the largest peak memory, the time
# against ramulo-fasttree at one thread, and whether the trees are
# fasttree's, byte for byte. Then the parallel fraction f that each set's
# times at 1 and 2 threads imply (Amdahl: T2/T1 = 1 - f/2) and the speed-up
# f predicts at 8, 16 and 64 cores, and the geometric mean of T2 / T1 over the
# three single alignments. First, one single-threaded run pinned to each
# processor, since virtual processors may differ in speed. With --large, a
# synthetic set of 3,000 sequences joins the matrix (its joining phase is a
# larger share of the time), at about 10 minutes more for 5 runs.
# The peer VeryFastTree 4.0.4 (Debian 13's package) joins the matrix too, in
# double and in single precision at the same thread counts, when its root is
# there: ROOT, default the one bench/peer-root.sh makes (run that once as
# root). Its trees are compared with fasttree's by bench/compare_trees.py:
# identical, the same topology with other branch lengths, or the
# Robinson-Foulds distance. Per phase of the single alignments (joins,
# minimum-evolution NNIs and SPRs, branch lengths, ML NNIs, GTR rates, rate
# categories, local supports), from the engine's own progress lines
# (bench/phases.py): the seconds at 1 and 2 threads and the parallel
# fraction they imply, and what those fractions predict at 8, 16 and 64
# cores. --quick checks the script itself in a minute or two: the same
# matrix on the tests' small alignments instead, whose figures mean little.
# Figures depend on the processor, which the header names: compare rows of one
# run, and run it on an otherwise idle machine. Needs GNU time (package
# `time`) and Python 3 for the synthetic sets (bench/make_alignment.py).
set -euo pipefail

large=0
quick=0
threads=0
peer=${XDG_CACHE_HOME:-$HOME/.cache}/ramulo-bench/trixie
while [ $# -gt 0 ]; do
    case $1 in
    --threads) threads=1 ;;
    --large) large=1 ;;
    --quick) quick=1 ;;
    --peer) peer=$2; shift ;;
    *) break ;;
    esac
    shift
done
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=veryfasttree.sh
source "$here/veryfasttree.sh"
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
tests=$(cd "$here/../tests/data" && pwd)
real=$here/data
python3 "$here/make_alignment.py" 1000 500 1 >"$work/nt-1000x500.fasta"
python3 "$here/make_alignment.py" 300 2000 2 >"$work/nt-300x2000.fasta"

# run LABEL TREE PROGRAM ARGS...: one timed run, appends "wall cpu peak_kb" to
# $work/LABEL; fails, appending nothing, where the program fails. Its
# standard error goes to $errors if that is set.
run() {
    local label=$1 tree=$2
    shift 2
    "$gnutime" -f '%e %U %S %M' -o "$work/time" "$@" >"$tree" 2>"${errors:-/dev/null}" || return 1
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$work/time" >>"$work/$label"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
fastest() { sort -g | head -1; }

# bench NAME STOCK_ARGS -- OUR_PROGRAM OUR_ARGS...
# Our tree is the stock one, plus one line break from ramulo-quick (it ends
# the tree with one).
bench() {
    local name=$1
    shift
    local stockArgs=()
    while [ "$1" != -- ]; do stockArgs+=("$1"); shift; done
    shift
    local program=$1
    shift
    local newline=0
    [ "$program" = ramulo-quick ] && newline=1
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
    best() { cut -d' ' -f1 "$work/$1" | fastest; }
    peak() { cut -d' ' -f3 "$work/$1" | sort -g | tail -1; }
    local ratio
    ratio=$(awk -v o="$(best ours)" -v s="$(best stock)" 'BEGIN { printf "%.3f", o / s }')
    echo "$ratio" >>"$work/ratios"
    local row
    row=$(awk -v n="$name" -v ow="$(col ours 1)" -v sw="$(col stock 1)" \
        -v r="$(paste -d' ' "$work/ours" "$work/stock" | awk '{ print $1 / $4 }' | median)" \
        -v f="$ratio" -v oc="$(col ours 2)" -v sc="$(col stock 2)" \
        -v om="$(peak ours)" -v sm="$(peak stock)" \
        'BEGIN { printf "| %s | %.2f s | %.2f s | %.2f | %.2f | %.2f s | %.2f s | %.0f MB | %.0f MB |",
                 n, ow, sw, r, f, oc, sc, om / 1024, sm / 1024 }')
    if [ -n "$baseline" ]; then
        row+=$(awk -v b="$(col base 1)" -v o="$(best ours)" -v bb="$(best base)" \
            'BEGIN { printf " %.2f s | %.2f |", b, o / bb }')
    fi
    echo "$row identical |"
}

geomean() { awk '{ s += log($1); n++ } END { printf "%.3f over %d rows", exp(s / n), n }' "$work/ratios"; }

# The model name alone can be as vague as "AMD EPYC"; family and model tell the generation.
cpuinfo() { sed -n "s/^$1[[:space:]]*: *//p" /proc/cpuinfo | head -1; }
echo "Processor: $(cpuinfo 'model name') (family $(cpuinfo 'cpu family'), model $(cpuinfo model)," \
     "stepping $(cpuinfo stepping)), $(nproc --all) cores"
echo "$pairs pairs each, load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo

if [ "$threads" = 1 ]; then
    [ -x /usr/bin/fasttreeMP ] || { echo "no /usr/bin/fasttreeMP; install Debian's fasttree" >&2; exit 1; }
    all=$(nproc)
    counts=(1 2)
    [ "$all" -gt 2 ] && counts+=("$all")
    veryfasttree_command "$peer"
    if [ ${#vft[@]} -gt 0 ]; then
        echo "Peer: $("${vft[@]}" -help 2>&1 | head -1), its $vft_variant build, from $peer"
    else
        echo "Peer: none (no VeryFastTree in $peer; make its root once with bench/peer-root.sh)"
    fi
    python3 - "$real/sceloporus.fasta" "$work/sceloporus-10.phy" "$tests/mrbayes-primates.fasta" \
        "$work/primates-8.fasta" <<'PY'
import random, sys
def fasta(path):
    seqs = []
    for line in open(path):
        line = line.strip()
        if line.startswith('>'):
            seqs.append([line[1:].split()[0], ''])
        elif seqs:
            seqs[-1][1] += line
    return seqs
seqs = fasta(sys.argv[1])
length = len(seqs[0][1])
rng = random.Random(10)
with open(sys.argv[2], 'w') as out:
    for replicate in range(10):
        cols = range(length) if replicate == 0 else [rng.randrange(length) for _ in range(length)]
        out.write(' %d %d\n' % (len(seqs), length))
        for i, (_, seq) in enumerate(seqs):
            out.write(('t%d' % i).ljust(10) + ''.join(seq[c] for c in cols) + '\n')
with open(sys.argv[4], 'w') as out:
    for name, seq in fasta(sys.argv[3])[:8]:
        out.write('>%s\n%s\n' % (name, seq))
PY
    # Virtual processors need not be equal (a host may share one with other
    # work): each one's time alone on the same single-threaded run.
    speeds=""
    for cpu in $(taskset -c -p $$ | sed 's/.*: //' | tr ',' '\n' |
                 awk -F- '{ for (i = $1; i <= ($2 == "" ? $1 : $2); i++) print i }'); do
        OMP_NUM_THREADS=1 taskset -c "$cpu" "$gnutime" -f '%e' -o "$work/t.cpu" \
            "$build/bin/ramulo-fasttree" -quiet -nt -gtr -gamma "$real/sceloporus.fasta" >/dev/null 2>&1
        speeds+="${speeds:+, }processor $cpu $(cat "$work/t.cpu") s"
    done
    echo "One thread pinned to each processor (sceloporus, GTR+gamma): $speeds"
    echo
    echo "| Set | program | threads | wall | CPU | CPU / wall | peak | time / ours at 1 | trees |"
    echo "|---|---|---|---|---|---|---|---|---|"
    rm -f "$work/fractions" "$work/single" "$work/phases" "$work/predicted"
    # threadrow SET_NAME ARGS...: every program and thread count, alternating.
    threadrow() {
        local name=$1
        shift
        rm -f "$work"/t.* "$work"/err.*
        # The single alignments' own runs keep their progress lines, which time
        # the phases.
        local ours=("$@") arg
        if [ "${phased:-0}" = 1 ]; then
            ours=()
            for arg in "$@"; do [ "$arg" = -quiet ] || ours+=("$arg"); done
        fi
        for ((i = 0; i < pairs; i++)); do
            run t.stock "$work/tree.stock" "$stock" "$@"
            for n in "${counts[@]}"; do
                errors=$work/err.ours$n.$i OMP_NUM_THREADS=$n run "t.ours$n" "$work/tree.ours$n" \
                    "$build/bin/ramulo-fasttree" "${ours[@]}"
                cmp -s "$work/tree.ours$n" "$work/tree.stock" || { echo "$name: trees differ at $n threads" >&2; exit 1; }
                if [ ${#vft[@]} -gt 0 ]; then
                    for precision in double single; do
                        local option=()
                        [ $precision = double ] && option=(-double-precision)
                        if errors=$work/err.vft OMP_NUM_THREADS=$n run "t.vft$precision$n" "$work/tree.vft" \
                            "${vft[@]}" -threads "$n" "${option[@]}" "$@"; then
                            python3 "$here/compare_trees.py" "$work/tree.stock" "$work/tree.vft" \
                                >"$work/t.vftsame$precision$n"
                        else
                            # Its last word on why, as one short cell.
                            echo "fails: $(tail -1 "$work/err.vft" | cut -c1-60 | tr '|' ' ')" \
                                >"$work/t.vftsame$precision$n"
                        fi
                    done
                fi
                [ "$n" = 1 ] && continue
                OMP_NUM_THREADS=$n run "t.mp$n" "$work/tree.mp$n" /usr/bin/fasttreeMP "$@"
                if cmp -s "$work/tree.mp$n" "$work/tree.stock"; then echo same >"$work/t.mpsame$n"; else echo differ >"$work/t.mpsame$n"; fi
            done
        done
        col() { cut -d' ' -f"$2" "$work/$1" | median; }
        peak() { cut -d' ' -f3 "$work/$1" | sort -g | tail -1; }
        local one
        one=$(col t.ours1 1)
        line() { # LABEL PROGRAM THREADS FILE TREES
            awk -v s="$name" -v p="$2" -v n="$3" -v w="$(col "$4" 1)" -v c="$(col "$4" 2)" \
                -v m="$(peak "$4")" -v o="$one" -v t="$5" \
                'BEGIN { printf "| %s | %s | %s | %.2f s | %.2f s | %.2f | %.0f MB | %.2f | %s |\n",
                         s, p, n, w, c, c / w, m / 1024, w / o, t }'
        }
        line "$name" fasttree 1 t.stock reference
        for n in "${counts[@]}"; do
            line "$name" ramulo-fasttree "$n" "t.ours$n" identical
            [ "$n" = 1 ] || line "$name" fasttreeMP "$n" "t.mp$n" "$(cat "$work/t.mpsame$n")"
            if [ ${#vft[@]} -gt 0 ]; then
                for precision in double single; do
                    if [ -s "$work/t.vft$precision$n" ]; then
                        line "$name" "VeryFastTree, $precision precision" "$n" "t.vft$precision$n" \
                            "$(cat "$work/t.vftsame$precision$n")"
                    else
                        echo "| $name | VeryFastTree, $precision precision | $n | | | | | | $(cat "$work/t.vftsame$precision$n") |"
                    fi
                done
            fi
        done
        if [ "${phased:-0}" = 1 ]; then
            python3 "$here/phases.py" "$name" "$work"/err.ours1.* -- "$work"/err.ours2.* >>"$work/phases"
            python3 "$here/phases.py" --predict "$name" "$work"/err.ours1.* -- "$work"/err.ours2.* \
                >>"$work/predicted"
        fi
        awk -v s="$name" -v a="$(col t.ours1 1)" -v b="$(col t.ours2 1)" \
            'BEGIN { f = 2 * (1 - b / a); if (f < 0) f = 0; if (f > 1) f = 1
                     printf "| %s | %.2f | %.2f | %.2f | %.2f | %.2f |\n", s, b / a, f,
                            1 / ((1 - f) + f / 8), 1 / ((1 - f) + f / 16), 1 / ((1 - f) + f / 64) }' \
            >>"$work/fractions"
        [ "${single:-0}" = 1 ] && awk -v a="$(col t.ours1 1)" -v b="$(col t.ours2 1)" 'BEGIN { print b / a }' >>"$work/single"
        return 0
    }
    if [ "$quick" = 1 ]; then
        single=1 phased=1
        threadrow "phyml-nucleic (54 x 886 DNA), GTR+gamma" -quiet -nt -gtr -gamma "$tests/phyml-nucleic.phy"
        threadrow "phyml-proteic (37 x 547 protein), WAG" -quiet -wag "$tests/phyml-proteic.phy"
        single=0 phased=0
        threadrow "primates, first 8 sequences (8 x 898 DNA)" -quiet -nt "$work/primates-8.fasta"
        large=0
    else
        single=1 phased=1
        threadrow "rnaseP-eubact (340 x 1570 RNA), GTR" -quiet -nt -gtr "$real/rnaseP-eubact.fasta"
        threadrow "trp-tyr (141 x 943 protein), WAG" -quiet -wag "$real/trp-tyr.fasta"
        threadrow "sceloporus (123 x 1606 DNA), GTR+gamma" -quiet -nt -gtr -gamma "$real/sceloporus.fasta"
        single=0 phased=0
        threadrow "sceloporus, 10 bootstrap replicates, -n 10" -quiet -nt -n 10 "$work/sceloporus-10.phy"
        threadrow "primates, first 8 sequences (8 x 898 DNA)" -quiet -nt "$work/primates-8.fasta"
    fi
    if [ "$large" = 1 ]; then
        python3 "$here/make_alignment.py" 3000 500 3 >"$work/nt-3000x500.fasta"
        phased=1
        threadrow "synthetic (3000 x 500 DNA), GTR" -quiet -nt -gtr "$work/nt-3000x500.fasta"
    fi
    echo
    echo "| Set | T2 / T1 | parallel fraction f | predicted speed-up at 8 cores | 16 | 64 |"
    echo "|---|---|---|---|---|---|"
    cat "$work/fractions"
    echo
    echo "Geometric mean of T2 / T1 over the single alignments above: $(awk '{ s += log($1); n++ } END { printf "%.2f", exp(s / n) }' "$work/single")"
    echo
    echo "By phase, ramulo-fasttree (the engine's progress lines; medians):"
    echo
    echo "| Set | phase | at 1 thread | at 2 | share of the 1-thread run | parallel fraction f |"
    echo "|---|---|---|---|---|---|"
    cat "$work/phases"
    echo
    echo "| Set | f of the whole run | speed-up its phases predict at 8 cores | 16 | 64 |"
    echo "|---|---|---|---|---|"
    cat "$work/predicted"
    echo
    echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
    exit 0
fi
header="| Comparison | wall ours | wall stock | ratio (median of pairs) | ratio (fastest) | CPU ours | CPU stock | peak ours | peak stock |"
rule="|---|---|---|---|---|---|---|---|---|"
if [ -n "$baseline" ]; then
    header+=" wall baseline | ours / baseline (fastest) |"
    rule+="---|---|"
fi
echo "$header trees |"
echo "$rule---|"

# Real protein alignments.
for set in "$tests/fasttree-test.fasta|fasttree-test.fasta (204 x 197)" \
           "$tests/phyml-proteic.phy|phyml-proteic.phy (37 x 547, interleaved PHYLIP)" \
           "$real/Pkinase.fasta|Pkinase.fasta (38 x 419, '.' gaps)" \
           "$real/fn3.fasta|fn3.fasta (98 x 117, '.' gaps)" \
           "$real/avian_ovomucoids.fasta|avian_ovomucoids.fasta (89 x 88)"; do
    file=${set%%|*}
    bench "ramulo-fasttree, ${set#*|} protein" "$file" -- ramulo-fasttree "$file"
done
# Real nucleotide alignments, then synthetic ones.
for set in "$real/sceloporus.fasta|sceloporus.fasta (123 x 1606)" \
           "$real/MADE1.fasta|MADE1.fasta (100 x 304)" \
           "$tests/phyml-nucleic.phy|phyml-nucleic.phy (54 x 886, interleaved PHYLIP)" \
           "$tests/iqtree-example.phy|iqtree-example.phy (17 x 1998)" \
           "$work/nt-1000x500.fasta|synthetic 1000 x 500" \
           "$work/nt-300x2000.fasta|synthetic 300 x 2000"; do
    file=${set%%|*}
    bench "ramulo-fasttree -nt -gtr, ${set#*|} nt" -nt -gtr "$file" -- ramulo-fasttree -nt -gtr "$file"
    bench "ramulo-quick, ${set#*|} nt" -nt -fastest "$file" -- ramulo-quick "$file"
done
echo
echo "Geometric mean of the fastest-run ratios: $(geomean)"

if [ "$large" = 1 ]; then
    python3 "$here/make_alignment.py" 10000 500 7 >"$work/nt-10000x500.fasta"
    rm -f "$work/ratios"
    [ -n "${2:-}" ] || pairs=1
    echo
    echo "$header trees |"
    echo "$rule---|"
    bench "ramulo-quick, synthetic 10000 x 500 nt" -nt -fastest "$work/nt-10000x500.fasta" \
        -- ramulo-quick "$work/nt-10000x500.fasta"
fi
echo
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
