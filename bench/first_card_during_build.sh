#!/usr/bin/env bash
# Enter to the first card of a desktop search in the real window while the
# index process makes its first build of a system of 1,000,000 files (the
# tree of bench/make_system_tree.c as TARVVOVAD_SYSTEM_ROOT, no snapshot, so
# each round's program builds from the start), against the same searches
# with TARVVOVAD_INDEX=off. Each round starts a fresh program with the index
# on and searches a small desktop from the moment its page is up until the
# build ends, then the same with the index off. Prints each time, the
# medians and the ratio during the build / index off.
#
#   bench/first_card_during_build.sh [--program PATH] [--watcher PATH] [--tree DIR]
#                                    [--rounds N] [--cpus LIST]
#
# --cpus pins the whole window world (X server, window program, web
# process, index process) to those processors with taskset, e.g. 0,1.
# Runs under tests/window/run.sh. Defaults: build/bin/tarvvovad,
# build/tests/gui/tarv_fake_watcher, 3 rounds, every processor.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")

program=$repo/build/bin/tarvvovad
watcher=$repo/build/tests/gui/tarv_fake_watcher
tree=""
rounds=3
cpus=""
. "$here/options.sh"
bench_options 2,18 "program watcher tree rounds cpus" "$@"
need_built -x "$program" "$watcher"

root=$(mktemp -d "${TMPDIR:-/tmp}/tarv-first-card-build.XXXXXX")
trap 'rm -rf "$root"' EXIT
if [[ -z $tree ]]; then
  tree=$root/tree
  cc -O2 -o "$root/make_system_tree" "$here/make_system_tree.c"
  "$root/make_system_tree" "$tree" 1000000 100000 >/dev/null
fi
# A small desktop: 40 files of each searched word among 200 others.
desk=$root/users/alice/Desktop
mkdir -p "$desk"
for word in report notes photo budget invoice draft plan scan; do
  for i in $(seq -w 1 40); do : >"$desk/${word}_$i.txt"; done
done
for i in $(seq -w 1 200); do : >"$desk/other_$i.dat"; done

pin=()
[[ -n $cpus ]] && pin=(taskset -c "$cpus")
"${pin[@]}" "$repo/tests/window/run.sh" "$here/first_card_during_build.mjs" "$root/users" "$(realpath "$watcher")" \
  "$rounds" "$(realpath "$program")" "$(realpath "$tree")"
