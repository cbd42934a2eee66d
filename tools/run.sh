#!/usr/bin/env bash
# Installs what is needed, builds the programs and starts Quasivex (the game, its data
# image built into the program) with the arguments given; with "-game FILE" among
# them it starts the plain runner, velmor, on that game instead.
# The program starts in the caller's folder, so relative paths name the caller's files.
# Once the packages are in and the programs are newer than every source, it starts at
# once: no package check, no build. VELMOR_BUILD_DIR chooses the build folder.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMOR_BUILD_DIR:-$root/build}"
game="$build/game/quasivex"
runner="$build/src/app/velmor"
packages_stamp="$build/.packages-installed"

program="$game"
for argument in "$@"; do
  if [ "$argument" = "-game" ]; then program="$runner"; fi
done

up_to_date() {
  [ -x "$game" ] && [ -x "$runner" ] && [ -f "$packages_stamp" ] && [ "$packages_stamp" -nt "$root/tools/install-deps.sh" ] || return 1
  local older="$runner"
  [ "$game" -ot "$runner" ] && older="$game"
  [ -z "$(find "$root/src" "$root/game" "$root/tools" "$root/cmake" "$root/CMakeLists.txt" \
           -newer "$older" -print -quit 2>/dev/null)" ]
}

if ! up_to_date; then
  if [ ! -x "$game" ] || [ ! -x "$runner" ]; then
    echo "First run: installing the packages and building velmor and quasivex; this takes several minutes." >&2
  else
    echo "Checking the packages and building velmor and quasivex." >&2
  fi
  bash "$root/tools/install-deps.sh"
  mkdir -p "$build"
  touch "$packages_stamp"
  # An existing build folder keeps its settings (a test build stays one).
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_TESTS=OFF -DVELMOR_BENCH=OFF >/dev/null
  fi
  cmake --build "$build" -j "$(nproc)" --target quasivex velmor mkdataimage >&2
  # Ninja leaves an up-to-date program alone: mark both as checked against the sources.
  touch "$game" "$runner"
fi
exec "$program" "$@"
