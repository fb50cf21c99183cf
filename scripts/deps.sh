#!/usr/bin/env bash
# Installs the Debian packages (and npm, when missing) that the project needs
# for one purpose: build, run, package, test, bench or windows (the cross
# build and Wine alone). Only missing packages are
# installed, and the package lists are refreshed once, only when something is
# missing, so a second run is quick.
set -euo pipefail

purpose=${1:-test}

# unicode-data and python3: the helper's pinyin reading table is generated
# from Unihan at build time.
build_pkgs=(cmake ninja-build g++ pkg-config libgtest-dev libgmock-dev
            libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-gtk3-dev
            libglib2.0-dev libcurl4-openssl-dev unicode-data python3)
# A CJK font: every label of the page is Chinese. The desktop helper opens
# files through GIO (which reads the shared MIME database) and fetches with
# libcurl, verifying certificates against the system's CA list.
run_pkgs=(fonts-wqy-microhei libglib2.0-0 shared-mime-info libcurl4 ca-certificates)
# python3: its static file server serves a published update in the tests.
# xclip: the window tests read what the program put on the clipboard.
test_pkgs=(clang-14 libclang-rt-14-dev clang-format-14 xvfb xauth openbox dbus dbus-x11
           libgl1-mesa-dri webkit2gtk-driver xdotool x11-utils chromium imagemagick nodejs
           openssl python3 xclip)
# The Windows build, cross-compiled and tested under Wine. Only the posix
# flavour of the cross compiler: the win32 one has no std::thread and,
# once installed, becomes the default. icoutils: icotool makes the program's
# icon. locales: the source of the Chinese locale that Wine runs under in the
# test of the help's language. The window tests under Wine run in the same world as the Linux ones
# (Xvfb, openbox, xdotool, x11-utils, ImageMagick's import, Node.js). nsis
# (makensis) and zip: the installer and the portable archive.
windows_pkgs=(g++-mingw-w64-x86-64-posix wine wine64 icoutils librsvg2-bin locales
              xvfb xauth openbox dbus dbus-x11 xdotool x11-utils imagemagick nodejs
              nsis zip unzip)
# Installed without their recommended packages: a real tray host for the
# window tests, which would otherwise pull in a desktop.
test_pkgs_bare=(haskell-gtk-sni-tray-utils)
# Installing and packaging: the validators of the desktop entry and the
# AppStream metadata, dpkg-shlibdeps for the package's dependencies, and
# lintian, which checks the package as Debian does.
package_pkgs=(dpkg-dev desktop-file-utils appstream lintian)
# plocate: the index benchmark measures against updatedb and plocate. jq
# and gdbus (libglib2.0-bin): the command line's benchmark reads hyperfine's
# means and waits for the running program's name on the bus.
bench_pkgs=(libbenchmark-dev rapidjson-dev nlohmann-json3-dev hyperfine plocate fd-find
            strace libboost-fiber-dev bfs jq libglib2.0-bin)

want=("${build_pkgs[@]}" "${run_pkgs[@]}")
want_bare=()
case "$purpose" in
  build|run) ;;
  windows) want+=("${windows_pkgs[@]}") ;;
  package) want+=("${package_pkgs[@]}") ;;
  test) want+=("${test_pkgs[@]}" "${package_pkgs[@]}" "${windows_pkgs[@]}"); want_bare+=("${test_pkgs_bare[@]}") ;;
  bench) want+=("${test_pkgs[@]}" "${package_pkgs[@]}" "${windows_pkgs[@]}" "${bench_pkgs[@]}"); want_bare+=("${test_pkgs_bare[@]}") ;;
  *) echo "usage: $0 build|run|package|test|bench|windows" >&2; exit 2 ;;
esac

installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
missing=()
for p in "${want[@]}"; do
  installed "$p" || missing+=("$p")
done
missing_bare=()
for p in "${want_bare[@]}"; do
  installed "$p" || missing_bare+=("$p")
done
# npm may come with the machine's Node.js rather than as a Debian package.
if [[ $purpose == test || $purpose == bench ]] && ! command -v npm >/dev/null; then
  missing+=(npm)
fi

if ((${#missing[@]} + ${#missing_bare[@]})); then
  sudo=()
  [[ $(id -u) == 0 ]] || sudo=(sudo)
  "${sudo[@]}" apt-get update -qq
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq "${missing[@]}"
  fi
  if ((${#missing_bare[@]})); then
    echo "Installing without recommended packages: ${missing_bare[*]}"
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing_bare[@]}"
  fi
fi
