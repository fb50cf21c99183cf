#!/usr/bin/env bash
# Configures and builds one build tree. Usage: scripts/build.sh [DIR] [cmake options...]
# Warnings are errors when CI is set.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
werror=OFF
[[ -n ${CI:-} ]] && werror=ON
cmake -S . -B "$dir" -G Ninja -DTARV_WERROR=$werror "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
