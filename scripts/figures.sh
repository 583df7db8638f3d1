#!/usr/bin/env bash
# Figures of the target (not tests): worst-case stack of one Aurvox_AGC_Apply
# call on armel, and instructions per 10 ms frame on real speech, counted by
# callgrind on the host and by qemu on armel (ARM946 model), each with a
# zero-frame baseline subtracted.
#   scripts/figures.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
cmake --preset host >/dev/null && cmake --build --preset host -j "$jobs" --target aurvox_frames >/dev/null
cmake --preset armel >/dev/null && cmake --build --preset armel -j "$jobs" --target aurvox_frames >/dev/null

# ---- stack: the engine's objects compiled for armel with -fcallgraph-info=su.
stack_dir=$(mktemp -d)
trap 'rm -rf "$stack_dir"' EXIT
for src in src/engine/*.cpp src/math/*.cpp src/dsp/*.cpp src/platform/*.cpp; do
  arm-linux-gnueabi-g++ -std=c++20 -O2 -march=armv5te -mtune=arm926ej-s -mfloat-abi=soft -marm \
    -fno-exceptions -fno-rtti -fcallgraph-info=su -Iinclude -Isrc -c "$src" -o "$stack_dir/$(basename "$src").o"
done
(cd "$stack_dir" && python3 "$OLDPWD/tools/stack_usage.py" Aurvox_AGC_Apply ./*.ci)

# ---- instructions per frame.
data=$(mktemp -d)
trap 'rm -rf "$stack_dir" "$data"' EXIT
sox /usr/share/codec2/raw/speech_orig_16k.wav -t raw -e signed-integer -b 16 -L "$data/16k.raw"
cp /usr/share/codec2/raw/ve9qrp_10s.raw "$data/8k.raw"

callgrind_ir() {  # rate mode frames -> instructions
  valgrind --tool=callgrind --callgrind-out-file=/dev/null build/host/aurvox_frames "$1" "$2" "$3" \
    "$data/${1%000}k.raw" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
qemu_ir() {  # rate mode frames -> guest instructions (one per translation block)
  qemu-arm -L /usr/arm-linux-gnueabi -cpu arm946 -singlestep -d exec,nochain -D /dev/stdout \
    build/armel/aurvox_frames "$1" "$2" "$3" "$data/${1%000}k.raw" | grep -c '^Trace'
}

echo
printf '%-10s %-6s %22s %22s\n' "rate" "mode" "host (callgrind)" "armel (qemu)"
for rate in 8000 16000; do
  for mode in 1 2; do
    hf=1000; af=20
    h=$(( ($(callgrind_ir $rate $mode $hf) - $(callgrind_ir $rate $mode 0)) / hf ))
    a=$(( ($(qemu_ir $rate $mode $af) - $(qemu_ir $rate $mode 0)) / af ))
    printf '%-10s %-6s %22s %22s\n' "$rate Hz" "$mode" "$h instr/frame" "$a instr/frame"
  done
done
