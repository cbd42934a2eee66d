#!/usr/bin/env bash
# Installs what is needed, builds the runner and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
cmake --build build -j "$(nproc)" --target velmor mkdataimage
exec ./build/src/app/velmor "$@"
