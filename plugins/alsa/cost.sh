#!/usr/bin/env bash
# Instructions per 10 ms frame of the ALSA plugin, beside the bare engine
# (figures, not tests). Counted by callgrind on real speech at 16 kHz (and
# 8 kHz), each as the difference of a long and a short run so that start-up
# cancels out:
#   null           the application writing to alsa-lib's null PCM
#   agc            the plugin over null: ioplug layer, its slave, framing and engine
#   engine         Aurvox_AGC_Apply alone (aurvox_frames), same audio
#   plug           44.1 kHz stereo converted by plug to 16 kHz mono, over null
#   plug+agc       the same conversion in front of the plugin
# Per 10 ms of the application's audio.
#   plugins/alsa/cost.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset host >/dev/null
cmake --build --preset host -j 8 --target aurvox_alsa_plugin alsa_cost aurvox_frames >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
module=$PWD/build/host/plugins/alsa/libasound_module_pcm_aurvox_agc.so
cat >"$work/asound.conf" <<CONF
pcm_type.aurvox_agc { lib "$module" }
pcm.nul { type null }
pcm.agc { type aurvox_agc slave.pcm { type null } }
pcm.tonull { type plug slave { pcm { type null } rate 16000 format S16_LE channels 1 } }
pcm.toagc { type plug slave { pcm "agc" rate 16000 format S16_LE channels 1 } }
CONF
export ALSA_CONFIG_PATH=$work/asound.conf
sox /usr/share/codec2/raw/speech_orig_16k.wav -t raw -e signed-integer -b 16 -L "$work/16k.raw"
cp /usr/share/codec2/raw/ve9qrp_10s.raw "$work/8k.raw"

ir() {  # command... -> instructions
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
    sed -n 's/.*Collected : \([0-9]*\).*/\1/p'
}
short=100 long=600
per_frame() {  # pcm rate channels speech-rate -> instructions per 10 ms frame
  local a b
  a=$(ir build/host/plugins/alsa/tests/alsa_cost "$1" "$2" "$3" $short "$work/$4.raw")
  b=$(ir build/host/plugins/alsa/tests/alsa_cost "$1" "$2" "$3" $long "$work/$4.raw")
  echo $(( (b - a) / (long - short) ))
}
engine() {  # rate -> instructions per frame of Aurvox_AGC_Apply alone
  local a b
  a=$(ir build/host/aurvox_frames "$1" 1 $short "$work/${1%000}k.raw")
  b=$(ir build/host/aurvox_frames "$1" 1 $long "$work/${1%000}k.raw")
  echo $(( (b - a) / (long - short) ))
}

for rate in 8000 16000; do
  k=${rate%000}k
  n=$(per_frame nul $rate 1 $k)
  a=$(per_frame agc $rate 1 $k)
  e=$(engine $rate)
  echo "$rate Hz mono: null $n, agc over null $a, engine alone $e;" \
       "plugin and alsa-lib beyond the engine $((a - n - e)) instructions per 10 ms"
done
p=$(per_frame tonull 44100 2 16k)
pa=$(per_frame toagc 44100 2 16k)
echo "44100 Hz stereo through plug to 16 kHz mono: plug over null $p, plug over agc $pa instructions per 10 ms"
