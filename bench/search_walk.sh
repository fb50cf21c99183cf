#!/usr/bin/env bash
# Search helper benchmark: tarvvovad-helper search against GNU find, bfs, fd
# and the floor of a plain single-threaded getdents walk, on synthetic trees
# (20,000, 100,000 and 200,000 files; 2,000,000 with --big), warm cache, all
# in one hyperfine run per tree; the helper also with 1, 2 and 4 walking
# threads. Prints a table with ratios against the helper (or the baseline).
#
#   bench/search_walk.sh [--big] [--sizes FILES:FOLDERS,...] [--runs N]
#                        [--helper PATH] [--baseline PATH] [--threads "1 2 4"]
#                        [--system] [--cold] [--cold-runs N]
#                        [--query TEXT] [--chinese] [--keep]
#
# --baseline times a second helper (another build) in the same run and prints
# the ratio helper / baseline. --threads lists the thread counts the helper is
# also timed with (TARVVOVAD_HELPER_THREADS; "" for none). --system times the
# system scope (the whole disk, warm cache) of the helper, its thread counts
# and the baseline; --cold does the same with the page cache dropped before
# every run (root only; --cold-runs, default 3). --query searches for TEXT
# instead of "q"; --chinese builds trees of Chinese names (make_tree.c says
# which).
#
# Needs hyperfine, bfs and fd-find (Debian packages), a C compiler, and strace
# for the system-call counts (skipped when missing). Without --helper the
# helper is built in build-bench/ (Release).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")

big=0
runs=10
helper=""
baseline=""
query=q
names=""
keep=0
size_list="20000:2000,100000:10000,200000:20000"
thread_counts="1 2 4"
system=0
cold=0
cold_runs=3
while (($#)); do
  case "$1" in
    --big) big=1 ;;
    --sizes) size_list=$2; shift ;;
    --runs) runs=$2; shift ;;
    --helper) helper=$2; shift ;;
    --baseline) baseline=$2; shift ;;
    --threads) thread_counts=$2; shift ;;
    --system) system=1 ;;
    --cold) cold=1 ;;
    --cold-runs) cold_runs=$2; shift ;;
    --query) query=$2; shift ;;
    --chinese) names=chinese ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,24p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

for tool in hyperfine fdfind bfs find cc; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (scripts/deps.sh bench)" >&2; exit 1; }
done

if [[ -z $helper ]]; then
  bdir=$repo/build-bench
  if [[ ! -f $bdir/build.ninja ]]; then
    cmake -S "$repo" -B "$bdir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTARV_BUILD_GUI=OFF >/dev/null
  fi
  ninja -C "$bdir" -j2 tarvvovad-helper >/dev/null
  helper=$bdir/bin/tarvvovad-helper
