#!/usr/bin/env bash
# The Windows installer and the portable archive under Wine, in a Wine prefix
# of their own. Usage: windows_install_test.sh BUILD_DIR (a Windows build tree)
#  1. Packs the build (scripts/package-windows.sh --pack), and the same
#     programs once more as an older version whose tarvvovad.exe differs.
#  2. The older setup, silently (/S), in a fresh prefix: the files, the
#     Start-menu shortcuts (the bar with the application id, and the one
#     that runs --toggle with Ctrl+Alt+F9), the Uninstall values and
#     the Run value; the installed program's --search finds a file.
#  3. The newer setup over it, in Chinese, while the older program runs: it
#     ends that program first; the programs are replaced, a file
#     in the user data folder is kept, the values follow (Chinese name, the
#     new version); /AUTOSTART=0 takes the start at sign-in away.
#  4. The silent uninstaller: nothing of ours is left but the user data;
#     /PURGE takes that too.
#  5. The zip: what it holds, and its program searching from a folder whose
#     path has spaces and Chinese.
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "$1")
app_id=$(sed -n 's/^TARV_APP_ID:STRING=//p' "$build/CMakeCache.txt")
version=$(sed -n 's/^TARV_BUILD_STAMP:STRING=//p' "$build/CMakeCache.txt")
old_version=20000101000000
work=$(mktemp -d "${TMPDIR:-/tmp}/tarv-winstall-XXXXXX")
fail() { echo "FAIL: $*" >&2; exit 1; }
trap 'rm -rf "$work"' EXIT

echo "== packing $version, and the same programs as $old_version"
# The test's copies lose their debugging sections (the packing is quicker);
# the older build's programs carry a few bytes more at their end, which
# Windows ignores, so that a replaced program shows.
for v in new old; do
  mkdir -p "$work/$v/bin" "$work/$v/app"
  cp "$build/app/tarvvovad.ico" "$work/$v/app/"
  for p in tarvvovad.exe tarvvovad.com tarvvovad-helper.exe; do
    x86_64-w64-mingw32-strip -o "$work/$v/bin/$p" "$build/bin/$p"
  done
done
printf 'an older build' | tee -a "$work/old/bin/tarvvovad.exe" >>"$work/old/bin/tarvvovad-helper.exe"
cp "$build/CMakeCache.txt" "$work/new/"
sed "s/^TARV_BUILD_STAMP:STRING=.*/TARV_BUILD_STAMP:STRING=$old_version/" "$build/CMakeCache.txt" >"$work/old/CMakeCache.txt"
"$source_dir/scripts/package-windows.sh" --pack "$work/new" >/dev/null
"$source_dir/scripts/package-windows.sh" --pack "$work/old" >/dev/null
setup=$work/new/tarvvovad-setup-$version.exe
old_setup=$work/old/tarvvovad-setup-$old_version.exe
zip=$work/new/tarvvovad-$version-win64.zip
[[ -f $setup && -f $old_setup && -f $zip ]] || fail "the packing wrote: $(ls "$work/new" "$work/old")"

# A fresh prefix, set up as scripts/test-windows.sh sets up its own.
# shellcheck source=../../scripts/wine_prefix.sh
source "$source_dir/scripts/wine_prefix.sh"
wine_prefix_env "$work"
export LC_ALL=C.UTF-8
unset LANG LANGUAGE LC_MESSAGES
end() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap end EXIT
wine wineboot -i </dev/null >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
wineserver -w
# The Chinese display language: Wine takes it from the Unix locale, built
# here (Debian's locales package holds its source).
mkdir -p "$work/locale"
localedef -i zh_CN -f UTF-8 "$work/locale/zh_CN.UTF-8" 2>/dev/null || [[ -e $work/locale/zh_CN.UTF-8/LC_CTYPE ]] ||
  fail "localedef zh_CN.UTF-8"

