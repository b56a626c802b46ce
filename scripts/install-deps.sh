#!/usr/bin/env bash
# Installs the Debian 12 packages ovix builds and tests with, when they are missing.
set -euo pipefail
packages=(cmake ninja-build g++ g++-multilib pkg-config dpkg-dev file binutils libgtest-dev libgmock-dev googletest
          libbenchmark-dev zlib1g-dev libusb-1.0-0-dev libv4l-dev libopencv-dev opencv-data
          libcairo2-dev qt6-base-dev libqt6svg6 libcwiid-dev xvfb python3-skimage clang libclang-rt-14-dev
          wine64 gcc-mingw-w64-x86-64-win32 gcc-mingw-w64-i686-win32 libdlib-dev libdlib-data
          # 32-bit Windows games: wine64 hands them to the loader of wine32 from the i386
          # architecture (about 170 packages, some amd64 libraries upgraded to match).
          wine32:i386)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
