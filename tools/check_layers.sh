#!/usr/bin/env bash
# Checks the rules between the layers: the folder order is the layer table of
# docs/architecture.md ("Layers"), bottom first; folders of one row are siblings.
# A folder of src/ includes headers only of its own folder and of the rows below
# it; its library links only libraries of those folders (CMake); every folder of
# src/ has a row. Prints every offending line.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0

# The table: the rows after the marker line, one rank per row.
declare -A rank=()
folders=()
r=0
while IFS= read -r line; do
  r=$((r + 1))
  cells=${line#|}
  cells=${cells#*|}      # drop the layer name
  cells=${cells%%|*}     # the folders cell
  IFS=',' read -ra names <<< "$cells"
  for name in "${names[@]}"; do
    name=$(echo "$name" | tr -d ' `')
    [ -n "$name" ] || continue
    rank[$name]=$r
    folders+=("$name")
  done
done < <(sed -n '/<!-- layers:/,/^$/p' docs/architecture.md | grep '^|' | tail -n +3)
if [ ${#folders[@]} -eq 0 ]; then
  echo "no layer table in docs/architecture.md"
  exit 1
fi

for dir in src/*/; do
  dir=${dir%/}; dir=${dir#src/}
  if [ -z "${rank[$dir]:-}" ]; then
    echo "src/$dir has no row in the layer table of docs/architecture.md"
    status=1
  fi
done

# May folder $1 use folder $2?
allowed() { [ "$1" = "$2" ] || { [ -n "${rank[$2]:-}" ] && [ "${rank[$2]}" -lt "${rank[$1]}" ]; }; }

# Includes: "folder/..." of a known folder.
for from in "${folders[@]}"; do
  [ -d "src/$from" ] || continue
  while IFS= read -r hit; do
    to=${hit#*#include \"}; to=${to%%/*}
    [ -n "${rank[$to]:-}" ] || continue
    if ! allowed "$from" "$to"; then
      echo "$from includes $to (a higher or sibling layer): $hit"
      status=1
    fi
  done < <(grep -rnE '^#include "[a-z_]+/' "src/$from" --include='*.h' --include='*.cpp' 2>/dev/null)
done

# Library dependencies: velmor_<folder> or velmor_platform_<area> named in a
# folder's CMake files.
for from in "${folders[@]}"; do
  [ -d "src/$from" ] || continue
  while IFS= read -r hit; do
    file=${hit%%:*}
    text=$(sed -E 's/#.*//' "$file" | tr '\n' ' ')
    for lib in $(grep -oE 'velmor_[a-z_]+' <<< "$text" | sort -u); do
      to=${lib#velmor_}
      [[ $to == platform_* ]] && to=platform
      [ -n "${rank[$to]:-}" ] || continue
      if ! allowed "$from" "$to"; then
        echo "$file: the $from library depends on $lib (a higher or sibling layer)"
        status=1
      fi
    done
  done < <(find "src/$from" -name CMakeLists.txt | sed 's/$/:/')
done

# Within the runner: the lower files never include the session.
hits=$(grep -rnE '^#include "runner/session/' src/runner/world src/runner/events src/runner/loader \
  src/runner/run_state.h src/runner/run_state.cpp --include='*.h' --include='*.cpp' 2>/dev/null)
if [ -n "$hits" ]; then
  echo "a lower runner file includes the session (frame loop, game lifecycle, start-up):"
  echo "$hits"
  status=1
fi
exit $status
