#!/usr/bin/env bash
# The index of the disks against plocate on one tree of a real system's
# shape (bench/make_system_tree.c, 1,000,000 files in 100,000 folders by
# default), warm cache, side by side in one hyperfine run each:
#  - a full build: `updatedb -l 0 -U TREE -o DB` against `index_tool build`
#    (read the tree, save the snapshot);
#  - whole-process queries: `plocate -b -i -d DB Q` against `index_tool
#    query` (load and check the snapshot, query, check every path handed
#    out) for a rare name, 28 matches, a two-letter miss, a Chinese word and
#    a common word;
# then the in-process Google Benchmark (bench/index_bench.cpp: queries on
# one thread against the live walk, builds, load and catch-up).
#
#   bench/index_compare.sh [--tree DIR] [--files N] [--folders N] [--runs N] [--build DIR] [--keep]
#                          [--cold]
#
# --cold: also both full builds with the page cache, dentries and inodes
# dropped before each run (root only; it slows everything else on the
# machine for a while).
#
# plocate exits 1 when nothing matches (hence -i).
# Needs plocate and hyperfine (scripts/deps.sh bench) and a build with
# -DTARV_BUILD_BENCH=ON (default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
tree=""
files=1000000
folders=100000
runs=10
build=$repo/build
keep=0
cold=0
while (($#)); do
  case "$1" in
    --tree) tree=$2; shift ;;
    --files) files=$2; shift ;;
    --folders) folders=$2; shift ;;
    --runs) runs=$2; shift ;;
    --build) build=$2; shift ;;
    --keep) keep=1 ;;
    --cold) cold=1 ;;
    -h|--help) sed -n '2,23p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done
for tool in plocate updatedb hyperfine; do
  command -v $tool >/dev/null || { echo "missing $tool (scripts/deps.sh bench)" >&2; exit 1; }
done
[[ -x $build/bench/index_tool && -x $build/bench/index_bench ]] ||
  { echo "build $build with -DTARV_BUILD_BENCH=ON first" >&2; exit 1; }
work=$(mktemp -d)
((keep)) || trap 'rm -rf "$work"' EXIT
chmod 700 "$work"
if [[ -z $tree ]]; then
  tree=$work/tree
  cc -O2 -o "$work/make_system_tree" "$here/make_system_tree.c"
  "$work/make_system_tree" "$tree" "$files" "$folders"
fi
echo "tree: $tree ($(find "$tree" | wc -l) entries)"
db=$work/plocate.db
snap=$work/index
tool=$build/bench/index_tool
# Warm: read once before timing.
updatedb -l 0 -U "$tree" -o "$db"
"$tool" build "$tree" "$snap"
echo "plocate database: $(stat -c %s "$db") bytes; snapshot: $(stat -c %s "$snap") bytes"

hyperfine -N --warmup 1 --runs "$runs" --export-markdown "$work/build.md" \
  -n updatedb "updatedb -l 0 -U '$tree' -o '$db'" \
  -n "index build" "'$tool' build '$tree' '$snap'"
if ((cold)); then
  hyperfine -N --runs "$runs" --prepare "sh -c 'sync; echo 3 > /proc/sys/vm/drop_caches'" \
    --export-markdown "$work/build-cold.md" \
    -n "updatedb, cold" "updatedb -l 0 -U '$tree' -o '$db'" \
    -n "index build, cold" "'$tool' build '$tree' '$snap'"
fi
for q in kiwi-unique-7f3a invoice-final qz 报告 data; do
  echo "query $q: plocate $(plocate -b -i -d "$db" "$q" | wc -l) lines, index $("$tool" query "$tree" "$snap" "$q" | wc -l)"
  hyperfine -N -i --warmup 2 --runs "$runs" --export-markdown "$work/query-$q.md" \
    -n "plocate $q" "plocate -b -i -d '$db' '$q'" \
    -n "index $q" "'$tool' query '$tree' '$snap' '$q'"
done
TARV_INDEX_BENCH_TREE=$tree "$build/bench/index_bench" --benchmark_min_time=0.5
