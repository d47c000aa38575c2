#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the console entry with ThreadSanitizer in build-race/ and runs the
# engine's parallel paths under it (the engine_races test). Installs what is
# missing, as scripts/test.sh does.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/scripts/setup.sh" --tests
cmake -S "$top" -B "$top/build-race" -DCMAKE_BUILD_TYPE=ThreadSanitizer -DBUILD_TESTING=ON \
      -DRAMULO_ENGINE_X86_64_V3=OFF "$@" >/dev/null
cmake --build "$top/build-race" -j"$(nproc)" --target ramulo-fasttree
ctest --test-dir "$top/build-race" --output-on-failure -L races
