#!/usr/bin/env bash
# The time each "更多" takes in the real window: a desktop of 2,000 matching
# files (morecard-N.txt) is searched, then 更多 is pressed nine times, each
# time until its 200 cards are in the page and the next frame has come
# (timed inside the page). Three rounds, one after the other in the same run:
# the program as built, the same program with JavaScriptCore's JIT on
# (JSC_useJIT=1, which it would otherwise switch off for its web view), and
# with --baseline another build. Prints each click's time, the median of the
# rounds' totals and the ratios.
#
#   bench/window_more.sh [--program PATH] [--baseline PATH] [--watcher PATH]
#                        [--rounds N]
#
# Runs under tests/window/run.sh (Xvfb, openbox, private D-Bus). Defaults:
# build/bin/tarvvovad, build/tests/gui/tarv_fake_watcher, 3 rounds.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")

program=$repo/build/bin/tarvvovad
baseline=""
watcher=$repo/build/tests/gui/tarv_fake_watcher
rounds=3
. "$here/options.sh"
bench_options 2,16 "program baseline watcher rounds" "$@"
need_built -x "$program" "$watcher" ${baseline:+"$baseline"}

root=$(mktemp -d "${TMPDIR:-/tmp}/tarv-more.XXXXXX")
trap 'rm -rf "$root"' EXIT
desktop=$root/bench/Desktop
mkdir -p "$desktop"
(cd "$desktop" && seq 0 1999 | sed 's/.*/morecard-&.txt/' | xargs touch)

"$repo/tests/window/run.sh" "$here/window_more.mjs" "$root" "$(realpath "$watcher")" "$rounds" \
  "$(realpath "$program")" ${baseline:+"$(realpath "$baseline")"}
