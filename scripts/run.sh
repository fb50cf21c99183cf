#!/usr/bin/env bash
# Installs what is missing, builds, and starts the search bar.
# Arguments are passed to the program (try --help).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
scripts/build.sh build
exec build/bin/tarvvovad "$@"
