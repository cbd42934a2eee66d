#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: once in the
# normal build and once under AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

jobs=$(nproc)
# Line tables are debug information enough for the sanitizers' backtraces; the code
# built is the same and the three builds take less time (CI's budget is a cold
# two-core machine).
lines=-DVELMOR_LINE_DEBUG_INFO=ON
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
# Graphics tests render on Mesa's software rasteriser, the same on every machine.
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1}
export LP_NUM_THREADS=${LP_NUM_THREADS:-2}

# The benchmarks build here only, so they do not rot; none runs in CI (they are
# measured on purpose, tools/bench_ratios.sh). The other builds leave them out.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_TESTS=ON -DVELMOR_BENCH=ON -DVELMOR_WERROR=ON "$lines" >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

if [ "${VELMOR_SKIP_SANITIZE:-0}" != "1" ]; then
  cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMOR_SANITIZE=ON -DVELMOR_TESTS=ON -DVELMOR_BENCH=OFF -DVELMOR_WERROR=ON "$lines" >/dev/null
  cmake --build build-asan -j "$jobs"
  # The leak check's walk of dynamic TLS blocks can meet the stale block of a
  # library that was unloaded and loaded again (the GL driver, when a second game
  # runs in one process) and crash the checker itself; those blocks are not walked.
  ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp" \
    UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-asan --output-on-failure -j "$jobs"
fi

# The fuzz targets build with clang and each runs a short while from an empty
# corpus, so a change that breaks one shows here (tools/fuzz_*.sh run them long).
if [ "${VELMOR_SKIP_FUZZ_BUILD:-0}" != "1" ]; then
  cmake -S . -B build-fuzz -G Ninja -DVELMOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
        -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF -DVELMOR_WERROR=ON "$lines" >/dev/null
  cmake --build build-fuzz -j "$jobs" --target velmor_fuzz_targets
  for target in build-fuzz/fuzz/fuzz_*; do
    case "$target" in *_seeds) continue ;; esac
    [ -x "$target" ] || continue
    echo "fuzz smoke: $(basename "$target")"
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$target" -runs=2000 -max_len=4096 -timeout=10 \
      -artifact_prefix=build-fuzz/ 2>build-fuzz/smoke.log || { tail -40 build-fuzz/smoke.log; exit 1; }
  done
fi
