#!/usr/bin/env bash
# The element's cost per 10 ms frame beside the bare engine's: callgrind
# instructions (all threads) of appsrc ! aurvoxagc ! fakesink, of the same
# pipeline with identity in its place (GStreamer's own share), and of the
# engine alone (aurvox_frames), each less a run of zero frames, over the same
# speech. Deterministic from run to run.
#   plugins/gstreamer/bench/cost.sh [FRAMES]
set -euo pipefail
cd "$(dirname "$0")/../../.."
frames=${1:-1000}
cmake --preset host >/dev/null
cmake --build --preset host -j 8 --target aurvox_frames aurvox_gst_frames >/dev/null
data=build/host/testdata
raw8=/usr/share/codec2/raw/hts1a.raw raw16=$data/speech_orig_16k.raw
# Nothing but the core elements and appsrc, scanned in-process into a registry of its own.
plugins=build/host/plugins/gstreamer/bench-plugins
mkdir -p "$plugins"
for p in coreelements app; do ln -sf "$(pkg-config --variable=pluginsdir gstreamer-1.0)/libgst$p.so" "$plugins/"; done
export GST_PLUGIN_SYSTEM_PATH_1_0=$PWD/$plugins GST_PLUGIN_PATH_1_0= GST_REGISTRY_FORK=no
export GST_REGISTRY_1_0=$PWD/build/host/plugins/gstreamer/bench-registry.bin

ir() {  # command... -> instructions
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
}
per_frame() {  # element rate buffer
  local raw=$raw16; [[ $2 == 8000 ]] && raw=$raw8
  build/host/plugins/gstreamer/aurvox_gst_frames "$1" "$2" 0 "$3" "$raw" >/dev/null  # the registry, once
  echo $(( ($(ir build/host/plugins/gstreamer/aurvox_gst_frames "$1" "$2" "$frames" "$3" "$raw") -
            $(ir build/host/plugins/gstreamer/aurvox_gst_frames "$1" "$2" 0 "$3" "$raw")) / frames ))
}
engine() {  # rate
  local raw=$raw16; [[ $1 == 8000 ]] && raw=$raw8
  echo $(( ($(ir build/host/aurvox_frames "$1" 1 "$frames" "$raw") - $(ir build/host/aurvox_frames "$1" 1 0 "$raw")) / frames ))
}

printf '%-6s %-8s %12s %14s %14s %8s\n' rate buffer engine "identity" aurvoxagc ratio
for rate in 8000 16000; do
  e=$(engine $rate)
  for buffer in $((rate / 1000)) $((rate / 100)) $((rate / 10)); do
    i=$(per_frame identity $rate $buffer)
    a=$(per_frame aurvoxagc $rate $buffer)
    printf '%-6s %-8s %12s %14s %14s %8s\n' "$rate" "$buffer" "$e" "$i" "$a" "$(awk -v a="$a" -v e="$e" 'BEGIN { printf "%.2f", a / e }')"
  done
done
