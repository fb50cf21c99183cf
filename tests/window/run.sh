#!/usr/bin/env bash
# Runs one window test module in a world of its own.
# Usage: run.sh MODULE.mjs [ARGS...]
# The world: a virtual X server (Xvfb, one screen that never resets: a
# server that resets when its last client leaves refuses the next one for a
# moment, and openbox then failed to start; 1920 x 1080 unless
# TARV_WINDOW_SCREEN gives another size such as 1366x768) with the
# openbox window manager, a private D-Bus session bus, and a throwaway
# folder (TARV_WINDOW_ROOT) that holds HOME, XDG_CACHE_HOME and
# XDG_RUNTIME_DIR and is removed afterwards. The index of the local disks is
# off (TARVVOVAD_INDEX=off) unless the caller sets TARVVOVAD_INDEX, or a
# module hands the program an empty one with a small system of its own:
# a window test never indexes this machine's disks. The module runs with node; it writes its logs and screenshots
# into the current folder.
set -euo pipefail

# WebKitWebDriver only for the modules that drive a web view (harness.mjs
# says so when it is missing).
for tool in xvfb-run openbox dbus-run-session xdotool xprop xwininfo import node; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/deps.sh test installs it)" >&2; exit 1; }
done
(($# >= 1)) || { echo "usage: $0 MODULE.mjs [ARGS...]" >&2; exit 2; }

if [[ -z ${TARV_WINDOW_INNER:-} ]]; then
  root=$(mktemp -d "${TMPDIR:-/tmp}/tarv-window.XXXXXX")
  trap 'rm -rf "$root"' EXIT
  mkdir -p "$root/home" "$root/run"
  chmod 700 "$root/run"
  screen=${TARV_WINDOW_SCREEN:-1920x1080}
  [[ $screen =~ ^[0-9]+x[0-9]+$ ]] || { echo "TARV_WINDOW_SCREEN must be WIDTHxHEIGHT, not $screen" >&2; exit 2; }
  status=0
  TARV_WINDOW_INNER=1 TARV_WINDOW_ROOT=$root NO_AT_BRIDGE=1 GTK_A11Y=none \
    HOME=$root/home XDG_CACHE_HOME=$root/home/.cache XDG_RUNTIME_DIR=$root/run \
    TARVVOVAD_INDEX=${TARVVOVAD_INDEX-off} \
    xvfb-run -a -s "-screen 0 ${screen}x24 -noreset" \
    dbus-run-session -- "$0" "$@" || status=$?
  exit $status
fi

# Inside: the X server and the session bus are ours. Start the window
# manager and wait until it has announced itself on the root window.
module=$(realpath "$1")
shift
# A window manager that died on its way up (it could not reach the display)
# is started again, a few times.
wm_log="openbox-$(basename "$module" .mjs).log"
: >"$wm_log"
wm=
trap '[[ -n $wm ]] && kill $wm 2>/dev/null || true' EXIT
wm_announced() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
for _ in 1 2 3; do
  openbox --sm-disable >>"$wm_log" 2>&1 &
  wm=$!
  for _ in $(seq 1 100); do
    wm_announced && break 2
    kill -0 $wm 2>/dev/null || break
    sleep 0.1
  done
  kill -0 $wm 2>/dev/null && break # alive but silent: do not start a second one
done
wm_announced || { echo "openbox did not start:" >&2; cat "$wm_log" >&2; exit 1; }

node "$module" "$@"
