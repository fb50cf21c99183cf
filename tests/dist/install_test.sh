#!/usr/bin/env bash
# Installed like any desktop program. Usage: install_test.sh BUILD_DIR
#  1. cmake --install into a temporary prefix: the files are where the
#     desktop looks for them, the validators pass, and the installed program
#     finds its helper (a --search from the prefix) and its window program
#     (a start without a display reaches the window program, which says so).
#     The manual page names every option --help names.
#  2. The Debian package (CPack): lintian finds no error or warning, its
#     dependencies, its changelog is of its version, and the program
#     unpacked from it into a temporary root searches there and reaches its
#     window program.
set -euo pipefail
build=$(realpath "$1")
app_id=$(sed -n 's/^TARV_APP_ID:STRING=//p' "$build/CMakeCache.txt")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# A users' root with one match, for the searches below.
mkdir -p "$work/users/alice/Desktop"
touch "$work/users/alice/Desktop/zebra report.txt" "$work/users/alice/Desktop/other.txt"
search_from() {  # PROGRAM: prints what --search finds
  env -i PATH=/usr/bin:/bin HOME="$work/home" TARVVOVAD_USERS_ROOT="$work/users" \
    "$1" --search zebra 2>"$work/search.err"
}
# PROGRAM started for its window with no display and no session bus: the
# command line hands the start to the window program, which cannot reach a
# display and says so (status 1).
window_from() {
  local status=0
  env -i PATH=/usr/bin:/bin HOME="$work/home" LANG=C.UTF-8 DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
    "$1" >/dev/null 2>"$work/window.err" || status=$?
  [[ $status == 1 ]] && grep -q 'Cannot open the search window' "$work/window.err"
}

echo "== install into a prefix"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
for f in bin/tarvvovad libexec/tarvvovad/tarvvovad-helper libexec/tarvvovad/tarvvovad-desktop-helper \
         libexec/tarvvovad/tarvvovad-window \
         "share/applications/$app_id.desktop" "share/metainfo/$app_id.metainfo.xml" \
         share/icons/hicolor/256x256/apps/tarvvovad.png share/icons/hicolor/scalable/apps/tarvvovad.svg \
         share/man/man1/tarvvovad.1.gz share/doc/tarvvovad/copyright share/doc/tarvvovad/changelog.gz; do
  [[ -e $prefix/$f ]] || fail "not installed: $f"
done
# The lintian overrides are the package's alone.
[[ -e $prefix/share/lintian ]] && fail "lintian overrides installed outside the package"
[[ -x $prefix/bin/tarvvovad-helper ]] && fail "the helper belongs in libexec, not bin"
[[ -x $prefix/bin/tarvvovad-window ]] && fail "the window program belongs in libexec, not bin"
desktop-file-validate "$prefix/share/applications/$app_id.desktop" || fail "desktop entry"
appstreamcli validate --no-net "$prefix/share/metainfo/$app_id.metainfo.xml" >/dev/null || fail "AppStream metadata"
grep -q '^Keywords\[zh_CN\]=' "$prefix/share/applications/$app_id.desktop" || fail "no Chinese keywords"
found=$(search_from "$prefix/bin/tarvvovad") || fail "installed --search: $(cat "$work/search.err")"
[[ $found == "$work/users/alice/Desktop/zebra report.txt" ]] || fail "installed --search printed: $found"
window_from "$prefix/bin/tarvvovad" || fail "installed window start: $(cat "$work/window.err")"

echo "== manual page"
manual=$(MANWIDTH=200 man -l "$prefix/share/man/man1/tarvvovad.1.gz" 2>"$work/man.err") || fail "man: $(cat "$work/man.err")"
[[ -s $work/man.err ]] && fail "man warns: $(cat "$work/man.err")"
options=$(env -i LANG=C.UTF-8 "$prefix/bin/tarvvovad" --help | grep -oE '(^|[[:space:]|[])--?[a-z0-9][a-z0-9-]*' |
  sed 's/^[[:space:]|[]*//' | sort -u)
[[ -n $options ]] || fail "no options in --help"
for option in $options TARVVOVAD_USERS_ROOT TARVVOVAD_SITE_URL "EXIT STATUS" "$app_id.desktop"; do
  grep -qF -- "$option" <<<"$manual" || fail "the manual page does not name $option"
done

echo "== Debian package"
(cd "$build" && cpack -G DEB -B "$work/package" >/dev/null) || fail "cpack"
deb=$(ls "$work"/package/tarvvovad_*_amd64.deb)
[[ -f $deb ]] || fail "no tarvvovad_VERSION_amd64.deb"
command -v lintian >/dev/null || fail "lintian is not installed (scripts/deps.sh package)"
# It shows errors and warnings; as root it adds a remark of its own.
lintian --fail-on error,warning "$deb" >"$work/lintian.out" 2>&1 || fail "lintian: $(cat "$work/lintian.out")"
findings=$(grep -v '^running with root privileges' "$work/lintian.out" || true)
[[ -z $findings ]] || fail "lintian: $findings"
version=$(dpkg-deb --field "$deb" Version)
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/tarvvovad/changelog.gz | gunzip >"$work/changelog"
logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version) || fail "the changelog does not parse"
[[ $logged == "$version" ]] || fail "the changelog's last version is $logged, the package's $version"
depends=$(dpkg-deb --field "$deb" Depends)
echo "Depends: $depends"
for lib in libwebkit2gtk-4.1 libgtk-3 libcurl libglib2.0 fonts-wqy-microhei shared-mime-info ca-certificates; do
  [[ $depends == *"$lib"* ]] || fail "the package does not depend on $lib"
done
root=$work/root
dpkg-deb -x "$deb" "$root"
installed=$(find "$root" -path '*/bin/tarvvovad' -type f)
[[ -n $installed ]] || fail "no program in the package"
dpkg-deb --contents "$deb" | grep "share/applications/$app_id.desktop" >/dev/null || fail "no desktop entry in the package"
found=$(search_from "$installed") || fail "unpacked --search: $(cat "$work/search.err")"
[[ $found == "$work/users/alice/Desktop/zebra report.txt" ]] || fail "unpacked --search printed: $found"
window_from "$installed" || fail "unpacked window start: $(cat "$work/window.err")"
echo "ok"
