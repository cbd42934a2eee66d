#!/bin/sh
# Builds the interpreter's libFuzzer target with clang and runs it, seeded with a
# few programs assembled by qasm (the first byte of an input chooses how it runs).
#   tools/fuzz/fuzz_vm.sh [SECONDS] [JOBS]   (BUILD_JOBS: parallel compiles, default 3)
# Crashes are written to build-vm-fuzz/fuzz-artifacts/.
set -eu
seconds=${1:-600}
jobs=${2:-1}
. "$(dirname "$0")/fuzz_common.sh"
fuzz_build build-vm-fuzz fuzz_vm qasm
mkdir -p "$build/vm-corpus" "$build/vm-seeds"
seed() {
    printf '%b\n' "$2" > "$build/vm-seeds/$1.qasm"
    "$build/tools/qasm/qasm" "$build/vm-seeds/$1.qasm" -o "$build/vm-seeds/$1.bin"
    for mode in 0 1 3 4 8 16 17; do
        { printf "\\$(printf '%03o' "$mode")"; cat "$build/vm-seeds/$1.bin"; } > "$build/vm-seeds/$1-$mode"
    done
    rm -f "$build/vm-seeds/$1.qasm" "$build/vm-seeds/$1.bin"
}
seed store 'push.i 5\npop.v.i self.v3\npush.v self.v3\nret.v'
seed loop 'push.i 0\npop.v.i local.v0\nloop:\npush.l.v v0\npush.i 10\nset.i.v lt\nbf done\npush.l.v v0\npush.i.e 1\nadd.i.v\npop.v.v local.v0\nb loop\ndone:\npush.l.v v0\nret.v'
seed strings 'push.s "alpha"\nconv.s.v\ndup.v 0\npush.d 2\nconv.d.v\ndup.v swap 1 1\npopz.v\nret.v'
seed numbers 'push.i 3\npush.i 4\nmul.i.i\npush.l 9\nadd.l.i\nconv.l.d\npush.d 0.5\nmod.d.d\nret.d'
seed call 'push.d 1\nconv.d.v\ncall.i 0(1)\npush.i.e 2\npop.i.v global.v1[]\npush.i 2\npush.v global.v1[]\nret.v'
seed recurse 'push.i 3\nconv.i.v\npush.i.e 1\ncall.i 100000(2)\npush.i.e 1\nadd.i.v\nret.v'
seed with 'push.i.e -1\npushenv end\nstart:\npush.v self.v0\npopz.v\nend:\npopenv start\npush.i 1\nret.i'
fuzz_run fuzz_vm "$build/vm-corpus" "$build/vm-seeds" \
    -max_len=4096 -timeout=10
