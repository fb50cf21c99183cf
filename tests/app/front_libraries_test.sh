#!/usr/bin/env bash
# The command line stays light: tarvvovad maps none of the window's
# libraries (GTK, GDK, WebKitGTK and its JavaScript engine, the tray menu's
# dbusmenu) in any of its own modes, and GLib/GIO only where it hands a
# request to the running program. Usage: front_libraries_test.sh PROGRAM
#  1. The libraries it links, with theirs (ldd): no GUI library, no GLib.
#  2. What the dynamic loader maps in each mode (LD_DEBUG=libs, which also
#     shows libraries loaded later with dlopen): libc, and none of the above.
#     --quit loads GIO for the session bus and still no GUI library: the
#     check sees libraries loaded at run time.
set -euo pipefail
program=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

gui='libgtk-3|libgdk-3|libwebkit2gtk|libjavascriptcoregtk|libdbusmenu'
glib='libgio-2\.0|libgobject-2\.0|libglib-2\.0'

echo "== linked"
linked=$(ldd "$program") || fail "ldd $program"
grep -E "$gui|$glib" <<<"$linked" && fail "the command line links a library of the window or GLib"

mkdir -p "$work/users/alice/Desktop" "$work/home" "$work/config"
touch "$work/users/alice/Desktop/kiwi.txt"
# Prints the libraries the program's own process initialised.
mapped() {
  rm -f "$work"/ld.*
  env -i PATH=/usr/bin:/bin HOME="$work/home" XDG_CONFIG_HOME="$work/config" TARVVOVAD_USERS_ROOT="$work/users" \
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" LD_DEBUG=libs LD_DEBUG_OUTPUT="$work/ld" \
    "$program" "$@" >"$work/out" 2>"$work/err" &
  local pid=$!
  wait "$pid" || true
  sed -n 's/.*calling init: //p' "$work/ld.$pid"
}

echo "== mapped"
for mode in "--version" "--help" "--search kiwi" "--search kiwi -0" "--autostart off" "--frobnicate"; do
  # shellcheck disable=SC2086  # the mode's words
  libs=$(mapped $mode)
  grep -q 'libc\.so' <<<"$libs" || fail "$mode: the loader's report names no libc: $libs"
  bad=$(grep -E "$gui|$glib" <<<"$libs" || true)
  [[ -z $bad ]] || fail "$mode maps: $bad"
  echo "ok   $mode: $(wc -l <<<"$libs") libraries"
done
grep -q 'kiwi\.txt' <<<"$(mapped --search kiwi; cat "$work/out")" || fail "--search kiwi found nothing: $(cat "$work/err")"

if grep -q -- '--quit' <<<"$(mapped --help; cat "$work/out")"; then
  libs=$(mapped --quit)
  grep -qE 'libgio-2\.0' <<<"$libs" || fail "--quit: GIO is not seen as loaded: $libs"
  bad=$(grep -E "$gui" <<<"$libs" || true)
  [[ -z $bad ]] || fail "--quit maps: $bad"
  echo "ok   --quit: GIO and no GUI library"
fi
echo "ok"
