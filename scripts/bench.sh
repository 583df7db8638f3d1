#!/usr/bin/env bash
# Benchmarks with their peers in the same run (figures, not tests).
#   scripts/bench.sh [google-benchmark options]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh --bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)"
echo "==== the platform FFT beside kissfft and FFTW"
build/bench/bench/aurvox_bench_fft --benchmark_min_time=0.2 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_color=false "$@"
echo "==== the engine per frame, by stage, beside WebRTC's and SpeexDSP's AGC"
build/bench/bench/aurvox_bench_agc --benchmark_min_time=0.2 --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_color=false "$@"
