#!/usr/bin/env bash
# Checks the rules of the tree that a machine can check (run as the test
# layers.IncludeRules), printing every offending line:
#  - layers: the order is the layer table of docs/architecture.md ("Layers"),
#    bottom first; folders of one row are siblings. A folder of src/ (or a part of
#    one named in the table: runner/world, runner/run_state for its .h and .cpp)
#    includes headers only of itself and of the rows below it (parts joined by
#    "+" in one cell are one entry); a library links only libraries of folders
#    wholly below it (CMake); every folder of src/ has a row.
#  - length: no .cpp, .h or .c file of src/, game/, tests/, bench/, fuzz/ or
#    tools/ past 1,000 lines, but those of the table "Long files" of
#    docs/architecture.md, each with its reason.
#  - paths: every path of the tree named in docs/, README.md and CONVENTIONS.md,
#    and in the comments of the tracked .cpp, .h and .c files, exists (a path of
#    src/ may be named from below src/, a source file without its extension:
#    runner/world, core/vm/vm_exec, bench/bench_vm). In a comment, a word ending
#    in a colon is a label (a benchmark's name, script/door:), not a path.
#  - names: no .cpp or .h file name stands twice in src/, but the pairs of the
#    table "Same names" of docs/architecture.md (a layer and the device below it
#    that the conventions let share a name), each with its reason.
#  - hooks: the hook table of docs/architecture.md has a row for each line of
#    `kHookTables` (src/runner/wiring.cpp) and no other.
#  - style: every tracked .cpp, .h and .c file is formatted to .clang-format
#    (clang-format 14, whose output the style is).
# Usage: check_layers.sh [ROOT]   (ROOT: a tree laid out as this one; default this one)
set -uo pipefail
cd "${1:-$(dirname "$0")/..}" || exit 1
status=0
doc=docs/architecture.md
limit=1000

