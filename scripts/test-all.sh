#!/usr/bin/env bash
# Installs what is missing, then builds and tests every configuration CI checks:
# release with -Werror, ASan+UBSan, ThreadSanitizer on the threaded tests, -m32, and a short
# run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Wine, wine32 and both mingw-w64 compilers are installed now: a Wine test that skips here means
# a broken machine or build, so it fails (tests/wine/wine_main.cpp).
export OVIX_REQUIRE_WINE=1
jobs=$(nproc)
# One test per core, at least two and at most eight: under the sanitizers the tests need the
# cores they run on, and more tests than cores on a small machine only stretch every wait.
test_jobs=$(( jobs < 2 ? 2 : (jobs > 8 ? 8 : jobs) ))
# Each stage line says how long CI has run so far, so a slow stage shows in the log.
export OVIX_CI_START=${OVIX_CI_START:-$(date +%s)}
elapsed() { local s=$(( $(date +%s) - OVIX_CI_START )); printf '%dm%02ds' $((s / 60)) $((s % 60)); }

run_preset() {
  local preset=$1
  echo "=== $(elapsed) ${preset}: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $(elapsed) ${preset}: test"
  ctest --preset "$preset" -j "$test_jobs"
}

run_preset release
echo "=== $(elapsed) package: the Debian package, unpacked into a scratch tree, runs the demo"
(cd build/release && cpack -G DEB >/dev/null)
pkgroot=$(mktemp -d)
trap 'rm -rf "$pkgroot"' EXIT
dpkg-deb -x build/release/ovix_*_"$(dpkg --print-architecture)".deb "$pkgroot"
# What a system package owns outside /opt: the commands on PATH, the udev rules, man page, docs.
for f in usr/bin/ovix usr/bin/mote_relay usr/lib/udev/rules.d/60-ovix-trackir.rules usr/lib/udev/rules.d/60-ovix-uinput.rules usr/lib/pkgconfig/ovix.pc \
         usr/share/man/man1/ovix.1.gz usr/share/man/man1/ovix-gui.1.gz usr/share/doc/ovix/copyright usr/share/doc/ovix/changelog.gz; do
  [ -e "$pkgroot/$f" ] || [ -L "$pkgroot/$f" ] || { echo "package lacks /$f"; exit 1; }
done
# The TrackIR instructions `ovix devices` points to.
compgen -G "$pkgroot/opt/ovix-*/share/ovix/trackir.md" >/dev/null || { echo "package lacks share/ovix/trackir.md"; exit 1; }
# pkg-config finds the package's prefix from the file where it looks.
pc_flags=$(PKG_CONFIG_LIBDIR="$pkgroot/usr/lib/pkgconfig" pkg-config --cflags ovix | xargs)
[ "$pc_flags" = "-I/opt/ovix-$(sed -n 's/^Version: //p' "$pkgroot/usr/lib/pkgconfig/ovix.pc")/include" ] ||
  { echo "the package's ovix.pc gives '$pc_flags'"; exit 1; }
(cd "$pkgroot" && env -u OVIX_LIB_DIR "$pkgroot"/opt/ovix-*/bin/ovix demo --seconds 5 </dev/null | tr '\r' '\n' | tail -n 1)
run_preset asan-ubsan
# TSan's shadow memory needs a fixed layout; a randomised address space can break it.
if setarch "$(uname -m)" -R true 2>/dev/null; then
  setarch "$(uname -m)" -R bash -c "set -euo pipefail; $(declare -f run_preset elapsed); jobs=$jobs; test_jobs=$test_jobs; run_preset tsan"
else
  run_preset tsan
fi
echo "=== $(elapsed) fuzz targets: short runs"
bash scripts/fuzz-smoke.sh
# Last, so CTest's summary closes the output.
run_preset m32
