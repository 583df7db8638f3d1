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
cmake --preset armel >/dev/null && cmake --build --preset armel -j "$jobs" --target aurvox_frames aurvox_agc >/dev/null

# ---- stack: from the call-graph files GCC writes beside the shipped objects.
python3 tools/stack_usage.py Aurvox_AGC_Apply $(find build/armel/CMakeFiles/aurvox_agc_obj.dir -name '*.ci')

# ---- instructions per frame.
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
sox /usr/share/codec2/raw/speech_orig_16k.wav -t raw -e signed-integer -b 16 -L "$data/16k.raw"
cp /usr/share/codec2/raw/ve9qrp_10s.raw "$data/8k.raw"
tools/icount/fetch-plugin-header.sh build/icount
cc -O2 -shared -fPIC -Ibuild/icount/include tools/icount/icount.c -o "$data/libicount.so"

callgrind_ir() {  # rate mode frames -> instructions
  valgrind --tool=callgrind --callgrind-out-file=/dev/null build/host/aurvox_frames "$1" "$2" "$3" \
    "$data/${1%000}k.raw" 2>&1 >/dev/null | sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
qemu_ir() {  # rate mode frames -> guest instructions executed
  qemu-arm -L /usr/arm-linux-gnueabi -cpu arm946 -plugin "$data/libicount.so" -d plugin -D "$data/log" \
    build/armel/aurvox_frames "$1" "$2" "$3" "$data/${1%000}k.raw" >/dev/null
  sed -n 's/^instructions //p' "$data/log"
}

echo
printf '%-10s %-6s %22s %22s\n' "rate" "mode" "host (callgrind)" "armel (qemu)"
for rate in 8000 16000; do
  for mode in 1 2; do
    hf=1000; af=300
    h=$(( ($(callgrind_ir $rate $mode $hf) - $(callgrind_ir $rate $mode 0)) / hf ))
    a=$(( ($(qemu_ir $rate $mode $af) - $(qemu_ir $rate $mode 0)) / af ))
    printf '%-10s %-6s %22s %22s\n' "$rate Hz" "$mode" "$h instr/frame" "$a instr/frame"
  done
done
