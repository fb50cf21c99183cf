#!/usr/bin/env bash
# The name matcher of this tree against a baseline revision's, side by side
# in one Google Benchmark run (bench/matcher_keys.cpp): prints each time and
# the ratios new / baseline.
#
#   bench/matcher_compare.sh [BASE_REV] [benchmark options...]
#
# BASE_REV defaults to the merge base with main. Needs g++, python3,
# libbenchmark-dev and unicode-data (scripts/deps.sh bench).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
base=${1:-$(git -C "$repo" merge-base HEAD main)}
shift || true
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
unihan=""
for f in /usr/share/unicode/Unihan_Readings.txt /usr/share/unicode/Unihan_Readings.txt.bz2 /usr/share/unicode/Unihan.zip; do
  [[ -e $f ]] && { unihan=$f; break; }
done
[[ -n $unihan ]] || { echo "no Unihan readings: install unicode-data" >&2; exit 1; }

build_text() {  # SOURCE_ROOT OUT_DIR [extra flags]: the text/ sources compiled
  local src=$1 out=$2
  shift 2
  mkdir -p "$out/generated/text"
  python3 "$src/text/gen_pinyin.py" "$unihan" "$out/generated/text/pinyin_table.inc"
  local objs=()
  for f in "$src"/text/*.cpp; do
    o="$out/$(basename "$f" .cpp).o"
    g++ -std=c++20 -O2 -DNDEBUG "$@" -I"$src" -I"$out/generated" -c "$f" -o "$o"
    objs+=("$o")
  done
  printf '%s\n' "${objs[@]}" >"$out/objs"
}

mkdir -p "$work/base-src"
git -C "$repo" archive "$base" text | tar -x -C "$work/base-src"
build_text "$work/base-src" "$work/base" -Dtarv_text=tarv_text_base
g++ -std=c++20 -O2 -DNDEBUG -Dtarv_text=tarv_text_base -I"$work/base-src" -c "$here/matcher_base.cpp" -o "$work/base/shim.o"
build_text "$repo" "$work/new"
g++ -std=c++20 -O2 -DNDEBUG -I"$repo" "$here/matcher_keys.cpp" $(cat "$work/new/objs") $(cat "$work/base/objs") \
  "$work/base/shim.o" -lbenchmark -lpthread -o "$work/matcher_keys"
echo "baseline: $(git -C "$repo" rev-parse --short "$base"), new: the work tree"
"$work/matcher_keys" "$@"
