# Shared by the fuzz_*.sh tools (sourced once they have read their arguments into
# $seconds and $jobs): the repository's top as $root, the clang build of the fuzz
# targets and the run of one of them.
root=$(cd "$(dirname "$0")/../.." && pwd)

# fuzz_build BUILD_DIR TARGET...: configures $root/BUILD_DIR (as $build; FUZZ_BUILD
# names another folder, for one shared build of every target) for the fuzz targets
# with clang, builds the targets named with ${BUILD_JOBS:-4} jobs and makes the
# folder crashes are written to, $build/fuzz-artifacts.
fuzz_build() {
    build=${FUZZ_BUILD:-$root/$1}
    shift
    cmake -S "$root" -B "$build" -G Ninja -DVELMOR_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
          -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
    ninja -C "$build" -j"${BUILD_JOBS:-4}" "$@"
    mkdir -p "$build/fuzz-artifacts"
}

# fuzz_run TARGET ARGUMENT...: runs fuzz target TARGET of $build on the corpus
# folders and with the libFuzzer options given, for $seconds with $jobs workers
# (their fuzz-N.log files go to $build). Undefined behaviour is a finding too.
fuzz_run() {
    target=$1
    shift
    cd "$build"
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 "$build/fuzz/$target" "$@" \
        -max_total_time="$seconds" -jobs="$jobs" -workers="$jobs" -artifact_prefix="$build/fuzz-artifacts/"
}
