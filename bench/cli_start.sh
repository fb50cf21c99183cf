#!/usr/bin/env bash
# The command line's whole process, side by side in one run (hyperfine):
#   --version and --help;
#   --search kiwi on a desktop holding one file, against `find` on the same
#   folder;
#   --toggle handed to a running program (a window under Xvfb, on a
#   session bus of the run's own; each toggle hides or shows it).
# With --baseline, each also against another build's program (for example
# the one that linked the window's libraries). Prints hyperfine's tables,
# then each mean as a ratio to its baseline and to `find`.
#
#   bench/cli_start.sh [--program PATH] [--baseline PATH] [--runs N]
#
# Without --program the program of build/ is used. The script runs itself
# again inside xvfb-run and dbus-run-session for the --toggle runs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
program=$repo/build/bin/tarvvovad
baseline=
runs=30
args=("$@")
while (($#)); do
  case $1 in
    --program) program=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--program PATH] [--baseline PATH] [--runs N]" >&2; exit 2 ;;
  esac
done
for tool in hyperfine jq xvfb-run dbus-run-session gdbus; do
  command -v $tool >/dev/null || { echo "$tool is missing (scripts/deps.sh bench)" >&2; exit 1; }
done
program=$(realpath "$program")
[[ -n $baseline ]] && baseline=$(realpath "$baseline")

if [[ -z ${TARV_CLI_BENCH_SESSION:-} ]]; then
  exec env TARV_CLI_BENCH_SESSION=1 NO_AT_BRIDGE=1 \
    xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- "$0" "${args[@]}"
fi

world=$(mktemp -d)
running=
cleanup() {
  [[ -n $running ]] && kill "$running" 2>/dev/null && wait "$running" 2>/dev/null
  rm -rf "$world"
}
trap cleanup EXIT
mkdir -p "$world/users/alice/Desktop" "$world/home"
touch "$world/users/alice/Desktop/kiwi.txt"
export TARVVOVAD_USERS_ROOT=$world/users HOME=$world/home

# The application id the program claims on the bus: its build's, else the
# default one.
app_id=$(sed -n 's/^TARV_APP_ID:STRING=//p' "$(dirname "$program")/../CMakeCache.txt" 2>/dev/null || true)
app_id=${app_id:-org.example.Tarvvovad}

# One hyperfine run of a group; its means go to $world/NAME.json.
group() {
  local name=$1
  shift
  echo "== $name"
  hyperfine -N -w 3 -r "$runs" --export-json "$world/$name.json" "$@"
}
ratio() {  # GROUP A B: mean of command A / mean of command B
  jq -r --arg a "$2" --arg b "$3" --arg g "$1" \
    '(.results | map({(.command): .mean}) | add) as $m |
     "\($g): \($a) / \($b) = \(($m[$a] / $m[$b]) * 1000 | round / 1000) (\($m[$a] * 1000 | . * 100 | round / 100) ms / \($m[$b] * 1000 | . * 100 | round / 100) ms)"' \
    "$world/$1.json"
}
pair() {  # ARGS: the program's command and, with --baseline, the baseline's
  local list=("$program $*")
  [[ -n $baseline ]] && list+=("$baseline $*")
  printf '%s\n' "${list[@]}"
}

mapfile -t version < <(pair --version)
group version "${version[@]}"
mapfile -t help < <(pair --help)
group help "${help[@]}"
find_command="find $world/users -name *kiwi*"
mapfile -t search < <(pair --search kiwi)
group search "${search[@]}" "$find_command"

# A running program to hand --toggle to: started hidden in the tray needs a
# tray host, so it starts shown; it is up once it owns the name.
"$program" >"$world/window.log" 2>&1 &
running=$!
for _ in $(seq 600); do
  owned=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner "$app_id" 2>/dev/null || true)
  [[ $owned == "(true,)" ]] && break
  sleep 0.1
done
[[ $owned == "(true,)" ]] || { echo "the program never took $app_id: $(cat "$world/window.log")" >&2; exit 1; }
mapfile -t toggle < <(pair --toggle)
group toggle "${toggle[@]}"

echo "== ratios"
ratio search "$program --search kiwi" "$find_command"
if [[ -n $baseline ]]; then
  ratio version "$program --version" "$baseline --version"
  ratio help "$program --help" "$baseline --help"
  ratio search "$program --search kiwi" "$baseline --search kiwi"
  ratio search "$baseline --search kiwi" "$find_command"
  ratio toggle "$program --toggle" "$baseline --toggle"
fi