fi
[[ -x $helper ]] || { echo "no helper at $helper" >&2; exit 1; }
[[ -z $baseline || -x $baseline ]] || { echo "no baseline helper at $baseline" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tarv-search-bench-XXXXXX")
if ((keep)); then
  echo "trees kept in $work"
else
  trap 'rm -rf "$work"' EXIT
fi

cc -O2 -o "$work/walk_floor" "$here/walk_floor.c"
cc -O2 -o "$work/make_tree" "$here/make_tree.c"

# files:folders
IFS=, read -r -a sizes <<<"$size_list"
((big)) && sizes+=("2000000:200000")

# Every helper run goes through env (the thread count is set there), so each
# pays the same extra program start of about a millisecond.
helper_cmds() {  # SCOPE: hyperfine -n NAME COMMAND pairs for the helper, its thread counts and the baseline
  local scope=$1 t
  local args="search $scope $query_bytes 600000 100000000"
  printf '%s\0' -n helper "env -u TARVVOVAD_HELPER_THREADS $helper $args"
  [[ -n $baseline ]] && printf '%s\0' -n baseline "env -u TARVVOVAD_HELPER_THREADS $baseline $args"
  for t in $thread_counts; do
    printf '%s\0' -n "helper -j$t" "env TARVVOVAD_HELPER_THREADS=$t $helper $args"
  done
}

# command,mean,stddev,median,user,system,min,max (seconds) of one hyperfine
# run: a table row per program with ratios against the reference (the
# baseline when there is one, else the helper), then RATIO lines. The
# machine is shared: the fastest run is the least disturbed one, so min is
# shown too.
summarize() {  # LABEL CSV
  awk -F, -v label="$1" '
    NR == 1 { next }
    { name[NR] = $1; med[NR] = $4 * 1000; mn[NR] = $7 * 1000; cpu[NR] = ($5 + $6) * 1000; idx[$1] = NR }
    END {
      ref = ("baseline" in idx) ? "baseline" : "helper"; r = idx[ref]
      for (i = 2; i <= NR; i++)
        printf "| %s | %s | %.0f | %.0f | %.0f | %.2f | %.2f | %.2f |\n", label, name[i], med[i], mn[i], cpu[i],
          med[i] / med[r], mn[i] / mn[r], cpu[i] / cpu[r]
      h = idx["helper"]
      for (i = 2; i <= NR; i++)
        if (i != h)
          printf "RATIO %s: helper/%s median %.2f min %.2f cpu %.2f\n", label, name[i], med[h] / med[i],
            mn[h] / mn[i], cpu[h] / cpu[i]
    }' "$2"
}

# The desktop scope walks $HOME's desktop and every user's under the users'
# root; both name the one tree here (the same folder is walked once).
export TARVVOVAD_USERS_ROOT=$work/home
export HOME=$work/home/u0
unset XDG_CONFIG_HOME
query_bytes=$(printf '%s' "$query" | od -An -tu1 | tr -s ' \n' ' ' | sed 's/^ //; s/ $//; s/ /,/g')

syscalls() {  # prints the number of system calls of a command
  strace -f -c -o "$work/strace.txt" "$@" >/dev/null 2>&1 || true
  awk '$NF == "total" { print $4 }' "$work/strace.txt"
}

summary=()
for size in "${sizes[@]}"; do
  files=${size%%:*}
  folders=${size##*:}
  rm -rf "$work/home"
  mkdir -p "$work/home/u0"
  tree=$work/home/u0/Desktop
  echo "== $files files in about $folders folders: building the tree"
  "$work/make_tree" "$tree" "$files" "$folders" $names
  # The new tree's writeback would otherwise run during the first program's
  # runs and slow it down.
  sync
  matches="helper $(("$("$helper" search desktop $query_bytes 600000 100000000 | wc -l)" - 1))"
  [[ -n $baseline ]] && matches+=", baseline $(("$("$baseline" search desktop $query_bytes 600000 100000000 | wc -l)" - 1))"
  echo "   matches: $matches, find $(find "$tree" -iname "*$query*" | wc -l), bfs $(bfs "$tree" -iname "*$query*" | wc -l)," \
    "fd $(fdfind -u -i -F "$query" "$tree" | wc -l)"

  mapfile -d '' -t helpers < <(helper_cmds desktop)
  csv=$work/result-$files.csv
  hyperfine -N --warmup 2 --runs "$runs" --style basic --export-csv "$csv" \
    "${helpers[@]}" \
    -n floor "$work/walk_floor $tree" \
    -n find "find $tree -iname *$query*" \
    -n bfs "bfs $tree -iname *$query*" \
    -n "fd" "fdfind -u -i -F $query $tree" \
    -n "fd -j1" "fdfind -j1 -u -i -F $query $tree"

  table=$(summarize "$files files" "$csv")
  summary+=("$(grep -v '^RATIO' <<<"$table")")
  ratios+=("$(grep '^RATIO' <<<"$table" | sed 's/^RATIO //')")

  if command -v strace >/dev/null; then
    echo "   system calls: helper $(syscalls "$helper" search desktop $query_bytes 600000 100000000)," \
      "floor $(syscalls "$work/walk_floor" "$tree"), find $(syscalls find "$tree" -iname "*$query*")," \
      "bfs $(syscalls bfs "$tree" -iname "*$query*"), fd -j1 $(syscalls fdfind -j1 -u -i -F "$query" "$tree")"
  fi
done

# The system scope: the whole disk as the search bar walks it, so only the
# helper's builds and thread counts are compared.
if ((system || cold)); then
  mapfile -d '' -t helpers < <(helper_cmds system)
  echo "== system scope: $(("$("$helper" search system $query_bytes 600000 100000000 | wc -l)" - 1)) matches"
fi
if ((system)); then
  csv=$work/result-system.csv
  hyperfine -N --warmup 2 --runs "$runs" --style basic --export-csv "$csv" "${helpers[@]}"
  table=$(summarize "system, warm" "$csv")
  summary+=("$(grep -v '^RATIO' <<<"$table")")
  ratios+=("$(grep '^RATIO' <<<"$table" | sed 's/^RATIO //')")
fi
if ((cold)); then
  if sync && echo 3 >/proc/sys/vm/drop_caches 2>/dev/null; then
    csv=$work/result-cold.csv
    # hyperfine -N runs the preparation without a shell too.
    printf '#!/bin/sh\nsync\necho 3 > /proc/sys/vm/drop_caches\n' >"$work/drop_caches"
    chmod +x "$work/drop_caches"
    hyperfine -N --runs "$cold_runs" --prepare "$work/drop_caches" --style basic --export-csv "$csv" "${helpers[@]}"
    table=$(summarize "system, cold" "$csv")
    summary+=("$(grep -v '^RATIO' <<<"$table")")
    ratios+=("$(grep '^RATIO' <<<"$table" | sed 's/^RATIO //')")
  else
    echo "== system scope, cold: skipped (cannot write /proc/sys/vm/drop_caches: needs root)"
  fi
fi

echo
ref=helper
[[ -n $baseline ]] && ref=baseline
echo "| walk | program | median ms | min ms | user+sys ms | median / $ref | min / $ref | cpu / $ref |"
echo "|---|---|---|---|---|---|---|---|"
printf '%s\n' "${summary[@]}"
echo
printf '%s\n' "${ratios[@]}"
