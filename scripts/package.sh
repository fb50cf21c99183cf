#!/usr/bin/env bash
# Builds the Debian package: tarvvovad_VERSION_amd64.deb in DIR (default
# build-package/). Install it with: sudo apt install ./DIR/tarvvovad_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh package
dir=${1:-build-package}
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DTARV_BUILD_TESTS=OFF -DTARV_LIVE_COUNT=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)"
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/tarvvovad_*.deb
