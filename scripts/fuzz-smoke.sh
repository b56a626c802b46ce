#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs each one briefly: first over its
# committed seed corpus, then mutating for FUZZ_SECONDS (20 by default). Exits non-zero when a
# target does not build, crashes, leaks, times out or trips a sanitizer; the input that did it
# is kept under build/fuzz/artifacts/<target>/.
#
# Needs clang and the compiler-rt runtimes (Debian: clang libclang-rt-14-dev).
# A target fuzz_<name> finds its seeds in fuzz/<area>/corpus/<name>/.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${FUZZ_BUILD_DIR:-$root/build/fuzz}"
seconds="${FUZZ_SECONDS:-20}"
jobs="${FUZZ_BUILD_JOBS:-4}"

for tool in clang clang++ cmake ninja; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "fuzz-smoke: $tool is missing (scripts/install-deps.sh installs it)" >&2
    exit 2
  fi
done

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja \
  -DOVIX_BUILD_FUZZ=ON -DOVIX_BUILD_TESTS=OFF -DOVIX_BUILD_BENCH=OFF -DOVIX_CORE_ONLY=ON \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# Only the fuzz targets: the rest of this tree shares instrumented objects and is not meant to link.
cmake --build "$build" --target ovix_fuzz_targets -j "$jobs"

shopt -s nullglob
targets=("$build"/bin/fuzz/fuzz_*)
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz-smoke: no fuzz targets were built" >&2
  exit 1
fi

# One target per core at a time: each is single-threaded and runs for a fixed time, so running
# them side by side takes a fraction of the time a queue would.
parallel="${FUZZ_PARALLEL:-$(nproc)}"
[ "$parallel" -ge 1 ] || parallel=1
status_dir="$build/status"
rm -rf "$status_dir"
mkdir -p "$status_dir"

run_target() {
  local exe=$1 name seeds work artifacts log dirs
  name="$(basename "$exe")"
  name="${name#fuzz_}"
  seeds="$(find "$root/fuzz" -path "*/corpus/$name" -type d | head -n 1)"
  work="$build/corpus/$name"
  artifacts="$build/artifacts/$name"
  log="$build/logs/$name.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  dirs=("$work")
  if [ -n "$seeds" ]; then
    dirs+=("$seeds")
  else
    echo "fuzz-smoke: $name has no seed corpus under fuzz/*/corpus/$name" >&2
  fi
  # The new units go to the scratch corpus (first directory); the committed seeds stay as they are.
  if (cd "$artifacts" && "$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=4096 -print_final_stats=1 -artifact_prefix="$artifacts/" "${dirs[@]}") \
        >"$log" 2>&1; then
    echo "== fuzz_$name: ${seeds:-no seeds}, ${seconds}s: $(grep -E '^stat::number_of_executed_units' "$log" | tail -n 1)"
    touch "$status_dir/$name.ok"
  else
    echo "fuzz-smoke: fuzz_$name FAILED (log: $log)" >&2
    grep -E 'ERROR|SUMMARY|failed:|runtime error' "$log" | head -n 20 >&2 || true
  fi
}

running=0
for exe in "${targets[@]}"; do
  run_target "$exe" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=()
for exe in "${targets[@]}"; do
  name="$(basename "$exe")"
  name="${name#fuzz_}"
  [ -e "$status_dir/$name.ok" ] || failed+=("$name")
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz-smoke: failing targets: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz-smoke: all ${#targets[@]} targets ran clean"
