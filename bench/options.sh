# What the window benchmarks share (sourced): their options and the check
# that the build made what they run.

# bench_options USAGE_LINES "NAME..." ARGS...: each --NAME VALUE sets the
# variable NAME; -h/--help prints the given lines of the script (its usage
# comment); anything else ends the script.
bench_options() {
  local bench_usage=$1 bench_names=" $2 "
  shift 2
  while (($#)); do
    case "$1" in
      -h|--help) sed -n "${bench_usage}p" "$0"; exit 0 ;;
      --*)
        if [[ $bench_names == *" ${1#--} "* ]] && (($# >= 2)); then
          printf -v "${1#--}" '%s' "$2"
          shift
        else
          echo "unknown option: $1" >&2; exit 2
        fi ;;
      *) echo "unknown option: $1" >&2; exit 2 ;;
    esac
    shift
  done
}

# need_built TEST FILE...: ends the script unless each file passes the test
# (-x a program, -f a file).
need_built() {
  local op=$1 f
  shift
  for f in "$@"; do
    test "$op" "$f" || { echo "not found: $f (build it first: scripts/build.sh build)" >&2; exit 1; }
  done
}
