#!/usr/bin/env bash
# The helper's search of the system scope, whole process, from each of its
# sources, side by side in one hyperfine run each (warm cache):
#  - through the running index process (`tarvvovad-helper index-serve`)
#    against `plocate -b -i -d DB Q` over the same tree;
#  - from the snapshot (no index process: load, catch up, query) against
#    the forced walk (SOURCE walk);
# for a rare name, a two-letter miss, a Chinese word and a common word, on a
# tree of a real system's shape (bench/make_system_tree.c, 1,000,000 files
# in 100,000 folders) and, with --real-root, on the real / as well (plocate
# without its pruned paths there); with the index process's private memory
# per entry when ready, against the same process over an empty tree.
#
#   bench/index_serve_compare.sh [--tree DIR] [--runs N] [--build DIR] [--real-root] [--keep]
#
# TARVVOVAD_INDEX_CHECK_THREADS passes through to the index process and the
# helper (the threads that check an answer's files before it is printed).
# Needs plocate and hyperfine (scripts/deps.sh bench) and a build of
# tarvvovad-helper (default build/; a Release build for figures).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
tree=""
runs=20
build=$repo/build
real_root=0
keep=0
while (($#)); do
  case "$1" in
    --tree) tree=$2; shift ;;
    --runs) runs=$2; shift ;;
    --build) build=$2; shift ;;
    --real-root) real_root=1 ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done
for tool in plocate updatedb hyperfine; do
  command -v $tool >/dev/null || { echo "missing $tool (scripts/deps.sh bench)" >&2; exit 1; }
done
helper=$build/bin/tarvvovad-helper
[[ -x $helper ]] || { echo "build $build first (tarvvovad-helper)" >&2; exit 1; }
work=$(mktemp -d)
chmod 700 "$work"
server=""
stop_server() {
  if [[ -n $server ]]; then
    kill -TERM "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
    server=""
  fi
}
cleanup() {
  stop_server
  ((keep)) || rm -rf "$work"
}
trap cleanup EXIT
if [[ -z $tree ]]; then
  tree=$work/tree
  cc -O2 -o "$work/make_system_tree" "$here/make_system_tree.c"
  "$work/make_system_tree" "$tree" 1000000 100000
fi

# The query's bytes as the helper takes them.
bytes() { printf '%s' "$1" | od -An -tu1 -v | tr -s ' \n' ',,' | sed 's/^,//; s/,$//'; }
queries=(kiwi-unique-7f3a qz 报告 data)

# Runs the index process over root ("" for the real /) in its own runtime
# and cache folders, and waits until it is ready.
start_server() {
  local root=$1 tag=$2
  mkdir -p "$work/$tag/run" "$work/$tag/cache"
  chmod 700 "$work/$tag/run" "$work/$tag/cache"
  env XDG_RUNTIME_DIR="$work/$tag/run" XDG_CACHE_HOME="$work/$tag/cache" ${root:+TARVVOVAD_SYSTEM_ROOT="$root"} \
    "$helper" index-serve &
  server=$!
  local t0=$SECONDS
  until [[ $(env XDG_RUNTIME_DIR="$work/$tag/run" XDG_CACHE_HOME="$work/$tag/cache" ${root:+TARVVOVAD_SYSTEM_ROOT="$root"} \
    "$helper" search system "$(bytes kiwi)" 30000 1 | grep -c '^__TARV_SOURCE__=index') == 1 ]]; do
    ((SECONDS - t0 < 600)) || { echo "index process not ready after 600 s" >&2; exit 1; }
    sleep 0.2
  done
  echo "index ready after about $((SECONDS - t0)) s"
}

# The means of a hyperfine run's two commands and the second / the first.
ratio() {
  python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["results"]
a, b = r[0], r[1]
print("| %s | %.1f ms | %s | %.1f ms | %.2f |" % (b["command"], b["mean"] * 1e3, a["command"], a["mean"] * 1e3,
      b["mean"] / a["mean"]))' "$1" >>"$work/ratios.md"
}

