# Shared by the bench_*.sh tools (sourced, from the repository's top). Sourcing it
# takes an optional leading "-b BUILD_DIR" off the script's arguments into $build
# (default: build).
build=build
if [[ ${1:-} == -b ]]; then
    build=$2
    shift 2
fi

# Prints the calling script's opening comment as its usage and ends it.
bench_usage() {
    sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//' >&2
    exit 2
}

# Builds benchmark program $2 in build directory $1 (configured for benchmarks in
# RelWithDebInfo if it is not configured yet; a build of tools/test.sh, which only
# checks that the benchmarks build, is switched to building them as programs).
bench_build() {
    if [[ ! -f $1/build.ninja ]]; then
        cmake -S . -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_BENCH=ON >/dev/null
    elif grep -q '^VELMOR_BENCH_CHECK:BOOL=ON' "$1/CMakeCache.txt" 2>/dev/null; then
        cmake -S . -B "$1" -DVELMOR_BENCH=ON -DVELMOR_BENCH_CHECK=OFF >/dev/null
    fi
    cmake --build "$1" --target "$2" >/dev/null
}
