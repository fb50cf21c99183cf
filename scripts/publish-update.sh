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
# Each file is replaced whole (written beside it, then renamed), so a server
# never hands out half of one.
set -euo pipefail
export LC_ALL=C

usage() {
  echo "usage: $0 VERSION DOWNLOAD_URL DIR" >&2
  echo "  e.g. $0 20260301090000 https://updates.example.org/downloads/tarvvovad.exe /srv/tarvvovad" >&2
  exit 2
}
fail() {
  echo "publish-update: $*" >&2
  exit 2
}

(($# == 3)) || usage
version=$1
url=$2
dir=$3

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
  tmp=$(mktemp "$dir/.publish.XXXXXX")
  cat >"$tmp"
  chmod 644 "$tmp"
  mv -f "$tmp" "$1"
}

mkdir -p "$dir"
printf '{"version": %s, "download_url": %s}\n' "$(json_string "$version")" "$(json_string "$url")" |
  replace_file "$dir/index.html"
printf '%s\n' "$version" | replace_file "$dir/version.txt"

echo "Published $version in $dir (index.html, version.txt)."
echo "Serve that folder at the update base URL, for example: python3 -m http.server 8080 --directory '$dir'"
