#!/usr/bin/env bash
# Benchmarks with their peers in the same run (figures, not tests).
#   scripts/bench.sh [google-benchmark options]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)"
build/bench/bench/aurvox_bench_fft --benchmark_min_time=0.2 "$@"
