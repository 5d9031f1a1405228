#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tool and the tests need.
# Does nothing when all of them are already present.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang-format git
  # toolkit; Qt Multimedia plays through PulseAudio (also PipeWire's PulseAudio service) with no further
  # plugin package
  qt6-base-dev qt6-qpa-plugins qt6-svg-dev qt6-multimedia-dev libgl-dev
  # the sound output asks the sound server itself before Qt Multimedia does
  libpulse-dev
  # storage, audio, archives, XML, mail
  libsqlite3-dev libsqlitecpp-dev
  libavformat-dev libavcodec-dev libavutil-dev libswresample-dev
  libzip-dev libpugixml-dev libcurl4-openssl-dev libssl-dev libgmime-3.0-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev ffmpeg sox python3 python3-aiosmtpd
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then
  sudo_cmd=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
