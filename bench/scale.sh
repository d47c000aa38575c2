#!/bin/bash
# SPDX-License-Identifier: GPL-3.0-or-later
#
# scale.sh [--full | --quick] [--peer ROOT] [--upstream FASTTREE_2_2_0_C] [BUILD_DIR]
#
# The engine on large alignments, one run of each program per shape, side by
# side in one alternation: Debian's fasttree (one thread) and fasttreeMP (two),
# upstream FastTree 2.2.0 compiled here as its page says (-O3 -fopenmp-simd
# -funsafe-math-optimizations -march=native, and its OpenMP build at two
# threads) when its source is given, VeryFastTree 4.0.4 in double precision at
# one and two threads when bench/peer-root.sh made its root, and
# ramulo-fasttree at one and two threads. Per program: wall time, its ratio to
# fasttree's, peak resident memory and its ratio, and the tree: identical to
# fasttree's byte for byte, or as bench/compare_trees.py finds it. Then per
# phase (bench/phases.py, from the progress lines): fasttree's seconds,
# ramulo-fasttree's at one and two threads, their ratios, and the parallel
# fraction the two imply, and what the fractions predict at 8, 16 and 64
# cores.
#
# Shapes: 10,000 x 1,000 nucleotides under GTR (-nt -gtr) and 2,000 x 1,000
# amino acids under the default model, about 25 minutes on a 2-core machine.
# --full adds 20,000 x 1,000 and 10,000 x 3,000 nucleotides and 5,000 x 1,000
# amino acids (several hours); --quick runs 1,000 x 500 and 300 x 300 in a
# minute or two to check the script itself. One run each: at these sizes a
# run's noise is small beside its length, but run it on an idle machine all
# the same; the header names the processor and the load.
set -euo pipefail

mode=default
peer=${XDG_CACHE_HOME:-$HOME/.cache}/ramulo-bench/trixie
upstream=
while [ $# -gt 0 ]; do
    case $1 in
    --full) mode=full ;;
    --quick) mode=quick ;;
    --peer) peer=$2; shift ;;
    --upstream) upstream=$2; shift ;;
    *) break ;;
    esac
    shift
done
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=veryfasttree.sh
source "$here/veryfasttree.sh"
build=$(cd "${1:-$here/../build}" && pwd)
stock=/usr/bin/fasttree
gnutime=/usr/bin/time
for program in "$build/bin/ramulo-fasttree" "$stock" /usr/bin/fasttreeMP "$gnutime"; do
    [ -x "$program" ] || { echo "no $program (build Ramulo; install Debian's fasttree and time)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# name, engine options, generator options
shapes=()
case $mode in
quick) shapes=("nt-1000x500|-nt -gtr|1000 500 11" "aa-300x300||--protein 300 300 12") ;;
*) shapes=("nt-10000x1000|-nt -gtr|10000 1000 11" "aa-2000x1000||--protein 2000 1000 12") ;;
esac
if [ "$mode" = full ]; then
    shapes+=("nt-20000x1000|-nt -gtr|20000 1000 13" "nt-10000x3000|-nt -gtr|10000 3000 14"
             "aa-5000x1000||--protein 5000 1000 15")
fi

# Upstream 2.2.0, built once into the work folder; nothing of it is kept.
programs=("fasttree|1|$stock" "fasttreeMP|2|/usr/bin/fasttreeMP")
if [ -n "$upstream" ]; then
    gcc -O3 -fopenmp-simd -funsafe-math-optimizations -march=native -o "$work/FastTree-2.2.0" \
        "$upstream" -lm 2>/dev/null
    gcc -O3 -fopenmp-simd -funsafe-math-optimizations -march=native -DOPENMP -fopenmp \
        -o "$work/FastTreeMP-2.2.0" "$upstream" -lm 2>/dev/null
    programs+=("FastTree 2.2.0 native|1|$work/FastTree-2.2.0" "FastTreeMP 2.2.0 native|2|$work/FastTreeMP-2.2.0")
