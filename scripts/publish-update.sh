#!/usr/bin/env bash
# Publishes an update: writes into DIR what a static web server must serve at
# the program's update base URL (the build's TARV_SITE_URL, or
# TARVVOVAD_SITE_URL).
#
#   DIR/index.html   the update information, a JSON object
#                    {"version": VERSION, "download_url": DOWNLOAD_URL}.
#                    The program asks for the base URL itself (BASE?t=STAMP);
#                    a static server answers that with the folder's index file.
#   DIR/version.txt  VERSION alone, which the program asks for when the
#                    information gives no version.
#
# Usage: scripts/publish-update.sh VERSION DOWNLOAD_URL DIR
#   VERSION       compared by its digits only: a program whose build stamp
#                 (14 digits, e.g. 20260228182313) is a smaller number offers
#                 the update
#   DOWNLOAD_URL  the installer's http(s) address, opened in the browser
#   DIR           the folder served at the base URL (created when missing)
# or: scripts/publish-update.sh --setup SETUP_EXE BASE_URL DIR
#   publishes a Windows setup that scripts/package-windows.sh wrote
#   (tarvvovad-setup-VERSION.exe) as the download: it is copied to
#   DIR/downloads/, VERSION is taken from its name, and DOWNLOAD_URL is
#   BASE_URL (the base URL DIR is served at, ending with /) followed by
#   downloads/tarvvovad-setup-VERSION.exe. The setup is in place before the
#   information names it.
# Each file is replaced whole (written beside it, then renamed), so a server
# never hands out half of one.
set -euo pipefail
export LC_ALL=C

usage() {
  echo "usage: $0 VERSION DOWNLOAD_URL DIR" >&2
  echo "       $0 --setup SETUP_EXE BASE_URL DIR" >&2
  echo "  e.g. $0 20260301090000 https://updates.example.org/downloads/tarvvovad.exe /srv/tarvvovad" >&2
  echo "       $0 --setup build-win-package/tarvvovad-setup-20260301090000.exe https://updates.example.org/tarvvovad/ /srv/tarvvovad" >&2
  exit 2
}
fail() {
  echo "publish-update: $*" >&2
  exit 2
}

setup=
if [[ ${1:-} == --setup ]]; then
  (($# == 4)) || usage
  setup=$2
  base=$3
  dir=$4
  setup_name=${setup##*/}
  [[ $setup_name =~ ^tarvvovad-setup-([0-9]{14})\.exe$ ]] ||
    fail "SETUP_EXE must be named tarvvovad-setup-VERSION.exe (VERSION: the 14-digit build stamp): '$setup_name'"
  version=${BASH_REMATCH[1]}
  [[ -f $setup ]] || fail "no such file: '$setup'"
  [[ $base == */ && $base != *[?#]* ]] || fail "BASE_URL must end with / and hold no ? or #: '$base'"
  url=${base}downloads/$setup_name
else
  (($# == 3)) || usage
  version=$1
  url=$2
  dir=$3
fi

[[ $version != *[[:cntrl:]]* ]] || fail "VERSION must be one line of text"
[[ $version =~ [0-9] ]] || fail "VERSION must hold digits (versions are compared by their digits): '$version'"
[[ $url =~ ^https?://[^/[:space:]]+(/[^[:space:]]*)?$ ]] || fail "DOWNLOAD_URL must be an http:// or https:// address: '$url'"
[[ $url != *[\"\\]* && $url != *[[:cntrl:]]* ]] || fail "DOWNLOAD_URL must not hold quotes, backslashes or control characters"
[[ -n $dir ]] || usage

# A JSON string: backslashes and double quotes escaped (VERSION may hold
# both; control characters were refused above).
json_string() {
  local s=${1//\\/\\\\}
  s=${s//\"/\\\"}
  printf '"%s"' "$s"
}

# Writes standard input to $1 through a temporary file in the same folder.
replace_file() {
  local tmp
  tmp=$(mktemp "$(dirname "$1")/.publish.XXXXXX")
  cat >"$tmp"
  chmod 644 "$tmp"
  mv -f "$tmp" "$1"
}

mkdir -p "$dir"
if [[ -n $setup ]]; then
  mkdir -p "$dir/downloads"
  replace_file "$dir/downloads/$setup_name" <"$setup"
fi
printf '{"version": %s, "download_url": %s}\n' "$(json_string "$version")" "$(json_string "$url")" |
  replace_file "$dir/index.html"
printf '%s\n' "$version" | replace_file "$dir/version.txt"

if [[ -n $setup ]]; then
  echo "Published $version in $dir (index.html, version.txt, downloads/$setup_name)."
else
  echo "Published $version in $dir (index.html, version.txt)."
fi
echo "Serve that folder at the update base URL, for example: python3 -m http.server 8080 --directory '$dir'"
