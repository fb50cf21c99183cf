#!/usr/bin/env bash
# The real program's window, end to end. Usage: window_e2e.sh PROGRAM FAKE_WATCHER
# Builds a users' root with one desktop, then, under a virtual X server
# (Xvfb) with openbox, a private D-Bus session (with a stand-in tray host)
# and a throwaway HOME, drives PROGRAM --automation through WebKitWebDriver
# (window_e2e.mjs). Writes the program's screenshot (program-window.png) and
# the window manager's log into the current folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
program=$(realpath "$1")
watcher=$(realpath "$2")
out=$(pwd)

for tool in xvfb-run openbox dbus-run-session WebKitWebDriver xdotool xprop xwininfo import node; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/deps.sh test installs it)" >&2; exit 1; }
done

if [[ -z ${TARV_WINDOW_E2E_INNER:-} ]]; then
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  desktop=$home/users/alice/Desktop
  mkdir -p "$desktop" "$home/users/bob"
  printf '#!/bin/sh\n' >"$desktop/Zebra Runner.exe"
  chmod +x "$desktop/Zebra Runner.exe"
  printf 'notes\n' >"$desktop/zebra-notes.txt"
  printf 'other\n' >"$desktop/unrelated.txt"
  status=0
  TARV_WINDOW_E2E_INNER=1 NO_AT_BRIDGE=1 GTK_A11Y=none HOME=$home XDG_CACHE_HOME=$home/.cache \
    TARVVOVAD_USERS_ROOT=$home/users \
    xvfb-run -a -s "-screen 0 1920x1080x24" \
    dbus-run-session -- "$0" "$@" || status=$?
  exit $status
fi

# Inside: X server and session bus are ours. Start the window manager and
# wait until it has announced itself on the root window.
openbox --sm-disable >"$out/window_e2e-openbox.log" 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

node "$here/window_e2e.mjs" "$program" "$watcher" "$out"
