#!/usr/bin/env bash
# The live index following a tree of a real system's shape
# (bench/make_system_tree.c, 1,000,000 files in 100,000 folders by default,
# with a small desktop at home/u/Desktop), side by side in one run:
#  - the cost of one merge of followed changes against a catch-up by
#    modification times and a full build (bench/follow_bench.cpp);
#  - freshness: a file made, renamed and deleted on the desktop, until the
#    index answers with it or holds it no more (goal 1 s);
#  - idle: the CPU time of a following index over --idle seconds, sweeps
#    included (goal 2 % of one core), with marks on every folder and with a
#    budget of 1,000 marks (TARVVOVAD_WATCH_LIMIT=2000), where nearly every
#    folder is swept;
#  - the machine during the first build: a desktop search of the helper
#    (hyperfine) with HOME at a small desktop, while builds of the tree run
#    at idle priority in another process, against the same without them
#    (goal 1.2x); on all processors, then with both pinned to two.
#
#   bench/follow_compare.sh [--tree DIR] [--files N] [--folders N] [--idle S] [--runs N] [--build DIR] [--keep]
#
# Needs hyperfine (scripts/deps.sh bench) and a build with
# -DTARV_BUILD_BENCH=ON (default build/).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
tree=""
files=1000000
folders=100000
idle=65
runs=200
build=$repo/build
keep=0
while (($#)); do
  case "$1" in
    --tree) tree=$2; shift ;;
    --files) files=$2; shift ;;
    --folders) folders=$2; shift ;;
    --idle) idle=$2; shift ;;
    --runs) runs=$2; shift ;;
    --build) build=$2; shift ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,22p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done
command -v hyperfine >/dev/null || { echo "missing hyperfine (scripts/deps.sh bench)" >&2; exit 1; }
for p in bench/follow_bench bench/follow_live bin/tarvvovad-helper; do
  [[ -x $build/$p ]] || { echo "build $build with -DTARV_BUILD_BENCH=ON first ($p)" >&2; exit 1; }
done
work=$(mktemp -d)
builds=""
cleanup() {
  [[ -n $builds ]] && kill "$builds" 2>/dev/null
  ((keep)) || rm -rf "$work"
}
trap cleanup EXIT
if [[ -z $tree ]]; then
  tree=$work/tree
  cc -O2 -o "$work/make_system_tree" "$here/make_system_tree.c"
  "$work/make_system_tree" "$tree" "$files" "$folders"
fi
mkdir -p "$tree/home/u/Desktop/work"
touch "$tree/home/u/Desktop/notes.txt" "$tree/home/u/Desktop/work/plan.md"
echo "tree: $tree ($(find "$tree" | wc -l) entries)"
live=$build/bench/follow_live

echo "== one merge at scale"
TARV_INDEX_BENCH_TREE=$tree "$build/bench/follow_bench" --benchmark_min_time=0.5

echo "== freshness on the desktop"
"$live" "$tree" fresh 20

echo "== idle, ${idle} s"
echo "-- every folder marked"
"$live" "$tree" idle "$idle"
echo "-- a budget of 1,000 marks: the rest swept"
TARVVOVAD_WATCH_LIMIT=2000 "$live" "$tree" idle "$idle"

echo "== a desktop search during the first build"
home=$work/home
mkdir -p "$home/Desktop/projects"
for i in $(seq 1 50); do touch "$home/Desktop/projects/note-$i.txt"; done
touch "$home/Desktop/kiwi-plan.txt"
helper=$build/bin/tarvvovad-helper
kiwi=107,105,119,105
export HOME=$home
# $1: a name; the rest: what runs the search and the builds (taskset ...).
search_pair() {
  local name=$1
  shift
  hyperfine -N --warmup 5 --runs "$runs" --export-json "$work/quiet-$name.json" \
    -n "desktop search, no build ($name)" "$* $helper search desktop $kiwi 5000 12000"
  (while :; do "$@" "$live" "$tree" build >/dev/null; done) &
  builds=$!
  sleep 1
  hyperfine -N --warmup 5 --runs "$runs" --export-json "$work/busy-$name.json" \
    -n "desktop search, during builds ($name)" "$* $helper search desktop $kiwi 5000 12000"
  kill "$builds"
  wait "$builds" 2>/dev/null || true
  builds=""
  python3 - "$work/quiet-$name.json" "$work/busy-$name.json" "$name" <<'PY'
import json, sys
q = json.load(open(sys.argv[1]))["results"][0]
b = json.load(open(sys.argv[2]))["results"][0]
print(f"  {sys.argv[3]}: during builds / no build: mean {b['mean'] / q['mean']:.3f}x, "
      f"median {b['median'] / q['median']:.3f}x ({b['mean'] * 1e3:.2f} ms / {q['mean'] * 1e3:.2f} ms)")
PY
}
search_pair "all processors" env
search_pair "two processors" taskset -c 0,1
