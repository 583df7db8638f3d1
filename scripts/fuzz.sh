#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time, starting from
# the seed corpus in fuzz/corpus (new inputs go to a scratch folder, so the
# repository is not changed). Any crash, sanitizer report or broken rule
# fails the run.
#   scripts/fuzz.sh [seconds per target, default 60]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
for target in engine host; do
  mkdir -p "$scratch/$target"
  echo "==== fuzz_${target}: ${seconds} s"
  # -close_fd_mask=2: the adapter's error reports would flood the log;
  # libFuzzer keeps its own stderr for its reports.
  rc=0
  build/fuzz/fuzz/fuzz_${target} -max_total_time="${seconds}" -print_final_stats=1 -close_fd_mask=2 \
    -artifact_prefix="$scratch/" "$scratch/$target" "fuzz/corpus/$target" >"$scratch/$target.log" 2>&1 || rc=$?
  grep -E "^(#[0-9]+ +DONE|stat::number_of_executed_units)" "$scratch/$target.log" || true
  if ((rc != 0)); then
    tail -n 40 "$scratch/$target.log" >&2
    echo "fuzz_${target} failed (exit ${rc})" >&2
    exit 1
  fi
  if ls "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* >/dev/null 2>&1; then
    echo "fuzz_${target} found a failing input:" >&2
    ls "$scratch"/crash-* "$scratch"/leak-* "$scratch"/timeout-* 2>/dev/null >&2
    exit 1
  fi
done
