#!/usr/bin/env bash
# Installs what is missing, builds ovix and runs the main job on a fresh machine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"
exec build/release/bin/ovix demo "$@"
