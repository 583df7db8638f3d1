#!/usr/bin/env bash
# Every test: installs what is missing, then builds and runs the whole suite
# on the host (the generated tables against their generator among them), with
# sanitizers, the fuzzers for a bounded time, again for the target (armel,
# under qemu-arm) and on three more boards (armhf, arm64, big-endian mips,
# under qemu-user), builds the matrix of build types, compilers and
# optimisation levels (scripts/build-matrix.sh), and builds and checks the
# Debian packages (host, armel).
#   scripts/test.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)
run_preset() {
  local preset=$1
  echo "==== ${preset}"
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
  ctest --preset "${preset}" -j "${jobs}"
}

run_preset host
# The tuning guide's measured figures match a fresh evaluation (about 40 s).
scripts/tuning.sh --check
# Sanitizers: address + undefined behaviour (leaks included), then threads.
run_preset asan
run_preset tsan
# Fuzzing, bounded: 60 s per target.
scripts/fuzz.sh 60
# The target: cross-built for armel and run under qemu-arm (ARM946, no VFP).
# The instruction-count guard needs qemu's plugin header (from Debian's
# qemu source package, fetched once into build/icount).
tools/icount/fetch-plugin-header.sh build/icount
run_preset armel
# More boards, the same output bits: armhf, arm64 and big-endian mips.
run_preset armhf
run_preset arm64
run_preset mips
# The builds users make: each host build type with GCC and Clang (the whole
# host suite once with Clang), each optimisation level on the boards, the
# golden suite on armel at -O0 and -O3, Clang for the boards.
scripts/build-matrix.sh -j "${jobs}"
# Debian packages for the host and armel: contents, lintian, target checks.
echo "==== packages"
scripts/package.sh
