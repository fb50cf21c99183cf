#!/usr/bin/env bash
# The command line's whole process, side by side in one hyperfine run:
# `tarvvovad --search kiwi` on a desktop holding one file, `--help` and
# `--version`, against `find` on the same folder and, with --baseline,
# against another build's program. Prints hyperfine's table; the ratios are
# its "times faster" lines.
#
#   bench/cli_start.sh [--program PATH] [--baseline PATH] [--runs N]
#
# Without --program the program of build/ is used.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$here")
program=$repo/build/bin/tarvvovad
baseline=
runs=30
while (($#)); do
  case $1 in
    --program) program=$2; shift 2 ;;
    --baseline) baseline=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    *) echo "usage: $0 [--program PATH] [--baseline PATH] [--runs N]" >&2; exit 2 ;;
  esac
done
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/deps.sh bench)" >&2; exit 1; }

world=$(mktemp -d)
trap 'rm -rf "$world"' EXIT
mkdir -p "$world/users/alice/Desktop" "$world/home"
touch "$world/users/alice/Desktop/kiwi.txt"
export TARVVOVAD_USERS_ROOT=$world/users HOME=$world/home

commands=("$program --search kiwi")
[[ -n $baseline ]] && commands+=("$baseline --search kiwi")
commands+=("find $world/users -name *kiwi*" "$program --help" "$program --version")
hyperfine -N -w 3 -r "$runs" "${commands[@]}"
