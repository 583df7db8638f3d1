#!/usr/bin/env bash
# The builds users make, beyond the presets: every CMake build type with GCC
# and with Clang on the host (everything the default configuration builds),
# the library at -O0, -O1, -O2, -O3 and -Os on armel, armhf and arm64, the
# golden suite under qemu on armel at -O0 and -O3, the NEON objects' weak
# copies on armhf at every level, and Clang for the boards.
# Warnings are errors in every entry. Runs every entry, then lists them with
# their times; exits non-zero if any failed (its log is in build/matrix/).
#   scripts/build-matrix.sh [-j N] [--list] [PATTERN...]
# PATTERN selects entries by name (a bash glob, e.g. 'host-clang-*').
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
list_only=0
patterns=()
while (($#)); do
  case "$1" in
    -j) jobs=$2; shift 2 ;;
    -j*) jobs=${1#-j}; shift ;;
    --list) list_only=1; shift ;;
    -h | --help) sed -n '2,10p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) patterns+=("$1"); shift ;;
  esac
done

# One entry: name; toolchain file (or - for the host compiler named in the
# options); CMake options; what to build (all, or target names); what to test
# (-: nothing, all: the whole suite, else a ctest -R expression).
entries=()
add() { entries+=("$1|$2|$3|$4|$5"); }

host_types=(Debug Release RelWithDebInfo MinSizeRel none)
for cc in gcc clang; do
  if [[ $cc == gcc ]]; then compilers="-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++"
  else compilers="-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++"; fi
  for t in "${host_types[@]}"; do
    test=-
    # The whole host suite once with Clang (GCC's runs in the host preset).
    [[ $cc == clang && $t == Release ]] && test=all
    type=$t; [[ $t == none ]] && type=
    add "host-$cc-${t,,}" - "$compilers -DCMAKE_BUILD_TYPE=$type" all "$test"
  done
done

# The optimisation levels through the build types a board build uses, with
# -O1 as Release's flags replaced.
level_options() {
  case "$1" in
    O0) echo "-DCMAKE_BUILD_TYPE=Debug" ;;
    O1) echo "-DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS_RELEASE=-O1 -DCMAKE_CXX_FLAGS_RELEASE=-O1" ;;
    O2) echo "-DCMAKE_BUILD_TYPE=RelWithDebInfo" ;;
    O3) echo "-DCMAKE_BUILD_TYPE=Release" ;;
    Os) echo "-DCMAKE_BUILD_TYPE=MinSizeRel" ;;
  esac
}
board_options="-DAURVOX_BUILD_TOOLS=OFF"
# armhf at every level: no NEON instruction in the NEON objects' weak copies
# of shared functions (the check reads the library's objects only).
library_test() { if [[ $1 == armhf ]]; then echo '^test_neon_weak_copies$'; else echo -; fi; }
for board in armel armhf arm64; do
  for level in O0 O1 O2 O3 Os; do
    if [[ $board == armel && ($level == O0 || $level == O3) ]]; then
      add "$board-$level" "cmake/$board-toolchain.cmake" "$board_options $(level_options $level)" all '^test_golden$'
    else
      add "$board-$level" "cmake/$board-toolchain.cmake" "$board_options $(level_options $level)" \
        "aurvox_agc aurvox_agc_static" "$(library_test $board)"
    fi
  done
done
# Clang for the boards, on Debian's cross GCC runtime: the whole suite under qemu.
add armel-clang cmake/armel-clang-toolchain.cmake "$board_options $(level_options O2)" all all
add arm64-clang cmake/arm64-clang-toolchain.cmake "$board_options $(level_options O2)" all all
add armhf-clang cmake/armhf-clang-toolchain.cmake "$board_options $(level_options O2)" all all
# ... and the library at the other levels; armel at -O0 (the frame pointer
# kept: the inline assembly must still find its registers) with the golden
# suite too.
for board in armel armhf arm64; do
  for level in O0 O1 O3 Os; do
    options="$board_options $(level_options $level)"
    if [[ $board == armel && $level == O0 ]]; then
      add "$board-clang-$level" "cmake/$board-clang-toolchain.cmake" "$options" all '^test_golden$'
    else
      add "$board-clang-$level" "cmake/$board-clang-toolchain.cmake" "$options" "aurvox_agc aurvox_agc_static" \
        "$(library_test $board)"
    fi
  done
done

selected() {
  ((${#patterns[@]} == 0)) && return 0
  local p
  for p in "${patterns[@]}"; do
    # shellcheck disable=SC2053
    [[ $1 == $p ]] && return 0
  done
  return 1
}

root=build/matrix
mkdir -p "$root"
failed=()
summary=()
start_all=$SECONDS
for e in "${entries[@]}"; do
  IFS='|' read -r name toolchain options targets test <<<"$e"
  selected "$name" || continue
  if ((list_only)); then
    printf '%-24s %s\n' "$name" "${toolchain/#-/host} $options; build: $targets; test: $test"
    continue
  fi
  dir=$root/$name
  log=$root/$name.log
  args=(-G Ninja -B "$dir" -DAURVOX_WERROR=ON)
  [[ $toolchain != - ]] && args+=("-DCMAKE_TOOLCHAIN_FILE=$PWD/$toolchain")
  # shellcheck disable=SC2206
  args+=($options)
  build=(cmake --build "$dir" -j "$jobs")
  # shellcheck disable=SC2206
  [[ $targets != all ]] && build+=(--target $targets)
  echo "==== matrix: $name"
  t0=$SECONDS
  status=ok
  {
    cmake "${args[@]}" && "${build[@]}" &&
      case "$test" in
        -) true ;;
        all) ctest --test-dir "$dir" -j "$jobs" --output-on-failure ;;
        *) ctest --test-dir "$dir" -j "$jobs" --output-on-failure -R "$test" --no-tests=error ;;
      esac
  } >"$log" 2>&1 || status=FAILED
  took=$((SECONDS - t0))
  summary+=("$(printf '%-24s %-6s %4d s' "$name" "$status" "$took")")
  if [[ $status != ok ]]; then
    failed+=("$name")
    tail -n 30 "$log"
    echo "==== matrix: $name FAILED (log: $log)"
  fi
done
((list_only)) && exit 0
if ((${#summary[@]} == 0)); then
  echo "matrix: no entry matches ${patterns[*]} (scripts/build-matrix.sh --list shows them)" >&2
  exit 2
fi

echo "==== matrix: ${#summary[@]} entries in $((SECONDS - start_all)) s"
printf '%s\n' "${summary[@]}"
if ((${#failed[@]})); then
  echo "matrix: failed: ${failed[*]}"
  exit 1
fi
