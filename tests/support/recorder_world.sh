#!/usr/bin/env bash
# recorder_world.sh ROOT — builds a throwaway desktop under ROOT whose default
# applications only write down how they were started, so that tests can
# launch files and web addresses for real and see what arrived.
#
# Run the program under test with
#   XDG_DATA_HOME=ROOT/data XDG_CONFIG_HOME=ROOT/config HOME=<a throwaway folder>
#
# What it creates:
#   ROOT/bin/recorder          recorder APPNAME ARGS... appends one record
#   ROOT/recorder.log          the records (created empty)
#   ROOT/data/applications/    tarv-recorder-text.desktop    text/plain       Exec=recorder text %f
#                              tarv-recorder-image.desktop   image/png        Exec=recorder image %f
#                              tarv-recorder-folder.desktop  inode/directory  Exec=recorder folder %f
#                              tarv-recorder-browser.desktop x-scheme-handler/http(s)  Exec=recorder browser %u
#   ROOT/config/mimeapps.list  makes these four the defaults for their types
#
# Format of ROOT/recorder.log: records one after another, each written with a
# single append so that concurrent records do not interleave. A record is
# these lines, each ended by "\n":
#   BEGIN APPNAME          APPNAME as passed (text, image, folder, browser, ...)
#   cwd HEX                the recorder's working directory
#   fds N,N,...            the descriptors the recorder was started with,
#                          ascending decimal (the one its shell reads the
#                          script through is left out)
#   arg HEX                one line per argument after APPNAME, in order
#   END
# HEX is the lower-case hexadecimal of the raw bytes (two digits per byte, no
# separators; empty for an empty text, leaving "arg " with its space), so
# names with line breaks or bytes that are not UTF-8 come through exactly.
# A reader splits the log into lines, takes a record from "BEGIN " to "END",
# and decodes each HEX by pairs of digits.
set -euo pipefail

if (($# != 1)) || [[ -z $1 ]]; then
  echo "usage: $0 ROOT" >&2
  exit 2
fi
case $1 in
  *$'\n'*) echo "$0: ROOT must not hold a line break" >&2; exit 2 ;;
esac
mkdir -p -- "$1"
root=$(cd -- "$1" && pwd -P)

mkdir -p -- "$root/bin" "$root/data/applications" "$root/config"
: >"$root/recorder.log"

log_q=$(printf '%q' "$root/recorder.log")
{
  echo '#!/bin/bash'
  echo "log=$log_q"
  cat <<'EOF'
hex() { printf '%s' "$1" | od -An -tx1 -v | tr -d ' \n'; }
fds=()
for f in /proc/$$/fd/*; do
  # Left out: the descriptor that listed the folder (closed again by now)
  # and the one this shell reads its script through.
  [[ -L $f && ! $f -ef ${BASH_SOURCE[0]} ]] && fds+=("${f##*/}")
done
fd_list=$(printf '%s\n' "${fds[@]}" | sort -n | paste -sd, -)
cwd=$(readlink -n /proc/$$/cwd | od -An -tx1 -v | tr -d ' \n')
nl=$'\n'
rec="BEGIN $1${nl}cwd $cwd${nl}fds $fd_list${nl}"
shift
for a in "$@"; do
  rec+="arg $(hex "$a")$nl"
done
rec+="END$nl"
printf '%s' "$rec" >>"$log"
EOF
} >"$root/bin/recorder"
chmod 755 "$root/bin/recorder"

# Quotes the program path for an Exec line: inside double quotes the
# characters " \` $ \\ take a backslash, then the value's own escaping doubles
# every backslash, and % is written %%.
exec_quote() {
  local s=$1 out= c i
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    case $c in
      '"' | '`' | '$') out+='\\'"$c" ;;
      '\') out+='\\\\' ;;
      '%') out+='%%' ;;
      *) out+=$c ;;
    esac
  done
  printf '"%s"' "$out"
}
recorder_exec=$(exec_quote "$root/bin/recorder")

desktop_file() {  # NAME MIMETYPES FIELD_CODE
  cat >"$root/data/applications/tarv-recorder-$1.desktop" <<EOF
[Desktop Entry]
Type=Application
Name=Recorder ($1)
Exec=$recorder_exec $1 $3
MimeType=$2
NoDisplay=true
Terminal=false
EOF
}
desktop_file text 'text/plain;' %f
desktop_file image 'image/png;' %f
desktop_file folder 'inode/directory;' %f
desktop_file browser 'x-scheme-handler/http;x-scheme-handler/https;' %u

cat >"$root/config/mimeapps.list" <<EOF
[Default Applications]
text/plain=tarv-recorder-text.desktop
image/png=tarv-recorder-image.desktop
inode/directory=tarv-recorder-folder.desktop
x-scheme-handler/http=tarv-recorder-browser.desktop
x-scheme-handler/https=tarv-recorder-browser.desktop

[Added Associations]
text/plain=tarv-recorder-text.desktop;
image/png=tarv-recorder-image.desktop;
inode/directory=tarv-recorder-folder.desktop;
x-scheme-handler/http=tarv-recorder-browser.desktop;
x-scheme-handler/https=tarv-recorder-browser.desktop;
EOF
