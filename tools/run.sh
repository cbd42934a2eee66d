#!/usr/bin/env bash
# Installs what is needed, builds the runner and starts it with the arguments given.
# The runner starts in the caller's folder, so relative paths name the caller's files.
# Once the packages are in and the program is newer than every source, it starts at
# once: no package check, no build. VELMOR_BUILD_DIR chooses the build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMOR_BUILD_DIR:-$root/build}"
program="$build/src/app/velmor"
packages_stamp="$build/.packages-installed"

up_to_date() {
  [ -x "$program" ] && [ -f "$packages_stamp" ] && [ "$packages_stamp" -nt "$root/tools/install-deps.sh" ] || return 1
  [ -z "$(find "$root/src" "$root/game" "$root/tools" "$root/cmake" "$root/CMakeLists.txt" \
           -newer "$program" -print -quit 2>/dev/null)" ]
}

if ! up_to_date; then
  if [ ! -x "$program" ]; then
    echo "First run: installing the packages and building velmor; this takes several minutes." >&2
  else
    echo "Checking the packages and building velmor." >&2
  fi
  bash "$root/tools/install-deps.sh"
  mkdir -p "$build"
  touch "$packages_stamp"
  # An existing build folder keeps its settings (a test build stays one).
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)" --target velmor mkdataimage >&2
  # Ninja leaves an up-to-date program alone: mark it as checked against the sources.
  touch "$program"
fi
exec "$program" "$@"
