#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds an optimized Ramulo from a clean build folder (build-package/) and
# makes the Debian package ramulo_<version>_amd64.deb there, installing to
# /usr. Extra arguments go to CMake's configure step (for example
# -DRAMULO_FASTTREE_SOURCE=/path/to/fasttree.c).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/build-package
"$top/scripts/setup.sh" --package

# Debian's hardening flags, as dpkg-buildflags gives them to Debian's own
# packages; the optimisation level is the Release build type's.
hardening() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1" |
              sed -E 's/(^| )-O[0-9s]//g; s/(^| )-g( |$)/ /g; s/-ffile-prefix-map=[^ ]*//g'; }

rm -rf "$out"
cmake -S "$top" -B "$out" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
    -DCMAKE_INSTALL_PREFIX=/usr \
    -DCMAKE_C_FLAGS="$(hardening CPPFLAGS) $(hardening CFLAGS)" \
    -DCMAKE_CXX_FLAGS="$(hardening CPPFLAGS) $(hardening CXXFLAGS)" \
    -DCMAKE_EXE_LINKER_FLAGS="$(hardening LDFLAGS)" "$@" >/dev/null
cmake --build "$out" -j"$(nproc)"
(cd "$out" && cpack -G DEB)
ls "$out"/ramulo_*.deb
