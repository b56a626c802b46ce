#!/usr/bin/env bash
# Installs the Debian 12 packages ovix builds and tests with, when they are missing.
set -euo pipefail
packages=(cmake ninja-build g++ g++-multilib pkg-config dpkg-dev file binutils libgtest-dev libgmock-dev googletest
          libbenchmark-dev zlib1g-dev libusb-1.0-0-dev libv4l-dev libopencv-dev opencv-data
          libcairo2-dev qt6-base-dev libqt6svg6 libcwiid-dev xvfb python3-skimage clang libclang-rt-14-dev
          wine64 gcc-mingw-w64-x86-64-win32 gcc-mingw-w64-i686-win32 libdlib-dev libdlib-data libevdev-dev dbus-daemon
          # 32-bit Windows games: wine64 hands them to the loader of wine32 from the i386
          # architecture (about 170 packages, some amd64 libraries upgraded to match).
          wine32:i386)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
updated=no
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
  fi
  $sudo apt-get update -qq
  updated=yes
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The face trackers' tests take real photographs of faces from Debian packages. Only the one
# file each is taken, at the path its package would install it to; the package itself is not
# installed (texlive-publishers-doc is some 200 MB of documentation besides it).
fetch_package_file() {
  local package=$1 path=$2
  [ -s "$path" ] && return 0
  echo "Fetching $path from $package"
  [ "$updated" = yes ] || { $sudo apt-get update -qq; updated=yes; }
  local tmp
  tmp=$(mktemp -d)
  # apt-get download drops to the _apt user when run as root: it must be able to write there.
  chmod 0755 "$tmp"
  if [ "$(id -u)" -eq 0 ] && id _apt >/dev/null 2>&1; then chown _apt "$tmp"; fi
  if ! (cd "$tmp" && apt-get download -qq "$package") ||
     ! dpkg-deb --fsys-tarfile "$tmp"/"$package"_*.deb | tar -x -C "$tmp" ".$path" ||
     ! $sudo install -D -m 0644 "$tmp$path" "$path"; then
    rm -rf "$tmp"
    echo "Cannot take $path from the package $package" >&2
    return 1
  fi
  rm -rf "$tmp"
}
fetch_package_file kphotoalbum /usr/share/kphotoalbum/demo/jesper_2.jpg
fetch_package_file texlive-publishers-doc /usr/share/doc/texlive-doc/latex/gzt/french/denis.png
