#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the tests, the benchmarks and the desktop program
# need, and what runs the program without a display (Xvfb) for screenshots (run as root).
set -euo pipefail
packages=(
  cmake g++ make pkg-config clang libclang-rt-14-dev
  zlib1g-dev libicu-dev
  libgtest-dev libgmock-dev libbenchmark-dev libgcrypt20-dev libbotan-2-dev libsqlite3-dev
  nlohmann-json3-dev
  qt6-base-dev qt6-pdf-dev qt6-svg-dev libqt6svg6 qt6-qpa-plugins fonts-dejavu-core
  xvfb xauth xdotool imagemagick strace
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