# Every Wine start below waits for its program (and the programs it left
# running, as the uninstaller's copy of itself) to end.
wine_wait() {
  # $language (zh_CN.UTF-8): the display language of that one start.
  env ${language:+LC_ALL=$language LOCPATH=$work/locale} wine "$@" </dev/null
  local status=$?
  # A program the setup failed to end would keep Wine waiting for ever.
  timeout 180 wineserver -w || fail "Wine processes still run 180 s after $1"
  return $status
}
windows_path() { winepath -w "$1" 2>/dev/null; }
local_appdata=$(wine cmd /c 'echo %LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
appdata=$(wine cmd /c 'echo %APPDATA%' 2>/dev/null | tr -d '\r')
wineserver -w
[[ $local_appdata == [A-Z]:\\* ]] || fail "LOCALAPPDATA is '$local_appdata'"
install_dir=$(winepath -u "$local_appdata\\Programs\\tarvvovad" 2>/dev/null)
data_dir=$(winepath -u "$local_appdata\\tarvvovad" 2>/dev/null)
shortcut=$(winepath -u "$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\tarvvovad.lnk" 2>/dev/null)
toggle_shortcut=$(winepath -u "$appdata\\Microsoft\\Windows\\Start Menu\\Programs\\tarvvovad - show or hide.lnk" 2>/dev/null)
windows_install_dir="$local_appdata\\Programs\\tarvvovad"
installed_files=(tarvvovad.exe tarvvovad.com tarvvovad-helper.exe uninstall.exe readme.txt
                 licences/copyright.txt licences/mingw-w64.txt licences/gcc-runtime.txt)

uninstall_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\tarvvovad'
run_key='HKCU\Software\Microsoft\Windows\CurrentVersion\Run'
# A key's values as `reg export` writes them ("name"="text", strings with
# \\ and \"), in UTF-8; empty when the key is missing.
key_values() {
  rm -f "$work/key.reg"
  wine reg export "$1" "$(windows_path "$work")\\key.reg" /y </dev/null >/dev/null 2>&1 || true
  [[ -f $work/key.reg ]] && iconv -f UTF-16 -t UTF-8 "$work/key.reg" | tr -d '\r' | grep '^"' || true
}
expect_value() {  # VALUES NAME EXPECTED-LINE-AFTER-THE-NAME
  grep -qxF "\"$2\"=$3" <<<"$1" || fail "$2 is not $3 in:"$'\n'"$1"
}
reg_text() {  # a path as `reg export` writes it inside quotes
  local s=${1//\\/\\\\}
  printf '%s' "${s//\"/\\\"}"
}

# A users' root with one match, for the searches.
mkdir -p "$work/users/alice/Desktop"
touch "$work/users/alice/Desktop/zebra report.txt" "$work/users/alice/Desktop/other.txt"
users_root=$(windows_path "$work/users")
search_with() {  # PROGRAM (Unix path): what its --search zebra prints, as Unix paths
  local out status=0
  out=$(TARVVOVAD_USERS_ROOT=$users_root wine "$1" --search zebra </dev/null 2>"$work/search.err") || status=$?
  ((status == 0)) || fail "$1 --search ended with $status: $(cat "$work/search.err")"
  local line
  while IFS= read -r line; do
    [[ -n ${line%$'\r'} ]] && winepath -u "${line%$'\r'}" 2>/dev/null
  done <<<"$out"
}
expect_search() {  # PROGRAM
  local found
  found=$(search_with "$1")
  [[ $found == "$work/users/alice/Desktop/zebra report.txt" ]] || fail "$1 --search found: $found"
}

echo "== the older setup, silently, in a fresh prefix"
# Wine's notes on what it leaves undone go to $work/setup.log.
WINEDEBUG=-all,fixme+shell wine_wait "$old_setup" /S 2>"$work/setup.log" || fail "the setup ended with $?"
for f in "${installed_files[@]}"; do
  [[ -f $install_dir/$f ]] || fail "not installed: $f"
done
for p in tarvvovad.exe tarvvovad-helper.exe; do
  cmp -s "$install_dir/$p" "$work/old/bin/$p" || fail "$p is not the older build's"
done
# Not asked for: the user's PATH is left as it was.
path_value() { key_values 'HKCU\Environment' | sed -n 's/^"Path"=//p'; }
[[ -z $(path_value) ]] || fail "the setup wrote a PATH unasked: $(path_value)"
[[ -f $shortcut ]] || fail "no Start-menu shortcut at $shortcut"
# The shortcut names the program and carries the application id (UTF-16 in
# the shortcut's property store).
app_id_utf16=$(printf '%s' "$app_id" | iconv -t UTF-16LE | od -An -tx1 | tr -d ' \n')
exe_utf16=$(printf 'tarvvovad.exe' | iconv -t UTF-16LE | od -An -tx1 | tr -d ' \n')
lnk_hex=$(od -An -tx1 "$shortcut" | tr -d ' \n')
[[ $lnk_hex == *"$exe_utf16"* || $(strings "$shortcut") == *tarvvovad.exe* ]] || fail "the shortcut does not name tarvvovad.exe"
if [[ $lnk_hex != *"$app_id_utf16"* ]]; then
  # Wine's shell link keeps no properties (IPropertyStore's SetValue and
  # Commit are stubs that say so): there the setup must at least have
  # reached them through the shortcut's IPersistFile and IPropertyStore.
  grep -q 'propertystore_SetValue' "$work/setup.log" && grep -q 'propertystore_Commit' "$work/setup.log" ||
    fail "the shortcut does not carry the application id $app_id, and the setup did not set it:"$'\n'"$(cat "$work/setup.log")"
  echo "note: Wine keeps no application id in a shortcut; the setup set it (IPropertyStore SetValue, Commit)"
fi

# The summoning key's shortcut: it runs --toggle and carries Ctrl+Alt+F9
# (the link header's hot key at offset 0x40: VK_F9 0x78, then
# HOTKEYF_CONTROL|HOTKEYF_ALT 0x06).
[[ -f $toggle_shortcut ]] || fail "no toggle shortcut at $toggle_shortcut"
toggle_hex=$(od -An -tx1 "$toggle_shortcut" | tr -d ' \n')
[[ ${toggle_hex:128:4} == 7806 ]] || fail "the toggle shortcut's key is ${toggle_hex:128:4}, not Ctrl+Alt+F9 (7806)"
toggle_utf16=$(printf -- '--toggle' | iconv -t UTF-16LE | od -An -tx1 | tr -d ' \n')
[[ $toggle_hex == *"$toggle_utf16"* ]] || fail "the toggle shortcut does not pass --toggle"
[[ $toggle_hex == *"$exe_utf16"* || $(strings "$toggle_shortcut") == *tarvvovad.exe* ]] ||
  fail "the toggle shortcut does not name tarvvovad.exe"

values=$(key_values "$uninstall_key")
expect_value "$values" DisplayName '"tarvvovad File Search Bar"'
expect_value "$values" DisplayVersion "\"$old_version\""
expect_value "$values" Publisher '"tarvvovad maintainers"'
expect_value "$values" DisplayIcon "\"$(reg_text "$windows_install_dir\\tarvvovad.exe,0")\""
expect_value "$values" InstallLocation "\"$(reg_text "$windows_install_dir")\""
expect_value "$values" UninstallString "\"$(reg_text "\"$windows_install_dir\\uninstall.exe\"")\""
expect_value "$values" QuietUninstallString "\"$(reg_text "\"$windows_install_dir\\uninstall.exe\" /S")\""
size_kib=$(( $(du -sk "$install_dir" | cut -f1) ))
size_line=$(grep '^"EstimatedSize"=dword:' <<<"$values") || fail "no EstimatedSize DWORD in:"$'\n'"$values"
estimated=$((16#${size_line#*dword:}))
((estimated > size_kib / 2 && estimated < size_kib * 2)) || fail "EstimatedSize $estimated KiB for $size_kib KiB installed"
run_value="\"$(reg_text "\"$windows_install_dir\\tarvvovad.exe\" --hidden")\""
expect_value "$(key_values "$run_key")" tarvvovad "$run_value"
expect_search "$install_dir/tarvvovad.exe"

echo "== --autostart off|on of the installed program"
# Started by its Windows path, as the setup names it: the program writes
# its own.
program="$windows_install_dir\\tarvvovad.exe"
wine "$program" --autostart off </dev/null >/dev/null 2>&1 || fail "--autostart off ended with $?"
grep -q '^"tarvvovad"=' <<<"$(key_values "$run_key")" && fail "--autostart off left the Run value"
wine "$program" --autostart on </dev/null >/dev/null 2>&1 || fail "--autostart on ended with $?"
expect_value "$(key_values "$run_key")" tarvvovad "$run_value"

echo "== the newer setup over it, in Chinese, without the start at sign-in, while the older program runs"
mkdir -p "$data_dir/EBWebView"
echo kept >"$data_dir/EBWebView/Local State"
# The older program runs its window on the tests' stand-in web view runtime
# (registered as the installed runtime is); the setup must end it first.
stand_in=$build/webview-stand-in/EmbeddedBrowserWebView.dll
[[ -f $stand_in ]] || fail "no stand-in runtime at $stand_in"
runtime=$work/runtime/122.0.2365.52
mkdir -p "$runtime/EBWebView/x64"
cp "$stand_in" "$runtime/EBWebView/x64/"
wine reg add 'HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}' \
  /v EBWebView /d "$(windows_path "$runtime")" /reg:32 /f </dev/null >/dev/null 2>&1
# The toggle shortcut starts the bar when none runs (as a key press would).
TARV_WEBVIEW_STAND_IN_LOG=$(windows_path "$work/toggled.log") wine start /unix "$toggle_shortcut" </dev/null >/dev/null 2>&1
for _ in $(seq 300); do
  grep -q NavigationCompleted "$work/toggled.log" 2>/dev/null && break
  sleep 0.1
done
grep -q NavigationCompleted "$work/toggled.log" 2>/dev/null || fail "the toggle shortcut started no window"
wine "$program" --quit </dev/null >/dev/null 2>&1 || fail "--quit after the toggle shortcut ended with $?"
TARV_WEBVIEW_STAND_IN_LOG=$(windows_path "$work/stand-in.log") wine "$program" </dev/null >"$work/running.out" 2>&1 &
running=$!
for _ in $(seq 300); do
  grep -q NavigationCompleted "$work/stand-in.log" 2>/dev/null && break
  kill -0 $running 2>/dev/null || fail "the older program ended before the setup: $(cat "$work/running.out")"
  sleep 0.1
done
grep -q NavigationCompleted "$work/stand-in.log" 2>/dev/null || fail "the older program showed no page: $(cat "$work/running.out")"
language=zh_CN.UTF-8 wine_wait "$setup" /S /AUTOSTART=0 || fail "the newer setup ended with $?"
wait $running || fail "the running program ended with $? when the setup asked it to"
cmp -s "$install_dir/tarvvovad.exe" "$work/new/bin/tarvvovad.exe" || fail "tarvvovad.exe was not replaced"
cmp -s "$install_dir/tarvvovad-helper.exe" "$work/new/bin/tarvvovad-helper.exe" || fail "the helper was not replaced"
[[ $(cat "$data_dir/EBWebView/Local State" 2>/dev/null) == kept ]] || fail "the user data was not kept"
values=$(key_values "$uninstall_key")
expect_value "$values" DisplayName '"tarvvovad 文件搜索条"'
expect_value "$values" DisplayVersion "\"$version\""
grep -q '^"tarvvovad"=' <<<"$(key_values "$run_key")" && fail "/AUTOSTART=0 left the Run value"
expect_search "$install_dir/tarvvovad.exe"
# Once more with the defaults: a later installation keeps the choice.
wine_wait "$setup" /S || fail "the setup ended with $?"
grep -q '^"tarvvovad"=' <<<"$(key_values "$run_key")" && fail "a repeated setup turned the start at sign-in on"
wine_wait "$setup" /S /AUTOSTART=1 || fail "the setup ended with $?"
expect_value "$(key_values "$run_key")" tarvvovad "$run_value"

echo "== the PATH component: the program's folder joins the user's PATH, and leaves it with the uninstaller"
wine reg add 'HKCU\Environment' /v Path /t REG_EXPAND_SZ /d 'C:\keep;D:\tools' /f </dev/null >/dev/null 2>&1
wine_wait "$setup" /S /PATH=1 || fail "the setup with /PATH=1 ended with $?"
expanded=$(wine reg query 'HKCU\Environment' /v Path </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_EXPAND_SZ[[:space:]]*//p')
[[ $expanded == "C:\keep;D:\tools;$windows_install_dir" ]] || fail "PATH is '$expanded'"
# Installed again with it: the folder is named once.
wine_wait "$setup" /S /PATH=1 || fail "the setup with /PATH=1 ended with $?"
expanded=$(wine reg query 'HKCU\Environment' /v Path </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_EXPAND_SZ[[:space:]]*//p')
[[ $expanded == "C:\keep;D:\tools;$windows_install_dir" ]] || fail "PATH after a second setup is '$expanded'"

echo "== the uninstaller, silently"
echo "mine" >"$work/elsewhere.txt"
wine_wait "$windows_install_dir\\uninstall.exe" /S || fail "the uninstaller ended with $?"
[[ -e $install_dir ]] && fail "the install folder is left: $(find "$install_dir")"
[[ -e $shortcut ]] && fail "the shortcut is left"
[[ -e $toggle_shortcut ]] && fail "the toggle shortcut is left"
expanded=$(wine reg query 'HKCU\Environment' /v Path </dev/null 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_EXPAND_SZ[[:space:]]*//p')
[[ $expanded == 'C:\keep;D:\tools' ]] || fail "the uninstaller left the PATH as '$expanded'"
[[ -n $(key_values "$uninstall_key") ]] && fail "the Uninstall key is left"
grep -q '^"tarvvovad"=' <<<"$(key_values "$run_key")" && fail "the Run value is left"
[[ $(cat "$data_dir/EBWebView/Local State" 2>/dev/null) == kept ]] || fail "the uninstaller took the user data unasked"
# /PURGE takes the user data too; a file of the user's in the install
# folder is not ours to delete.
wine_wait "$setup" /S || fail "the setup ended with $?"
echo mine >"$install_dir/notes of mine.txt"
wine_wait "$windows_install_dir\\uninstall.exe" /S /PURGE || fail "the uninstaller ended with $?"
[[ -e $data_dir ]] && fail "/PURGE left the user data"
[[ $(ls -A "$install_dir") == "notes of mine.txt" ]] || fail "the install folder holds: $(ls -A "$install_dir")"

echo "== the portable zip"
listing=$(unzip -Z1 "$zip" | sort)
want=$(printf "tarvvovad-$version-win64/%s\n" "" licences/ licences/copyright.txt licences/gcc-runtime.txt \
  licences/mingw-w64.txt readme.txt tarvvovad-helper.exe tarvvovad.com tarvvovad.exe | sort)
[[ $listing == "$want" ]] || fail "the zip holds:"$'\n'"$listing"$'\n'"not:"$'\n'"$want"
head -c3 <(unzip -p "$zip" "tarvvovad-$version-win64/readme.txt") | od -An -tx1 | grep -q 'ef bb bf' ||
  fail "the readme does not start with a BOM"
unzip -p "$zip" "tarvvovad-$version-win64/readme.txt" | grep -q '文件搜索条' || fail "the readme has no Chinese"
unzip -p "$zip" "tarvvovad-$version-win64/readme.txt" | grep -q 'File Search Bar' || fail "the readme has no English"
portable="$work/便携 程序 (x86)/tarvvovad"
mkdir -p "$portable"
unzip -q "$zip" -d "$portable"
expect_search "$portable/tarvvovad-$version-win64/tarvvovad.exe"
echo "ok"
