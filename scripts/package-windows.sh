#!/usr/bin/env bash
# Builds the Windows installer and the portable archive.
#   scripts/package-windows.sh [DIR]
#       cross-builds Release in DIR (default build-win-package/) and writes
#       DIR/tarvvovad-setup-VERSION.exe   the installer (NSIS, Unicode, LZMA)
#       DIR/tarvvovad-VERSION-win64.zip   the portable program
#   scripts/package-windows.sh --pack BUILD_DIR [OUT_DIR]
#       packs what an existing Windows build tree built (the tests do), into
#       OUT_DIR (default BUILD_DIR)
# VERSION is the build stamp (-DTARV_BUILD_STAMP), the number the update
# check compares. Both hold tarvvovad.exe, tarvvovad.com, tarvvovad-helper.exe, readme.txt
# (Chinese and English) and licences/: the program's copyright file and the
# notices of the MinGW-w64 runtime and the GCC runtime libraries that the
# statically linked programs carry.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

pack() {  # BUILD_DIR OUT_DIR
  local build out cache version app_id site contact quad work stage name
  build=$(realpath "$1")
  mkdir -p "$2"
  out=$(realpath "$2")
  cache=$build/CMakeCache.txt
  [[ -f $cache ]] || { echo "package-windows: no build tree in $build" >&2; exit 2; }
  version=$(sed -n 's/^TARV_BUILD_STAMP:STRING=//p' "$cache")
  app_id=$(sed -n 's/^TARV_APP_ID:STRING=//p' "$cache")
  site=$(sed -n 's/^TARV_SITE_URL:STRING=//p' "$cache")
  contact=$(sed -n 's/^TARV_CONTACT_URL:STRING=//p' "$cache")
  [[ $version =~ ^[0-9]{14}$ ]] || { echo "package-windows: build stamp '$version'" >&2; exit 2; }
  # The four numbers of the programs' own file version: yyyy.mmdd.hhmm.ss.
  quad=${version:0:4}.$((10#${version:4:4})).$((10#${version:8:4})).$((10#${version:12:2}))

  work=$(mktemp -d)
  # shellcheck disable=SC2064
  trap "rm -rf '$work'" EXIT
  name=tarvvovad-$version-win64
  stage=$work/$name
  mkdir -p "$stage/licences"
  cp "$build/bin/tarvvovad.exe" "$build/bin/tarvvovad.com" "$build/bin/tarvvovad-helper.exe" "$stage/"
  # Only Windows' own DLLs: the compiler's would not be there on the user's
  # machine (the programs are linked statically).
  local program dlls
  for program in "$stage"/*.exe "$stage"/*.com; do
    dlls=$(x86_64-w64-mingw32-objdump -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p')
    if grep -iE '^(lib|msvcp|vcruntime)' <<<"$dlls"; then
      echo "package-windows: ${program##*/} needs DLLs no Windows has (above)" >&2
      exit 1
    fi
  done
  # Text for Notepad: CRLF lines; the readme (Chinese) starts with a BOM.
  crlf() { sed 's/\r$//; s/$/\r/'; }
  { printf '\xef\xbb\xbf'; crlf <"$here/dist/windows/readme.txt"; } >"$stage/readme.txt"
  crlf <"$here/dist/copyright" >"$stage/licences/copyright.txt"
  crlf </usr/share/doc/mingw-w64-x86-64-dev/copyright >"$stage/licences/mingw-w64.txt"
  crlf </usr/share/doc/gcc-mingw-w64-x86-64-posix-runtime/copyright >"$stage/licences/gcc-runtime.txt"

  makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DVERSION_QUAD="$quad" -DAPP_ID="$app_id" \
    -DSITE_URL="$site" -DCONTACT_URL="$contact" -DSTAGE="$stage" -DICON="$build/app/tarvvovad.ico" \
    -DOUTFILE="$out/tarvvovad-setup-$version.exe" "$here/dist/windows/installer.nsi"
  rm -f "$out/$name.zip"
  (cd "$work" && zip -q -r -X "$out/$name.zip" "$name")
  echo "$out/tarvvovad-setup-$version.exe"
  echo "$out/$name.zip"
}

if [[ ${1:-} == --pack ]]; then
  (($# >= 2)) || { echo "usage: $0 --pack BUILD_DIR [OUT_DIR]" >&2; exit 2; }
  pack "$2" "${3:-$2}"
  exit 0
fi

dir=$(realpath -m "${1:-build-win-package}")
cd "$here"
scripts/deps.sh windows
# Release, without the tests; -s: no symbol tables in the shipped programs
# (beside the toolchain's -static).
cmake -S . -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_EXE_LINKER_FLAGS_RELEASE=-s -DTARV_BUILD_GUI=ON -DTARV_BUILD_TESTS=OFF -DTARV_LIVE_COUNT=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target tarvvovad tarvvovad-helper
pack "$dir" "$dir"