# Private memory of a process (kB): Private_Clean + Private_Dirty.
private_kb() { awk '/^Private_(Clean|Dirty):/ {s += $2} END {print s}' "/proc/$1/smaps_rollup"; }

compare() {
  local root=$1 tag=$2 db=$3
  local env_=(XDG_RUNTIME_DIR="$work/$tag/run" XDG_CACHE_HOME="$work/$tag/cache")
  [[ -n $root ]] && env_+=(TARVVOVAD_SYSTEM_ROOT="$root")
  echo "| $tag | mean | baseline | mean | ratio |" >>"$work/ratios.md"
  echo "|---|---|---|---|---|" >>"$work/ratios.md"
  echo "== $tag: plocate database $(stat -c %s "$db") bytes"
  start_server "$root" "$tag"
  local status_line kb
  status_line=$(python3 -c '
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(b"status\n")
print(s.makefile().readline().strip())' "$work/$tag/run/tarvvovad/index.sock")
  # Measured once the first snapshot is saved and the server has been idle
  # long enough to hand back what the build let go (index-serve trims after
  # 5 s without a connection).
  local t0=$SECONDS
  until [[ -e $work/$tag/cache/tarvvovad/index ]] || ((SECONDS - t0 > 120)); do sleep 0.2; done
  sleep 7
  kb=$(private_kb "$server")
  read -r _ files folders _ <<<"$status_line"
  echo "status: $status_line; index process private memory $kb kB:" \
    "$(python3 -c "print(round($kb * 1024 / ($files + $folders), 1))") bytes per entry (files + folders)"
  for q in "${queries[@]}"; do
    local b
    b=$(bytes "$q")
    echo "query $q: plocate $(plocate -b -i -d "$db" "$q" | wc -l) lines," \
      "helper $(env "${env_[@]}" "$helper" search system "$b" 30000 12000 | grep -vc '^__TARV_')" \
      "($(env "${env_[@]}" "$helper" search system "$b" 30000 12000 | grep '^__TARV_' | tr '\n' ' '))"
    # The environment is hyperfine's, so that no command starts through env.
    env "${env_[@]}" hyperfine -N -i --warmup 3 --runs "$runs" --export-json "$work/$tag-index-$q.json" \
      -n "plocate $q" "plocate -b -i -d '$db' '$q'" \
      -n "helper (index) $q" "'$helper' search system $b 30000 12000"
    ratio "$work/$tag-index-$q.json"
  done
  stop_server
  for q in "${queries[@]}"; do
    local b
    b=$(bytes "$q")
    echo "query $q without an index process: $(env "${env_[@]}" "$helper" search system "$b" 30000 12000 | grep '^__TARV_SOURCE')"
    env "${env_[@]}" hyperfine -N -i --warmup 2 --runs "$runs" --export-json "$work/$tag-snapshot-$q.json" \
      -n "walk $q" "'$helper' search system $b 30000 12000 walk" \
      -n "helper (snapshot) $q" "'$helper' search system $b 30000 12000"
    ratio "$work/$tag-snapshot-$q.json"
  done
}

echo "tree: $tree ($(find "$tree" | wc -l) entries)"
updatedb -l 0 -U "$tree" -o "$work/tree.db"
compare "$tree" tree "$work/tree.db"

# The fixed cost of the index process: the same over an empty tree.
mkdir -p "$work/empty"
start_server "$work/empty" empty
echo "index process over an empty tree: $(private_kb "$server") kB private"
stop_server

if ((real_root)); then
  # The same folders as the system scope: no folder left out by path (the
  # file systems plocate leaves out are about those the scope does).
  updatedb -l 0 -U / --prunepaths '' -o "$work/root.db"
  compare "" root "$work/root.db"
fi

echo
echo "Whole process, means of one hyperfine run each (ratio: helper / baseline):"
cat "$work/ratios.md"
