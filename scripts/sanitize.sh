#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds Ramulo's own C++ code with AddressSanitizer and
# UndefinedBehaviorSanitizer in build-sanitize/ and runs every test there; a
# finding ends the program that made it, so its test fails. The engine keeps
# its own flags (RAMULO_SANITIZE). Extra arguments go to CMake's configure
# step (for example -DRAMULO_FASTTREE_SOURCE=/path/to/fasttree.c).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=$top/build-sanitize
"$top/scripts/setup.sh" --tests
# Optimized as the tests are, but without the engine's profile training and
# second build: they change nothing in our code.
cmake -S "$top" -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON \
    -DRAMULO_SANITIZE=ON -DRAMULO_ENGINE_PGO=OFF -DRAMULO_ENGINE_X86_64_V3=OFF "$@" >/dev/null
cmake --build "$out" -j"$(nproc)"
# The engine leaks by design and runs once per process, so leaks are not
# looked for. Children inherit these settings.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:halt_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# The install check looks for build paths in the programs, and the sanitizers'
# runtime data names the sources; nobody installs this build.
ctest --test-dir "$out" --output-on-failure -j"$(nproc)" -E '^install_check$'
