#!/usr/bin/env bash
# The tree check (tools/check_layers.sh) on a small tree made here: it passes on
# the tree as made and fails, naming the fault, on each fault put into a copy.
set -uo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
check=$repo/tools/check_layers.sh
scratch=$(mktemp -d "${TMPDIR:-/tmp}/check_layers_test.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
failures=0

# The small tree: a bottom layer, then the runner's world below its loader; one
# long file on the allow-list; docs and source comments naming paths that exist
# (and a comment's label that is no path); a test program's file; a pair of files
# that share a name, listed.
base=$scratch/base
mkdir -p "$base/docs" "$base/src/lower" "$base/src/runner/world" "$base/src/runner/loader" "$base/game" "$base/tests/lower"
cp "$repo/.clang-format" "$base/"
cat > "$base/docs/architecture.md" <<'DOC'
# Architecture

<!-- layers: read by tools/check_layers.sh; bottom first, folders of one row are siblings -->
| layer | folders | what |
|---|---|---|
| lower | lower | the bottom |
| world | runner/world | instances |
| loader | runner/loader | the data image |

<!-- long files: read by tools/check_layers.sh; a file of src/ or game/ past 1,000 lines -->
| file | why |
|---|---|
| src/lower/table.cpp | a generated table |

<!-- same names: read by tools/check_layers.sh; files of src/ that share a name -->
| files | why |
|---|---|
| lower/pad + runner/world/pad | the world's pads over the lower layer's device |

The loader reads src/runner/loader/image.h and runner/world; the lower layer's
table is lower/table (see README.md).
DOC
echo "The tree: src/lower/lower.h." > "$base/README.md"
printf '#pragma once\n\nint Lower();\n' > "$base/src/lower/lower.h"
printf '#pragma once\n\nint Image();\n' > "$base/src/runner/loader/image.h"
printf '#include "lower/lower.h"\n\nint World() { return Lower(); }\n' > "$base/src/runner/world/world.cpp"
printf '#include "runner/loader/image.h"\n#include "runner/world/world.h"\n\nint Load() { return Image(); }\n' \
  > "$base/src/runner/loader/load.cpp"
printf '#pragma once\n\n// Read by runner/loader/image.h (lower/lower.h).\nint World();\n' > "$base/src/runner/world/world.h"
printf '// The cases:\n//   lower/first: the first value\nint First() { return 1; }\n' > "$base/tests/lower/lower_test.cpp"
printf '#pragma once\n\nint Pad();\n' > "$base/src/lower/pad.h"
printf '#pragma once\n\nint WorldPad();\n' > "$base/src/runner/world/pad.h"
lines() { for ((i = 1; i <= $1; i++)); do echo "int value$i = $i;"; done; }
lines 1200 > "$base/src/lower/table.cpp"
lines 1000 > "$base/game/routines.cpp"

# expect NAME STATUS PATTERN: runs the check on the copy made for NAME.
expect() {
  local name=$1 want=$2 pattern=$3 output rc
  output=$(bash "$check" "$scratch/$name" 2>&1)
  rc=$?
  if [ "$want" = pass ] && [ $rc -ne 0 ]; then
    echo "FAIL $name: the check failed on a sound tree:"
    echo "$output"
    failures=$((failures + 1))
  elif [ "$want" = fail ] && { [ $rc -eq 0 ] || ! grep -qE "$pattern" <<< "$output"; }; then
    echo "FAIL $name: wanted a failure naming /$pattern/, got status $rc:"
    echo "$output"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}
copy() {
  rm -rf "${scratch:?}/$1"
  cp -r "$base" "$scratch/$1"
}

copy sound
expect sound pass ""

copy long
lines 1001 > "$scratch/long/game/routines.cpp"
expect long fail "^game/routines.cpp has 1001 lines"

copy long-test
lines 1001 > "$scratch/long-test/tests/lower/lower_test.cpp"
expect long-test fail "^tests/lower/lower_test.cpp has 1001 lines"

copy no-reason
sed -i 's/| a generated table |/|  |/' "$scratch/no-reason/docs/architecture.md"
expect no-reason fail "long file src/lower/table.cpp has no reason"

copy doc-path
echo "Frames are drawn by src/runner/world/draw_room.cpp." >> "$scratch/doc-path/docs/architecture.md"
expect doc-path fail "docs/architecture.md:[0-9]+ names src/runner/world/draw_room.cpp"

copy readme-path
echo "Start at runner/session." >> "$scratch/readme-path/README.md"
expect readme-path fail "README.md:[0-9]+ names runner/session"

copy comment-path
printf '#pragma once\n\n// Drawn by runner/world/draw_room.h.\nint World();\n' > "$scratch/comment-path/src/runner/world/world.h"
expect comment-path fail "src/runner/world/world.h:3 names runner/world/draw_room.h"

copy block-comment-path
printf '/* The values,\n   read by lower/gone.cpp. */\nint First() { return 1; }\n' \
  > "$scratch/block-comment-path/tests/lower/lower_test.cpp"
expect block-comment-path fail "tests/lower/lower_test.cpp:2 names lower/gone.cpp"

copy style
printf '#pragma once\n\nint  Lower( );\n' > "$scratch/style/src/lower/lower.h"
expect style fail "src/lower/lower.h is not formatted"

copy upward
printf '#include "runner/loader/image.h"\n\nint World() { return Image(); }\n' > "$scratch/upward/src/runner/world/world.cpp"
expect upward fail "runner/world includes runner/loader"

copy no-row
mkdir -p "$scratch/no-row/src/extra"
printf 'int Extra() { return 1; }\n' > "$scratch/no-row/src/extra/extra.cpp"
expect no-row fail "src/extra has no row"

copy same-name
printf '#pragma once\n\nint LoaderWorld();\n' > "$scratch/same-name/src/runner/loader/world.h"
expect same-name fail "file name world.h stands 2 times in src/"

copy same-name-unlisted
printf '#pragma once\n\nint LoaderPad();\n' > "$scratch/same-name-unlisted/src/runner/loader/pad.h"
expect same-name-unlisted fail "file name pad.h stands 3 times in src/"

copy same-name-no-reason
sed -i 's/| the world.s pads over the lower layer.s device |/|  |/' "$scratch/same-name-no-reason/docs/architecture.md"
expect same-name-no-reason fail "same-name pair lower/pad\\+runner/world/pad has no reason"

[ $failures -eq 0 ]
