#!/usr/bin/env bash
# Installs what is missing, then builds and tests every configuration CI checks:
# release with -Werror, ASan+UBSan, ThreadSanitizer on the threaded tests, -m32, and a short
# run of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)

run_preset() {
  local preset=$1
  echo "=== ${preset}: build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== ${preset}: test"
  ctest --preset "$preset"
}

run_preset release
run_preset asan-ubsan
# TSan's shadow memory needs a fixed layout; a randomised address space can break it.
if setarch "$(uname -m)" -R true 2>/dev/null; then
  setarch "$(uname -m)" -R bash -c "set -euo pipefail; $(declare -f run_preset); jobs=$jobs; run_preset tsan"
else
  run_preset tsan
fi
echo "=== fuzz targets: short runs"
bash scripts/fuzz-smoke.sh
# Last, so CTest's summary closes the output.
run_preset m32
