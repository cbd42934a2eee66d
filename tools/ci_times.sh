#!/usr/bin/env bash
# Runs CI (.ci/run) and prints where its time went: each phase's wall and CPU time
# (configure, build, tests, sanitizer build, sanitizer tests, fuzz smokes) and the
# ten slowest compiles and tests of each phase.
#
#   bash tools/ci_times.sh            run .ci/run here, then print the table
#   bash tools/ci_times.sh --report   print the table of the last run here again
#
# Measure the way CI meets it: a fresh clone, an empty compiler cache, two cores:
#   git clone -b BRANCH REPO dir && cd dir
#   export CCACHE_DIR=$(mktemp -d) && taskset -c 0,1 bash tools/ci_times.sh
#
# The phases are told apart without touching tools/test.sh: cmake and ctest are
# found first in a folder of wrappers on PATH, each of which runs the real program,
# writes a line (phase, start, end, user and system CPU of it and its children) to
# ci-times/phases and passes its exit status on. What runs outside them (installing
# packages, the fuzz smokes) is the run's total less the phases.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
out=$root/ci-times

if [ "${1:-}" != "--report" ]; then
  rm -rf "$out"
  mkdir -p "$out/bin"
  for tool in cmake ctest; do
    real=$(command -v "$tool")
    cat >"$out/bin/$tool" <<EOF
#!/usr/bin/env bash
# Wrapper of tools/ci_times.sh: runs $real and records its wall and CPU time.
phase="$tool \$*"
dir=""
prev=""
for a in "\$@"; do
  case "\$prev" in -B | --build | --test-dir) dir=\${a%/} ;; esac
  case "\$a" in -B?*) dir=\${a#-B} ;; esac
  prev=\$a
done
case "$tool \$*" in
  "cmake --build"*) phase="build \$dir" ;;
  cmake*-S*) phase="configure \$dir" ;;
  ctest*) phase="tests \$dir" ;;
esac
start=\$(date +%s.%N)
set +e
if [ "$tool" = ctest ]; then
  "$real" "\$@" 2>&1 | tee "$out/ctest-\${dir//\//_}.log"
  rc=\${PIPESTATUS[0]}
else
  "$real" "\$@"
  rc=\$?
fi
end=\$(date +%s.%N)
times >"$out/times.\$\$"
printf '%s\t%s\t%s\t%s\t%s\t%s\n' "\$phase" "\$start" "\$end" "\$(tail -1 "$out/times.\$\$")" "\$rc" "\$dir" >>"$out/phases"
rm -f "$out/times.\$\$"
exit "\$rc"
EOF
    chmod +x "$out/bin/$tool"
  done
  nproc >"$out/cores"
  start=$(date +%s.%N)
  set +e
  PATH="$out/bin:$PATH" bash .ci/run 2>&1 | tee "$out/run.log"
  rc=${PIPESTATUS[0]}
  set -e
  end=$(date +%s.%N)
  times >"$out/times"
  printf '%s\t%s\t%s\t%s\n' "$start" "$end" "$(tail -1 "$out/times")" "$rc" >"$out/total"
fi

# The report's pipelines end in head: the end of a sorted list is not an error.
set +o pipefail
[ -f "$out/total" ] || {
  echo "no run recorded in $out" >&2
  exit 1
}

# `times` prints "1m2.345s 0m6.789s": minutes and seconds to seconds.
secs() { awk '{ n = split($0, p, "m"); sub("s", "", p[2]); print p[1] * 60 + p[2] }' <<<"$1"; }

echo
echo "== CI time by phase ($(cat "$out/cores" 2>/dev/null || echo "?") cores) =="
printf '%-26s %9s %9s %9s %9s %5s\n' phase wall_s cpu_s user_s sys_s rc
IFS=$'\t' read -r t0 t1 tcpu trc <"$out/total"
tu=$(secs "$(cut -d' ' -f1 <<<"$tcpu")")
ts=$(secs "$(cut -d' ' -f2 <<<"$tcpu")")
sum_wall=0
sum_u=0
sum_s=0
last_end=$t0
while IFS=$'\t' read -r phase ps pe pcpu prc _; do
  u=$(secs "$(cut -d' ' -f1 <<<"$pcpu")")
  s=$(secs "$(cut -d' ' -f2 <<<"$pcpu")")
  # A cmake or ctest a test runs is inside its phase (and its CPU time in it).
  if awk -v a="$ps" -v b="$last_end" 'BEGIN { exit !(a < b) }'; then
    printf '  %-24s %9.0f %9.0f %9.0f %9.0f %5s  (inside the phase above)\n' "$phase" \
      "$(awk -v a="$ps" -v b="$pe" 'BEGIN { print b - a }')" "$(awk -v a="$u" -v b="$s" 'BEGIN { print a + b }')" "$u" "$s" "$prc"
    continue
  fi
  gap=$(awk -v a="$last_end" -v b="$ps" 'BEGIN { print b - a }')
  if awk -v g="$gap" 'BEGIN { exit !(g > 1) }'; then
    printf '%-26s %9.0f %9s %9s %9s %5s\n' "(between)" "$gap" - - - -
  fi
  printf '%-26s %9.0f %9.0f %9.0f %9.0f %5s\n' "$phase" "$(awk -v a="$ps" -v b="$pe" 'BEGIN { print b - a }')" \
    "$(awk -v a="$u" -v b="$s" 'BEGIN { print a + b }')" "$u" "$s" "$prc"
  sum_u=$(awk -v a="$sum_u" -v b="$u" 'BEGIN { print a + b }')
  sum_s=$(awk -v a="$sum_s" -v b="$s" 'BEGIN { print a + b }')
  last_end=$pe
