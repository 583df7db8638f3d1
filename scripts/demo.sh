#!/usr/bin/env bash
# The main job: real speech made quiet, raised by the AGC.
# Installs what is missing, builds, and writes under demo-output/: quiet.wav
# (the input, about -35 dBFS active speech level), agc.wav (the output),
# trace.csv (one row per frame) and levels.svg (levels and gains over time).
#   scripts/demo.sh
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset host >/dev/null
cmake --build --preset host -j "$(nproc)" --target aurvox-agc
mkdir -p demo-output
sox /usr/share/codec2/raw/speech_orig_16k.wav demo-output/quiet.wav vol -18dB
build/host/tools/aurvox-agc process demo-output/quiet.wav -o demo-output/agc.wav \
  --trace demo-output/trace.csv --plot demo-output/levels.svg
