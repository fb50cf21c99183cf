#!/usr/bin/env bash
# Private memory (USS) of the real window against the floor of any such
# window: a minimal WebKitGTK window (bench/minimal_webview.c) showing our
# page, measured one after the other in the same run. Then the program after
# a desktop search, after three system searches of 12,000 results each, and
# once more after the cached result's lifetime; the ratios to the minimal
# window and the program's own process against after the desktop search.
#
#   bench/window_memory.sh [--program PATH] [--watcher PATH] [--settle SECONDS]
#                          [--wait SECONDS]
#
# The trees are made under a temporary users' root ($TMPDIR): a desktop of
# 200 files (memdesk-N.txt) under bench/Desktop, and 12,500 files for each of
# three system queries in folders of 500 (the system scope walks the whole
# disk, so these are found there; a result keeps at most 12,000). --settle
# (default 5) is the pause before each reading, --wait (default 25) the time
# after the system searches, longer than the cache's 20 s. Runs under
# tests/window/run.sh (Xvfb, openbox, private D-Bus); screenshots go to
# build/window_memory/. Defaults: build/bin/tarvvovad,
# build/tests/gui/tarv_fake_watcher, the page build/page/index.html.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")

program=$repo/build/bin/tarvvovad
watcher=$repo/build/tests/gui/tarv_fake_watcher
page=$repo/build/page/index.html
settle=5
wait=25
. "$here/options.sh"
bench_options 2,20 "program watcher settle wait" "$@"
need_built -x "$program" "$watcher"
need_built -f "$page"
program=$(realpath "$program")
watcher=$(realpath "$watcher")

out=$repo/build/window_memory
mkdir -p "$out"
minimal=$out/minimal_webview
# shellcheck disable=SC2046 # pkg-config prints separate words
cc -O2 -o "$minimal" "$here/minimal_webview.c" $(pkg-config --cflags --libs gtk+-3.0 webkit2gtk-4.1)

root=$(mktemp -d "${TMPDIR:-/tmp}/tarv-memory.XXXXXX")
trap 'rm -rf "$root"' EXIT
desktop=$root/bench/Desktop
mkdir -p "$desktop"
(cd "$desktop" && seq 0 199 | sed 's/.*/memdesk-&.txt/' | xargs touch)
queries=(qxmemalpha qxmembravo qxmemcharlie)
for q in "${queries[@]}"; do
  for folder in $(seq 0 24); do
    dir=$root/system/$q/folder-$folder
    mkdir -p "$dir"
    (cd "$dir" && seq $((folder * 500)) $((folder * 500 + 499)) | sed "s/.*/$q-document-&.txt/" | xargs touch)
  done
done
sync -f "$root"

cd "$out"
"$repo/tests/window/run.sh" "$here/window_memory.mjs" "$root" "$(realpath "$watcher")" "$minimal" \
  "file://$(realpath "$page")" "$(realpath "$program")" "$settle" "$wait" memdesk "${queries[@]}"
