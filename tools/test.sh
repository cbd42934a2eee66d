#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test: once in the
# normal build and once under AddressSanitizer + UndefinedBehaviorSanitizer, then
# runs each fuzz target briefly.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

jobs=$(nproc)
# Line tables are debug information enough for the sanitizers' backtraces; the code
# built is the same and the two builds take less time (CI's budget is a cold
# two-core machine).
lines=-DVELMOR_LINE_DEBUG_INFO=ON
# Each test program compiles in batches of files (a unity build): most of a test
# file's compile time is GoogleTest's headers and the code their checks expand to,
# read and generated here once a batch. Batches of 16 files take about a third less
# time than batches of 8 (a program compiles as one file as well, CONVENTIONS.md).
unity=-DVELMOR_UNITY_TESTS=ON
batch=-DVELMOR_UNITY_BATCH=16
# A compiler cache that misses (every compile of a fresh machine) runs the
# preprocessor once more per file to hash its text; in depend mode it hashes the
# files the compiler lists instead, and still hands back what it holds.
export CCACHE_DEPEND=${CCACHE_DEPEND:-1}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
export ALSOFT_DRIVERS=${ALSOFT_DRIVERS:-null}
# Graphics tests render on Mesa's software rasteriser, the same on every machine, on
# the calling thread: the tests run side by side, one a core, so rasteriser threads
# would add only hand-offs.
export LIBGL_ALWAYS_SOFTWARE=${LIBGL_ALWAYS_SOFTWARE:-1}
export LP_NUM_THREADS=${LP_NUM_THREADS:-0}

# The benchmarks build here only, so they do not rot; none runs in CI (they are
# measured on purpose, tools/bench_ratios.sh, which builds them as programs). Here
# they compile without optimisation and link together into one program that never
# runs (VELMOR_BENCH_CHECK): a benchmark that no longer compiles or links still fails
# the build, at a fraction of the cost of optimised programs linked one by one. The
# other builds leave them out.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_TESTS=ON -DVELMOR_BENCH=ON -DVELMOR_BENCH_CHECK=ON \
      -DVELMOR_WERROR=ON "$lines" "$unity" "$batch" >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The second build is clang's, with AddressSanitizer and UndefinedBehaviorSanitizer
# over everything and libFuzzer's coverage hooks, so one build serves both the tests
# under the sanitizers and the fuzz targets. It leaves out the scenario harness: the
# scenario tests play whole runs of the game, most of their time goes to Mesa's
# rasteriser (not instrumented), and they run in the normal build above. Each test
# program runs whole, in one process (an instrumented process takes about half a
# second to start and end, which once a test was most of this phase); the normal
# build above runs every test in a process of its own, and checks the tree's rules.
# Here each program runs its tests in a shuffled order, the same each run (a fixed
# seed, printed; VELMOR_SHUFFLE_SEED picks another), so a test that depends on what
# an earlier test left fails here and can be replayed with the seed.
if [ "${VELMOR_SKIP_SANITIZE:-0}" != "1" ]; then
  shuffle_seed=${VELMOR_SHUFFLE_SEED:-159}
  echo "sanitizer build: each test program runs with --gtest_shuffle --gtest_random_seed=$shuffle_seed"
  cmake -S . -B build-sanitize -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELMOR_FUZZ=ON \
        -DVELMOR_TESTS=ON -DVELMOR_GAME_HARNESS=OFF -DVELMOR_BENCH=OFF -DVELMOR_WERROR=ON \
        -DVELMOR_TESTS_BY_PROGRAM=ON -DVELMOR_TEST_SHUFFLE_SEED="$shuffle_seed" -DVELMOR_TREE_CHECKS=OFF "$lines" "$unity" "$batch" >/dev/null
  cmake --build build-sanitize -j "$jobs"
  # The leak check's walk of dynamic TLS blocks can meet the stale block of a
  # library that was unloaded and loaded again (the GL driver, when a second game
  # runs in one process) and crash the checker itself; those blocks are not walked.
  ASAN_OPTIONS=detect_leaks=1:intercept_tls_get_addr=0 LSAN_OPTIONS="suppressions=$PWD/tools/lsan.supp" \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --test-dir build-sanitize --output-on-failure -j "$jobs"

  # Each fuzz target runs a short while from an empty corpus, so a change that breaks
  # one shows here (tools/fuzz/fuzz_*.sh run them long).
  for target in build-sanitize/fuzz/fuzz_*; do
    case "$target" in *_seeds) continue ;; esac
    [ -x "$target" ] || continue
    echo "fuzz smoke: $(basename "$target")"
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$target" -runs=2000 -max_len=4096 -timeout=10 \
      -artifact_prefix=build-sanitize/ 2>build-sanitize/smoke.log || { tail -40 build-sanitize/smoke.log; exit 1; }
  done
fi