# --- Layers -----------------------------------------------------------------
# The table: the rows after the marker line, one rank per row.
declare -A rank=() unit=()
folders=()
r=0
while IFS= read -r line; do
  r=$((r + 1))
  cells=${line#|}
  cells=${cells#*|}  # drop the layer name
  cells=${cells%%|*} # the folders cell
  IFS=',' read -ra names <<< "$cells"
  for name in "${names[@]}"; do
    name=$(echo "$name" | tr -d ' `')
    [ -n "$name" ] || continue
    # Parts joined by "+" are one entry: they may include each other.
    IFS='+' read -ra parts <<< "$name"
    for part in "${parts[@]}"; do
      rank[$part]=$r
      unit[$part]=$name
      folders+=("$part")
    done
  done
done < <(sed -n '/<!-- layers:/,/^$/p' "$doc" | grep '^|' | tail -n +3)
if [ ${#folders[@]} -eq 0 ]; then
  echo "no layer table in $doc"
  exit 1
fi
# Longest names first: a path belongs to the longest entry it begins with.
mapfile -t by_length < <(for f in "${folders[@]}"; do echo "${#f} $f"; done | sort -rn | cut -d' ' -f2)

# The lowest and highest rank of each top folder's entries, for the libraries.
declare -A lo=() hi=()
for f in "${folders[@]}"; do
  top=${f%%/*}
  [ -z "${lo[$top]:-}" ] || [ "${rank[$f]}" -lt "${lo[$top]}" ] && lo[$top]=${rank[$f]}
  [ -z "${hi[$top]:-}" ] || [ "${rank[$f]}" -gt "${hi[$top]}" ] && hi[$top]=${rank[$f]}
done

for dir in src/*/; do
  dir=${dir%/}
  dir=${dir#src/}
  if [ -z "${lo[$dir]:-}" ]; then
    echo "src/$dir has no row in the layer table of $doc"
    status=1
  fi
done

# Includes: "folder/..." of a known entry, from every file of src/. A path below
# src/ belongs to the longest entry it begins with: the entry itself, a path
# inside it, or (for an entry naming files, runner/run_state) one of its files.
table=$(for f in "${folders[@]}"; do echo "${rank[$f]} $f ${unit[$f]}"; done)
offences=$(grep -rnE '^#include "[a-z_]+/' src --include='*.h' --include='*.cpp' --include='*.c' 2> /dev/null |
  awk -v table="$table" '
    function owner(path,   best, f) {
      best = ""
      for (f in rankOf)
        if ((path == f || index(path, f "/") == 1 || index(path, f ".") == 1) && length(f) > length(best)) best = f
      return best
    }
    BEGIN { n = split(table, rows, "\n"); for (i = 1; i <= n; i++) { split(rows[i], c, " "); rankOf[c[2]] = c[1]; unitOf[c[2]] = c[3] } }
    {
      file = $0; sub(/:.*/, "", file); sub(/^src\//, "", file)
      target = $0; sub(/^[^"]*"/, "", target); sub(/".*/, "", target)
      if (!(file in cache)) cache[file] = owner(file)
      if (!(target in cache)) cache[target] = owner(target)
      from = cache[file]; to = cache[target]
      if (from == "" || to == "" || unitOf[from] == unitOf[to]) next
      if (rankOf[to] >= rankOf[from]) print from " includes " to " (a higher or sibling layer): " $0
    }')
if [ -n "$offences" ]; then
  echo "$offences"
  status=1
fi

# Library dependencies: velmor_<folder> or velmor_platform_<area> named in a
# folder's CMake files.
for from in "${!lo[@]}"; do
  [ -d "src/$from" ] || continue
  while IFS= read -r file; do
    text=$(sed -E 's/#.*//' "$file" | tr '\n' ' ')
    for lib in $(grep -oE 'velmor_[a-z_]+' <<< "$text" | sort -u); do
      to=${lib#velmor_}
      [[ $to == platform_* ]] && to=platform
      [ -n "${lo[$to]:-}" ] || continue
      if [ "$to" != "$from" ] && [ "${hi[$to]}" -ge "${lo[$from]}" ]; then
        echo "$file: the $from library depends on $lib (a higher or sibling layer)"
        status=1
      fi
    done
  done < <(find "src/$from" -name CMakeLists.txt)
done

# --- Length -----------------------------------------------------------------
# The allow-list: the rows of the table after its marker line, a path each.
declare -A long_ok=()
while IFS= read -r line; do
  cells=${line#|}
  path=$(echo "${cells%%|*}" | tr -d ' `')
  reason=${cells#*|}
  reason=$(echo "${reason%%|*}" | tr -d ' ')
  if [ -z "$reason" ]; then
    echo "$doc: the long file $path has no reason"
    status=1
  fi
  long_ok[$path]=1
done < <(sed -n '/<!-- long files:/,/^$/p' "$doc" | grep '^|' | tail -n +3)

while read -r lines file; do
  [ "$file" = total ] && continue
  if [ "$lines" -gt "$limit" ] && [ -z "${long_ok[$file]:-}" ]; then
    echo "$file has $lines lines (more than $limit; a file that must be longer is a row of \"Long files\" in $doc)"
    status=1
  fi
done < <(find src game tests bench fuzz tools -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print0 2> /dev/null |
  sort -z | xargs -0 -r wc -l)

# --- Names -------------------------------------------------------------------
# A file name stands once in src/, so a name says which file it is; the table "Same
# names" lists the pairs allowed to share one: its rows name the files without
# their extension, joined by "+" (input/joystick + platform/joystick/joystick).
declare -A same_ok=()
while IFS= read -r line; do
  cells=${line#|}
  pair=$(echo "${cells%%|*}" | tr -d ' `')
  reason=${cells#*|}
  reason=$(echo "${reason%%|*}" | tr -d ' ')
  if [ -z "$reason" ]; then
    echo "$doc: the same-name pair $pair has no reason"
    status=1
  fi
  IFS='+' read -ra parts <<< "$pair"
  for part in "${parts[@]}"; do same_ok[$part]=1; done
done < <(sed -n '/<!-- same names:/,/^$/p' "$doc" | grep '^|' | tail -n +3)

while read -r name; do
  mapfile -t paths < <(find src -type f -name "$name" | sort)
  listed=1
  for path in "${paths[@]}"; do
    stem=${path#src/}
    stem=${stem%.*}
    [ -n "${same_ok[$stem]:-}" ] || listed=0
  done
  if [ $listed -eq 0 ]; then
    echo "the file name $name stands ${#paths[@]} times in src/ (${paths[*]}): give each a name that says what it is, or list the pair under \"Same names\" in $doc"
    status=1
  fi
done < <(find src -type f \( -name '*.cpp' -o -name '*.h' \) -printf '%f\n' 2> /dev/null | sort | uniq -d)

# --- Paths named in the docs and in source comments ----------------------------
# A word with a slash whose first part is a top folder of the tree or of src/;
# placeholders (<subsystem>, *, {a,b}) are not paths.
tops=" $(find . src -mindepth 1 -maxdepth 1 -type d ! -name '.*' 2> /dev/null | xargs -n1 basename | sort -u | tr '\n' ' ') "
named() {
  local p=$1
  compgen -G "$p" > /dev/null || compgen -G "$p.*" > /dev/null ||
    compgen -G "src/$p" > /dev/null || compgen -G "src/$p.*" > /dev/null
}
# check_named WHERE WORD: reports WORD (named at WHERE, file:line) unless it is no
# path of the tree or the path exists.
check_named() {
  local where=$1 word=$2 first path
  first=${word%%/*}
  [[ $tops == *" $first "* ]] || return 0
  case $word in *'<'* | *'*'* | *'{'* | *'}'*) return 0 ;; esac
  path=${word%.}
  path=${path%/}
  if ! named "$path"; then
    echo "$where names $word, which does not exist"
    status=1
  fi
}
while IFS= read -r file; do
  while IFS=: read -r line word; do
    check_named "$file:$line" "$word"
  done < <(grep -noE '[A-Za-z0-9_.-]+(/[A-Za-z0-9_.<>*{}-]+)+/?' "$file")
done < <(find docs -name '*.md' 2> /dev/null | sort; ls README.md CONVENTIONS.md 2> /dev/null)

# The comments of the sources: the text after //, and the lines of /* */ blocks.
if git rev-parse --is-inside-work-tree > /dev/null 2>&1 && [ "$(git rev-parse --show-toplevel)" = "$(pwd -P)" ]; then
  sources() { git ls-files -- '*.cpp' '*.h' '*.c'; }
else
  sources() { find . -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) ! -path './build*' | sed 's|^\./||'; }
fi
while read -r where word; do
  case $word in *:) continue ;; esac
  check_named "$where" "$word"
done < <(sources | xargs -r awk '
  FNR == 1 { inblock = 0 }
  {
    line = $0; c = ""
    if (inblock) {
      e = index(line, "*/")
      if (e) { c = substr(line, 1, e - 1); inblock = 0 } else c = line
    } else {
      s = index(line, "//"); b = index(line, "/*")
      if (s && (!b || s < b)) c = substr(line, s + 2)
      else if (b) {
        rest = substr(line, b + 2); e = index(rest, "*/")
        if (e) c = substr(rest, 1, e - 1); else { c = rest; inblock = 1 }
      }
    }
    while (match(c, /[A-Za-z0-9_.-]+(\/[A-Za-z0-9_.<>*{}-]+)+\/?:?/)) {
      print FILENAME ":" FNR " " substr(c, RSTART, RLENGTH)
      c = substr(c, RSTART + RLENGTH)
    }
  }')

# --- Hook tables ----------------------------------------------------------------
# The hook table of the doc names each line of kHookTables (runner/wiring.cpp) once.
if [ -f src/runner/wiring.cpp ]; then
  documented=$(sed -n '/<!-- hooks:/,/^$/p' "$doc" | grep '^|' | tail -n +3 | cut -d'|' -f2 | tr -d ' `' | sort)
  wired=$(grep -oE 'VELMOR_HOOK_TABLE\("[^"]+"' src/runner/wiring.cpp | sed 's/.*("//; s/"$//' | sort)
  for name in $(comm -13 <(echo "$documented") <(echo "$wired")); do
    echo "the hook table $name of kHookTables has no row in the hook table of $doc"
    status=1
  done
  for name in $(comm -23 <(echo "$documented") <(echo "$wired")); do
    echo "$doc names the hook table $name, which kHookTables does not hold"
    status=1
  done
fi

# --- Style ------------------------------------------------------------------
format=""
for candidate in clang-format-14 clang-format; do
  if command -v "$candidate" > /dev/null && "$candidate" --version | grep -q 'version 14\.'; then
    format=$candidate
    break
  fi
done
if [ -z "$format" ]; then
  echo "clang-format 14 is needed for the style check (Debian: clang-format)"
  status=1
else
  unformatted=$(sources | xargs -r -P 4 -n 40 "$format" --dry-run 2>&1 | grep -oE '^[^:]+:[0-9]+:[0-9]+: (warning|error)' | cut -d: -f1 | sort -u)
  for file in $unformatted; do
    echo "$file is not formatted to .clang-format (clang-format -i $file)"
    status=1
  done
fi
exit $status