fi
veryfasttree_command "$peer"
if [ ${#vft[@]} -gt 0 ]; then
    {
        echo '#!/bin/bash'
        printf 'exec'
        printf ' %q' "${vft[@]}" -double-precision -threads
        echo ' "$VFT_THREADS" "$@"'
    } >"$work/vft"
    chmod +x "$work/vft"
    programs+=("VeryFastTree double|1|$work/vft" "VeryFastTree double|2|$work/vft")
fi
programs+=("ramulo-fasttree|1|$build/bin/ramulo-fasttree" "ramulo-fasttree|2|$build/bin/ramulo-fasttree")

cpuinfo() { sed -n "s/^$1[[:space:]]*: *//p" /proc/cpuinfo | head -1; }
echo "Processor: $(cpuinfo 'model name') (family $(cpuinfo 'cpu family'), model $(cpuinfo model)," \
     "stepping $(cpuinfo stepping)), $(nproc --all) cores; load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo

for shape in "${shapes[@]}"; do
    IFS='|' read -r name options generator <<<"$shape"
    # shellcheck disable=SC2086
    python3 "$here/make_alignment.py" $generator >"$work/$name.fasta"
    echo "### $name${options:+ ($options)}"
    echo
    echo "| program | threads | wall | / fasttree | peak memory | / fasttree | tree |"
    echo "|---|---|---|---|---|---|---|"
    stockWall= stockPeak=
    for entry in "${programs[@]}"; do
        IFS='|' read -r label count program <<<"$entry"
        tag=$(echo "$label-$count" | tr ' ' '_')
        # shellcheck disable=SC2086
        if ! OMP_NUM_THREADS=$count VFT_THREADS=$count "$gnutime" -f '%e %M' -o "$work/time" \
                "$program" $options "$work/$name.fasta" >"$work/$tag.tre" 2>"$work/$tag.log"; then
            echo "| $label | $count | failed | | | | |"
            continue
        fi
        read -r wall peak <"$work/time"
        if [ -z "$stockWall" ]; then
            stockWall=$wall stockPeak=$peak
            cp "$work/$tag.tre" "$work/$name.reference"
        fi
        if cmp -s "$work/$tag.tre" "$work/$name.reference"; then
            tree=identical
        else
            tree=$(python3 "$here/compare_trees.py" "$work/$name.reference" "$work/$tag.tre" 2>&1 | tail -1)
        fi
        awk -v l="$label" -v c="$count" -v w="$wall" -v p="$peak" -v sw="$stockWall" -v sp="$stockPeak" \
            -v t="$tree" 'BEGIN { printf "| %s | %s | %.1f s | %.2f | %.0f MB | %.2f | %s |\n",
                                  l, c, w, w / sw, p / 1024, p / sp, t }'
    done
    echo
    python3 - "$work/fasttree-1.log" "$work/ramulo-fasttree-1.log" "$work/ramulo-fasttree-2.log" \
        "$here" <<'PY'
import sys
sys.path.insert(0, sys.argv[4])
from phases import PHASES, phase_times
stock, one, two = (phase_times(p) for p in sys.argv[1:4])
print('| phase | fasttree | ramulo 1 thread | / fasttree | ramulo 2 threads | / fasttree | f |')
print('|---|---|---|---|---|---|---|')
total = sum(one.values())
time_at = {8: 0.0, 16: 0.0, 64: 0.0}
for phase, _ in PHASES:
    if phase not in one and phase not in stock:
        continue
    s, t1, t2 = stock.get(phase, 0.0), one.get(phase, 0.0), two.get(phase, 0.0)
    f = min(1.0, max(0.0, 2 * (1 - t2 / t1))) if t1 > 0 else 0.0
    for n in time_at:
        time_at[n] += (t1 / total if total else 0) * ((1 - f) + f / n)
    ratio = lambda a: '%.2f' % (a / s) if s > 0 else '-'
    print('| %s | %.1f s | %.1f s | %s | %.1f s | %s | %.2f |' % (phase, s, t1, ratio(t1), t2, ratio(t2), f))
if total:
    print()
    print('Predicted speed-up over one thread: %.1f at 8 cores, %.1f at 16, %.1f at 64.' % tuple(
        1 / time_at[n] for n in (8, 16, 64)))
PY
    echo
done
