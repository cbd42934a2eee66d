#!/usr/bin/env bash
# Checks the include rules between the layers (see docs/architecture.md): a lower
# layer never includes a higher one's headers. Prints every offending line.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0

# rule FOLDERS... -- PATTERN MESSAGE
rule() {
  local folders=()
  while [ "$1" != "--" ]; do folders+=("$1"); shift; done
  shift
  local pattern=$1 message=$2 hits
  hits=$(grep -rnE "^#include \"($pattern)" "${folders[@]}" --include='*.h' --include='*.cpp' 2>/dev/null)
  if [ -n "$hits" ]; then
    echo "$message:"
    echo "$hits"
    status=1
  fi
}

rule src/platform -- '(core|data|services|render|draw|input|audio|net|script|physics|runner|app)/' \
  "the platform layers include a subsystem"
rule src/core -- '(data|services|render|draw|input|audio|net|script|physics|runner|app)/' \
  "core includes a higher subsystem"
rule src/runner/world src/runner/events src/runner/loader src/runner/run_state.h src/runner/run_state.cpp -- \
  'runner/session/' "a lower runner file includes the session (frame loop, game lifecycle, start-up)"
rule src/physics -- '(data|services|render|draw|input|audio|net|script|runner|app)/' \
  "physics includes a higher subsystem"
rule src/data -- 'services/' "data includes the services"
rule src/data src/services src/render src/draw src/input src/audio src/net src/script -- '(runner|app)/' \
  "a service includes the runner"
rule src/data src/services -- 'script/' "data or services include the object model"
exit $status
