#!/usr/bin/env bash
# Search helper benchmark: tarvvovad-helper search against GNU find, fd and
# the floor of a plain single-threaded getdents walk, on synthetic trees of
# 20,000 and 200,000 files (and 2,000,000 with --big), warm cache, all in one
# hyperfine run per tree. Prints a table with ratios against find and the floor.
#
#   bench/search_walk.sh [--big] [--runs N] [--helper PATH] [--baseline PATH]
#                        [--query TEXT] [--chinese] [--keep]
#
# --baseline times a second helper (another build) in the same run and prints
# the ratio helper / baseline. --query searches for TEXT instead of "q";
# --chinese builds trees of Chinese names (make_tree.c says which).
#
# Needs hyperfine and fd-find (Debian packages), a C compiler, and strace for
# the system-call counts (skipped when missing). Without --helper the helper is
# built in build-bench/ (Release).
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
while (($#)); do
  case "$1" in
    --big) big=1 ;;
    --runs) runs=$2; shift ;;
    --helper) helper=$2; shift ;;
    --baseline) baseline=$2; shift ;;
    --query) query=$2; shift ;;
    --chinese) names=chinese ;;
    --keep) keep=1 ;;
    -h|--help) sed -n '2,17p' "$0"; exit 0 ;;
    *) echo "unknown option: $1" >&2; exit 2 ;;
  esac
  shift
done

for tool in hyperfine fdfind find cc; do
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
sizes=("20000:2000" "200000:20000")
((big)) && sizes+=("2000000:200000")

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
  matches="helper $(("$("$helper" search desktop $query_bytes 600000 100000000 | wc -l)" - 1))"
  [[ -n $baseline ]] && matches+=", baseline $(("$("$baseline" search desktop $query_bytes 600000 100000000 | wc -l)" - 1))"
  echo "   matches: $matches, find $(find "$tree" -iname "*$query*" | wc -l), fd $(fdfind -u -i -F "$query" "$tree" | wc -l)"

  extra=()
  [[ -n $baseline ]] && extra=(-n baseline "$baseline search desktop $query_bytes 600000 100000000")

  csv=$work/result-$files.csv
  hyperfine -N --warmup 2 --runs "$runs" --style basic --export-csv "$csv" \
    -n helper "$helper search desktop $query_bytes 600000 100000000" \
    "${extra[@]}" \
    -n floor "$work/walk_floor $tree" \
    -n find "find $tree -iname *$query*" \
    -n "fd" "fdfind -u -i -F $query $tree" \
    -n "fd -j1" "fdfind -j1 -u -i -F $query $tree"

  # command,mean,stddev,median,user,system,min,max (seconds). The machine is
  # shared: the fastest run is the least disturbed one, so min is shown too.
  table=$(awk -F, -v files="$files" '
    NR == 1 { next }
    { name[NR] = $1; med[NR] = $4 * 1000; mn[NR] = $7 * 1000; cpu[NR] = ($5 + $6) * 1000; idx[$1] = NR }
    END {
      h = idx["helper"]; f = idx["find"]; fl = idx["floor"]
      for (i = 2; i <= NR; i++)
        printf "| %s | %s | %.0f | %.0f | %.0f | %.2f | %.2f | %.2f |\n", files, name[i], med[i], mn[i], cpu[i],
          med[i] / med[h], mn[i] / mn[h], cpu[i] / cpu[h]
      printf "RATIO %s files: helper/find median %.2f min %.2f cpu %.2f; helper/floor median %.2f min %.2f cpu %.2f\n",
        files, med[h] / med[f], mn[h] / mn[f], cpu[h] / cpu[f], med[h] / med[fl], mn[h] / mn[fl], cpu[h] / cpu[fl]
      if ("baseline" in idx) {
        b = idx["baseline"]
        printf "RATIO %s files: helper/baseline median %.2f min %.2f cpu %.2f\n", files, med[h] / med[b], mn[h] / mn[b], cpu[h] / cpu[b]
      }
    }' "$csv")
  summary+=("$(grep -v '^RATIO' <<<"$table")")
  ratios+=("$(grep '^RATIO' <<<"$table" | sed 's/^RATIO //')")

  if command -v strace >/dev/null; then
    echo "   system calls: helper $(syscalls "$helper" search desktop $query_bytes 600000 100000000)," \
      "floor $(syscalls "$work/walk_floor" "$tree"), find $(syscalls find "$tree" -iname "*$query*")," \
      "fd -j1 $(syscalls fdfind -j1 -u -i -F "$query" "$tree")"
  fi
done

echo
echo "| files | program | median ms | min ms | user+sys ms | median / helper | min / helper | cpu / helper |"
echo "|---|---|---|---|---|---|---|---|"
printf '%s\n' "${summary[@]}"
echo
printf '%s\n' "${ratios[@]}"
