# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by engine.sh and scale.sh.
#
# veryfasttree_command ROOT: sets the array `vft` to the command that runs the
# peer VeryFastTree from ROOT (bench/peer-root.sh makes it) with the root's own
# loader and libraries, in the build the package's launcher would pick for
# this processor, and `vft_variant` to that build's name; leaves `vft` empty
# where ROOT has no VeryFastTree.
veryfasttree_command() {
    local root=$1 simd
    vft=()
    vft_variant=sse2
    [ -x "$root/usr/libexec/VeryFastTree/VeryFastTree-sse2" ] || return 0
    for simd in avx512f avx2 avx sse4_1; do
        if grep -qw "$simd" /proc/cpuinfo && [ -x "$root/usr/libexec/VeryFastTree/VeryFastTree-$simd" ]; then
            vft_variant=$simd
            break
        fi
    done
    vft=("$root/lib64/ld-linux-x86-64.so.2"
         --library-path "$root/usr/lib/x86_64-linux-gnu:$root/lib/x86_64-linux-gnu"
         "$root/usr/libexec/VeryFastTree/VeryFastTree-$vft_variant")
}
