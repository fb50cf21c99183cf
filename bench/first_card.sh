#!/usr/bin/env bash
# Enter to the first card of a search of the whole system in the real
# window, with the index answering against the walk (TARVVOVAD_INDEX=off),
# over a tree of a real system's shape (bench/make_system_tree.c, 1,000,000
# files in 100,000 folders unless --tree gives one) that the program takes as
# its whole system (TARVVOVAD_SYSTEM_ROOT). Each query is asked once per
# round (a result is kept for 20 s, so every round asks new queries: the
# four below with a round number appended find the same names), timed
# inside the page from the search's start to the frame after its first card.
# Prints each time, the medians and the ratio index / walk.
#
#   bench/first_card.sh [--program PATH] [--watcher PATH] [--tree DIR] [--rounds N]
#
# Runs under tests/window/run.sh (Xvfb, openbox, private D-Bus). Defaults:
# build/bin/tarvvovad, build/tests/gui/tarv_fake_watcher, 3 rounds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")

program=$repo/build/bin/tarvvovad
watcher=$repo/build/tests/gui/tarv_fake_watcher
tree=""
rounds=3
. "$here/options.sh"
bench_options 2,15 "program watcher tree rounds" "$@"
need_built -x "$program" "$watcher"

root=$(mktemp -d "${TMPDIR:-/tmp}/tarv-first-card.XXXXXX")
trap 'rm -rf "$root"' EXIT
if [[ -z $tree ]]; then
  tree=$root/tree
  cc -O2 -o "$root/make_system_tree" "$here/make_system_tree.c"
  "$root/make_system_tree" "$tree" 1000000 100000 >/dev/null
fi
mkdir -p "$root/users"

"$repo/tests/window/run.sh" "$here/first_card.mjs" "$root/users" "$(realpath "$watcher")" "$rounds" \
  "$(realpath "$program")" "$(realpath "$tree")"
