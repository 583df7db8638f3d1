#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time, starting from
# the seed corpus in fuzz/corpus (new inputs go to a scratch folder, so the
# repository is not changed). Any crash, sanitizer report or broken rule
# fails the run. Prints, per target, the executions of all its workers and
# the coverage (edges, features) its corpus reaches at the end.
#   scripts/fuzz.sh [seconds per target, default 60] [workers per target, default 1] [target ...]
# Targets run side by side: all at once with one worker each (the test
# command: the time stays that of one target), two at a time with more
# (FUZZ_PARALLEL=N to choose). Targets: engine host params cli alsa stream.
# FUZZ_KEEP=DIR keeps the folder of a target that failed (its findings).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
workers=${2:-1}
shift $(($# > 2 ? 2 : $#))
targets=("$@")
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(nproc)"
if ((${#targets[@]} == 0)); then
  for t in engine host params cli alsa stream; do
    [[ -x build/fuzz/fuzz/fuzz_$t ]] && targets+=("$t")
  done
fi
parallel=${FUZZ_PARALLEL:-$((workers == 1 ? ${#targets[@]} : 2))}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
bin=$PWD/build/fuzz/fuzz
seeds=$PWD/fuzz/corpus

run_one() {
  local t=$1 dir=$scratch/$1
  mkdir -p "$dir/corpus"
  local args=(-max_total_time="$seconds" -print_final_stats=1 -close_fd_mask=3 -artifact_prefix="$dir/")
  if ((workers > 1)); then args+=(-jobs="$workers" -workers="$workers"); fi
  # -close_fd_mask=3: the targets' own output (the adapter's error reports,
  # the tool's messages) would flood the log; libFuzzer keeps its stderr.
  # Each target works in its own folder: the workers' logs go there.
  local rc=0
  (cd "$dir" && "$bin/fuzz_$t" "${args[@]}" "$dir/corpus" "$seeds/$t" >"$dir/log" 2>&1) || rc=$?
  echo "$rc" >"$dir/rc"
}

pids=()
for t in "${targets[@]}"; do
  run_one "$t" &
  pids+=($!)
  if ((${#pids[@]} >= parallel)); then
    wait "${pids[0]}"
    pids=("${pids[@]:1}")
  fi
done
wait

failed=0
for t in "${targets[@]}"; do
  dir=$scratch/$t
  logs=("$dir/log")
  if ((workers > 1)); then logs=("$dir"/fuzz-*.log); fi
  runs=$(cat "${logs[@]}" | awk '/^stat::number_of_executed_units/ {s += $2} END {print s + 0}')
  cov=$("$bin/fuzz_$t" -runs=0 -close_fd_mask=3 "$dir/corpus" 2>&1 | grep -Eo 'cov: [0-9]+ ft: [0-9]+' | tail -n 1)
  echo "==== fuzz_$t: $seconds s x $workers worker(s): $runs executions, $cov, corpus $(ls "$dir/corpus" | wc -l)"
  rc=$(cat "$dir/rc")
  if ((rc != 0)) || ls "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* >/dev/null 2>&1; then
    tail -n 40 "${logs[@]}" >&2
    ls "$dir"/crash-* "$dir"/leak-* "$dir"/timeout-* "$dir"/oom-* 2>/dev/null >&2 || true
    echo "fuzz_$t failed (exit $rc)" >&2
    if [[ -n "${FUZZ_KEEP:-}" ]]; then cp -r "$dir" "$FUZZ_KEEP/$t-$(date +%H%M%S)"; fi
    failed=1
  fi
done
exit "$failed"
