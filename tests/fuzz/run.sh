#!/bin/sh
# Runs every fuzz target of a fuzz build folder for SECONDS each.
# Fails when a target finds a crash, a sanitizer report, a leak or a broken
# property (each of those ends the target with a non-zero status).
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 BUILD_DIR SECONDS" >&2
  exit 2
fi
build_dir=$(cd "$1" && pwd)
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
status=0
for target in json_fuzz string_fuzz; do
  exe=$(find "$build_dir" -type f -name "$target" -perm -u+x | head -n 1)
  if [ -z "$exe" ]; then
    echo "fuzz: $target not built in $build_dir (configure with -DTARV_BUILD_FUZZ=ON)" >&2
    exit 2
  fi
  work=$(mktemp -d)
  corpus="$work/corpus"
  mkdir -p "$corpus"
  if [ -d "$here/corpus/$target" ]; then
    cp "$here/corpus/$target"/* "$corpus"/ 2>/dev/null || true
  fi
  echo "fuzz: $target for ${seconds}s"
  if (cd "$work" && "$exe" -max_total_time="$seconds" -max_len=4096 -timeout=10 \
        -rss_limit_mb=2048 -detect_leaks=1 -print_final_stats=1 "$corpus" \
        >"$work/log" 2>&1); then
    tail -n 12 "$work/log"
    echo "fuzz: $target passed"
    rm -rf "$work"
  else
    tail -n 60 "$work/log"
    echo "fuzz: $target FAILED (artifacts and log in $work)" >&2
    status=1
  fi
done
exit $status
