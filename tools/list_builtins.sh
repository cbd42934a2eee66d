#!/usr/bin/env bash
# Prints every builtin the runner registers, one per line: name, family, source
# file and line of its function, in registration order; then the count of each
# family. Builds the lister in build/ (configured as tools/test.sh does) first.
#   tools/list_builtins.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target list_builtins >/dev/null
exe="$build/tools/builtins/list_builtins"
list=$("$exe")
places=$(cut -f3 <<< "$list" | addr2line -e "$exe" | sed -E "s#^$PWD/##; s# \(discriminator [0-9]+\)##")
paste <(cut -f1,2 <<< "$list") <(cat <<< "$places") | column -t -s $'\t'
echo
cut -f2 <<< "$list" | uniq -c | awk '{ printf "%-18s %d\n", $2, $1 }'
