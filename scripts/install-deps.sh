#!/usr/bin/env bash
# Installs what the build, the tests, the tool and the demo need on a Debian
# machine. Idempotent: only missing packages are installed (apt-get as root).
#   scripts/install-deps.sh [--bench]
set -euo pipefail

packages=(
  build-essential cmake ninja-build python3 pkg-config
  googletest libgtest-dev
  g++-arm-linux-gnueabi binutils-arm-linux-gnueabi qemu-user
  clang libclang-rt-14-dev valgrind
  libsndfile1-dev libcli11-dev libsoxr-dev
  libasound2-dev alsa-utils
  codec2-examples sox librsvg2-bin espeak-ng libspeexdsp-dev libwebrtc-audio-processing-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-tools
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  g++-arm-linux-gnueabihf g++-aarch64-linux-gnu g++-mips-linux-gnu
  debhelper dpkg-dev fakeroot lintian help2man
  alsa-utils
  # The ALSA plugin on the armhf board: alsa-lib's multiarch development
  # package, beside the host's at the same version (GStreamer's audio library
  # headers, libgstreamer-plugins-base1.0-dev, are not multiarch in Debian 12).
  libasound2-dev:armhf
)
if [[ "${1:-}" == "--bench" ]]; then
  packages+=(libbenchmark-dev libkissfft-dev libfftw3-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]} == 0)); then
  echo "install-deps: everything is installed"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=""
if [[ $(id -u) -ne 0 ]]; then sudo="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  $sudo dpkg --add-architecture armhf
fi
$sudo apt-get -o DPkg::Lock::Timeout=300 update -qq
$sudo apt-get -o DPkg::Lock::Timeout=300 install -y -qq --no-install-recommends "${missing[@]}"
