#!/bin/sh
# The spectrograms of docs/fullband.md: a 48 kHz speech file (espeak-ng's
# voice, made at 22050 Hz, so it reaches 11 kHz; converted to 48 kHz and
# turned down 20 dB) through the tool in full band, input and output drawn
# by sox. Needs a host build with the tool (build/host) and espeak-ng, sox.
#   scripts/fullband-figure.sh [BUILD_DIR]
set -eu
build=${1:-build/host}
out=docs/fullband
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
espeak-ng -v en-us -s 150 -w "$work/voice.wav" \
  "The quick brown fox jumps over the lazy dog. She sells sea shells by the sea shore; six thick thistle sticks."
sox "$work/voice.wav" -r 48000 -b 16 "$work/speech48k.wav" gain -n -26 rate -v 48000
"$build/tools/aurvox-agc" process "$work/speech48k.wav" -o "$work/agc48k.wav" -q | sed 's|^[^:]*: ||'
mkdir -p "$out"
for f in speech48k agc48k; do
  sox "$work/$f.wav" -n spectrogram -x 900 -y 257 -z 90 -t "$f.wav (48 kHz)" -o "$out/$f.png"
done
