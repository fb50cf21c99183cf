#!/usr/bin/env bash
# Window tests of the GUI host. Usage: run.sh GUI_TEST_APP FAKE_WATCHER [SCRIPT]
# Sets up its own world: a virtual X server (Xvfb) with the openbox window
# manager, a private D-Bus session, a throwaway HOME; then runs SCRIPT there
# (default drive.mjs, which drives the test program through WebKitWebDriver
# over plain HTTP from node; tray_hosts.mjs starts and ends tray hosts).
# Writes app logs and a screenshot (window.png) into the current folder.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
app=$(realpath "$1")
watcher=$(realpath "$2")
script=${3:-drive.mjs}
out=$(pwd)

for tool in xvfb-run openbox dbus-run-session WebKitWebDriver xdotool import node; do
  command -v "$tool" >/dev/null || { echo "missing tool: $tool (scripts/deps.sh test installs it)" >&2; exit 1; }
done

if [[ -z ${TARV_GUI_INNER:-} ]]; then
  home=$(mktemp -d)
  trap 'rm -rf "$home"' EXIT
  status=0
  TARV_GUI_INNER=1 NO_AT_BRIDGE=1 GTK_A11Y=none HOME=$home XDG_CACHE_HOME=$home/.cache \
    xvfb-run -a -s "-screen 0 1920x1080x24" \
    dbus-run-session -- "$0" "$@" || status=$?
  exit $status
fi

# Inside: X server and session bus are ours. Start the window manager and
# wait until it has announced itself on the root window.
openbox --sm-disable >"$out/openbox.log" 2>&1 &
wm=$!
trap 'kill $wm 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break
  sleep 0.1
done

node "$here/$script" "$app" "$watcher" "$out"