done < <(sort -t$'\t' -k2,2n "$out/phases")
rest_u=$(awk -v a="$tu" -v b="$sum_u" 'BEGIN { print a - b }')
rest_s=$(awk -v a="$ts" -v b="$sum_s" 'BEGIN { print a - b }')
printf '%-26s %9.0f %9.0f %9.0f %9.0f %5s\n' "fuzz smokes (after tests)" "$(awk -v a="$last_end" -v b="$t1" 'BEGIN { print b - a }')" \
  "$(awk -v a="$rest_u" -v b="$rest_s" 'BEGIN { print a + b }')" "$rest_u" "$rest_s" -
printf '%-26s %9.0f %9.0f %9.0f %9.0f %5s\n' "TOTAL" "$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')" \
  "$(awk -v a="$tu" -v b="$ts" 'BEGIN { print a + b }')" "$tu" "$ts" "$trc"
echo "(the last row before TOTAL holds everything outside cmake and ctest: package check and fuzz smokes)"
echo "fuzz smokes run: $(grep -c '^fuzz smoke:' "$out/run.log" || true)"

for dir in build build-sanitize; do
  [ -f "$dir/.ninja_log" ] || continue
  echo
  echo "== $dir: compile and link steps (the sum of the steps' wall times; jobs ran side by side) =="
  # .ninja_log: start ms, end ms, mtime, output, hash; a step run twice counts once.
  awk -F'\t' '!/^#/ { t[$4] = ($2 - $1) / 1000 } END {
      for (o in t) {
        kind = (o ~ /\.o$/) ? "compile" : "link/other"
        area = o; sub(/^CMakeFiles\//, "", area); split(area, p, "/"); area = p[1]
        sum[kind] += t[o]; n[kind]++
        if (kind == "compile") { asum[area] += t[o]; an[area]++ }
      }
      for (k in sum) printf "  %-10s %5d steps %8.0f s\n", k, n[k], sum[k]
      for (a in asum) printf "    compile %-24s %4d files %7.0f s\n", a, an[a], asum[a] | "sort -k4 -nr"
    }' "$dir/.ninja_log"
  echo "  ten slowest compiles (s of the step's wall time):"
  awk -F'\t' '!/^#/ && $4 ~ /\.o$/ { t[$4] = ($2 - $1) / 1000 } END { for (o in t) printf "%8.1f  %s\n", t[o], o }' \
    "$dir/.ninja_log" | sort -nr | head -10
  echo "  ten slowest links and other steps (s; a step's outputs on one line):"
  awk -F'\t' '!/^#/ && $4 !~ /\.o$/ { k = $1 " " $2; if (!(k in o) || length($4) < length(o[k])) o[k] = $4; t[k] = ($2 - $1) / 1000 }
      END { for (k in t) printf "%8.1f  %s\n", t[k], o[k] }' \
    "$dir/.ninja_log" | sort -nr | head -10
done

for dir in build build-sanitize; do
  log=$dir/Testing/Temporary/LastTest.log
  [ -f "$log" ] || continue
  echo
  echo "== $dir: tests =="
  grep -E 'tests passed|tests failed out of' "$out/ctest-$dir.log" 2>/dev/null | tail -1 | sed 's/^/  /'
  grep -E '^Total Test time' "$out/ctest-$dir.log" 2>/dev/null | sed 's/^/  /'
  awk '/^[0-9]+\/[0-9]+ Testing: / { name = $3 } /^"?[^"]*"? ?end time|Test time = / && /Test time/ {
         s = $0; sub(/.*Test time = */, "", s); sub(/ sec.*/, "", s); total += s; n++; printf "%8.1f  %s\n", s, name
       } END { printf "%8.1f  (sum of %d tests)\n", total, n > "/dev/stderr" }' "$log" 2>"$out/sum-$dir" |
    sort -nr | head -10 | sed '1i\  ten slowest tests (s):'
  sed 's/^/  /' "$out/sum-$dir"
done
